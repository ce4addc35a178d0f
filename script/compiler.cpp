// Script compiler: lines are tokenized by state and fed to an operator-
// precedence step that emits postfix cells and folds constant operations
// by running their handlers on the compiler's own operand stack.
#include "script/compiler.h"
#include "plat/codepage.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include "script/keyword.h"
#include "script/util.h"

namespace {

inline bool isIdStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
inline bool isIdChar(unsigned char c) { return std::isalnum(c) || c == '_'; }
inline bool isPunct(unsigned char c) { return c < 0x80 && std::ispunct(c) && c != '"'; }
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline bool isReference(uint16_t kind)
{
    return kind == OPK_REG || kind == OPK_REG_FLOAT || kind == OPK_REG_TEXT || kind == OPK_LOCAL ||
        kind == OPK_LOCAL_FLOAT || kind == OPK_LOCAL_TEXT || kind == OPK_PLACEHOLDER;
}

enum : int { OP_STACK_SIZE = 256 };

// The word at s that a statement cannot start with: a name, a run of
// Shift-JIS characters or of signs, at most 64 bytes.
std::string unknownWord(const char* s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    size_t n = 0;
    if (CPisLeadByte(p[0])) {
        while (n + 1 < 64 && CPisLeadByte(p[n]) && p[n + 1])
            n += 2;
    } else {
        n = std::min<size_t>(SCRkeywordLength(s), 64);
        if (n > 1 && s[n - 1] == '(')
            n--;
    }
    return std::string(s, n);
}

// Edits (a letter put in, left out, changed, or two swapped) between a and
// b, letter case aside; more than limit as soon as it must be.
size_t editDistance(const std::string& a, const std::string& b, size_t limit)
{
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit)
        return limit + 1;
    auto low = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    std::vector<size_t> before(b.size() + 1), prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        prev[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        cur[0] = i;
        size_t rowMin = cur[0];
        for (size_t j = 1; j <= b.size(); j++) {
            const bool same = low(a[i - 1]) == low(b[j - 1]);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1]))
                cur[j] = std::min(cur[j], before[j - 2] + 1);
            rowMin = std::min(rowMin, cur[j]);
        }
        if (rowMin > limit)
            return limit + 1;
        before.swap(prev);
        prev.swap(cur);
    }
    return prev[b.size()];
}

// The statement keyword nearest the word, "" when none is near: one edit
// for a word of up to four letters, two for a longer one.
std::string nearKeyword(const std::string& word)
{
    if (word.empty() || !isIdStart(static_cast<unsigned char>(word[0])))
        return "";
    const size_t limit = word.size() <= 4 ? 1 : 2;
    std::string best;
    size_t bestEdits = limit + 1;
    for (const KeywordRec* k = KeywordTable; k && k->name; k++) {
        if (!(k->context & TS_STATEMENT) || !isIdStart(static_cast<unsigned char>(k->name[0])))
            continue;
        const size_t d = editDistance(word, k->name, limit);
        if (d < bestEdits)
            best = k->name, bestEdits = d;
    }
    return best;
}

// True when the text is well-formed UTF-8 with at least one character
// beyond ASCII; first is where the first such character starts.
bool looksUtf8(const char* text, size_t size, size_t* first)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    bool wide = false;
    for (size_t i = 0; i < size;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t n;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
        else return false;
        if (i + n > size)
            return false;
        for (size_t k = 1; k < n; k++) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Over-long forms, surrogates and values past the last plane are no UTF-8.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (!wide)
            *first = i;
        wide = true;
        i += n;
    }
    return wide;
}

struct ScriptCompiler {
    // Output.
    std::vector<char> pool;
    std::vector<LabelEntry> labels;
    std::vector<BlockEntry> blocks;
    std::vector<ScriptCell> code;
    std::vector<CompileDiag> diags;
    std::vector<CompileDiag> warnings;
    // Labels of this file given as text, checked against the labels at the end.
    struct LabelUse {
        uint32_t nameOffset;
        CompileDiag where;
    };
    std::vector<LabelUse> labelUses;
    // Open If2 and Switch blocks, innermost last, with where they opened.
    struct OpenBlock {
        uint16_t kind;
        CompileDiag where;
    };
    std::vector<OpenBlock> openBlocks, snapOpenBlocks;
    std::vector<int32_t> labelLines;  // the source line of each label
    // Each label name's first label, so that checking a name costs its length.
    std::unordered_map<std::string, size_t> labelIndex;
    int16_t depth = 0;
    // Tokenizer.
    std::string line;
    uint32_t lineSource = 0;  // source offset of the line
    int32_t lineNo = 0;
    uint32_t state = TS_STATEMENT;
    bool utf8Source = false;  // the source looks like UTF-8
    bool inBlock = false;     // a message block is open
    CompileDiag blockOpened;  // where the open message block began
    bool inEsc = false;       // inside a text escape's argument list
    int32_t escOpIndex = -1;  // operator-stack entry of that escape
    int32_t escLine = 0;      // the line that escape opened on
    bool lineFailed = false;
    std::string run;          // the text run being collected
    bool runOpen = false;
    // Operator-precedence step.
    ScriptCell ops[OP_STACK_SIZE];
    // The operand count when each entry was pushed: up to the stack's 256,
    // more than a cell's argc byte holds.
    int32_t opBase[OP_STACK_SIZE];
    int32_t opCount = 0;
    OperandStackRec operands;
    int32_t emitted = 0;
    // Rollback point: the outputs at the start of the statement being built.
    size_t snapCode = 0, snapBlocks = 0;
    int16_t snapDepth = 0;
    int32_t syntaxIndex[SYN_COUNT];
    std::vector<int> byFirstByte[256];

    ScriptCompiler()
    {
        for (int& s : syntaxIndex)
            s = -1;
        for (int i = 0; i < KW_COUNT; i++) {
            const KeywordRec& k = KeywordTable[i];
            if ((k.flags & KWF_SYNTAX) && k.syntaxId >= 0 && k.syntaxId < SYN_COUNT && syntaxIndex[k.syntaxId] < 0)
                syntaxIndex[k.syntaxId] = i;
            byFirstByte[static_cast<unsigned char>(k.name[0])].push_back(i);
        }
    }

    void reset()
    {
        pool.clear();
        labels.clear();
        labelIndex.clear();
        blocks.clear();
        code.clear();
        diags.clear();
        warnings.clear();
        labelUses.clear();
        openBlocks.clear();
        labelLines.clear();
        depth = 0;
        state = TS_STATEMENT;
        inBlock = inEsc = runOpen = lineFailed = false;
        escOpIndex = -1;
        run.clear();
        clearStacks();
        snapshot();
    }

    void clearStacks()
    {
        opCount = 0;
        operands.count = 0;
        emitted = 0;
    }

    void snapshot()
    {
        snapCode = code.size();
        snapBlocks = blocks.size();
        snapDepth = depth;
        snapOpenBlocks = openBlocks;
    }

    void error(const char* message, bool withLine = true)
    {
        std::string text = message;
        if (withLine)
            text += "[" + line + "]\n";
        diags.push_back({lineNo, text});
        PLATdebugPrint(-1, 0x10, "%s", text.c_str());
        lineFailed = true;
    }

    // The keyword, the count given and the counts it takes.
    std::string countDetail(const KeywordRec& k, int32_t n) const
    {
        auto args = [](int32_t v) { return std::to_string(v) + (v == 1 ? " argument" : " arguments"); };
        std::string takes;
        if (k.maxArgs >= 999)
            takes = "at least " + args(k.minArgs);
        else if (k.minArgs == k.maxArgs)
            takes = args(k.minArgs);
        else
            takes = std::to_string(k.minArgs) + " to " + args(k.maxArgs);
        std::string text = std::string(k.name) + " takes " + takes + ", " + std::to_string(n) + " given";
        if (n >= k.minArgs && n <= k.maxArgs)
            text += " (one statement holds at most " + args(SCR_ARGS_MAX - k.left) + ")";
        return text + " [" + line + "]\n";
    }

    // A sign typed in full width where the ASCII one is read, the commonest
    // slip of a Japanese keyboard: what stands at s and what is meant; "" for
    // any other text.
    std::string wideSignDetail(const char* s) const
    {
        static const struct {
            unsigned char lead, trail;
            const char* ascii;
        } signs[] = {
            {0x81, 0x41, ","},   // the ideographic comma
            {0x81, 0x43, ","},   // the full-width comma
            {0x81, 0x67, "\""},  // the left double quote
            {0x81, 0x68, "\""},  // the right double quote
            {0xFA, 0x57, "\""},  // the full-width quotation mark
        };
        for (const auto& w : signs)
            if (static_cast<unsigned char>(s[0]) == w.lead && static_cast<unsigned char>(s[1]) == w.trail)
                return "there is a full-width " + std::string(s, 2) + " where " + w.ascii + " is read: type " +
                       w.ascii + " in half width [" + line + "]\n";
        return "";
    }

    // An escape whose argument list meets another escape, text or the
    // block's end before its ')': its name and what stands there; "" when a
    // ')' still comes before any of them (some other mistake).
    std::string unclosedEscapeDetail(const char* s) const
    {
        if (!inEsc || escOpIndex < 0 || escOpIndex >= opCount)
            return "";
        for (const char* p = s; *s != '\\' && *p && *p != '}' && *p != '\\'; p++)
            if (*p == ')')
                return "";
        size_t n = CPisLeadByte(static_cast<unsigned char>(*s)) && s[1] ? 2 : SCRkeywordLength(s);
        std::string text = std::string(KeywordTable[ops[escOpIndex].kind].name) + " has no ) before " +
                           (*s == '}' ? std::string("the } that ends the message block") : std::string(s, n));
        if (escLine != lineNo)
            text += " (it opened on line " + std::to_string(escLine) + ")";
        return text + " [" + line + "]\n";
    }

    CompileDiag lineDiag(const std::string& message) const
    {
        return CompileDiag{lineNo, message + " [" + line + "]\n"};
    }

    // A warning never changes the output.
    void warn(const std::string& message) { warnings.push_back(lineDiag(message)); }

    // Closes the innermost open If2 or Switch for the warnings, which keep
    // their own list: a stray close moves the depth, and the depth stays as
    // the image has it.
    void closeOpenBlock(const char* name, uint16_t want)
    {
        if (openBlocks.empty()) {
            warn(std::string(name) + " without its opening");
            return;
        }
        if (openBlocks.back().kind != want)
            warn(std::string(name) + " closes a block it does not belong to");
        openBlocks.pop_back();
    }

    // Blocks still open at the end of the source, each at its opening line.
    void checkOpenBlocks()
    {
        for (const OpenBlock& b : openBlocks)
            warnings.push_back(CompileDiag{b.where.line,
                std::string(b.kind == BlockSwitch ? "Switch without EndSwitch" : "If2 without EndIf") + b.where.text});
    }

    // A label of the same name as an earlier one: lookups find the first.
    void checkLabelTwice(const char* name, uint32_t n)
    {
        if (!n)
            return;
        const auto first = labelIndex.find(std::string(name, n));
        if (first != labelIndex.end())
            warn("label \"" + std::string(name, n) + "\" defined twice (first on line " +
                 std::to_string(labelLines[first->second]) + "); Jump and Call go to the first");
    }

    // Scripts are Shift-JIS. A UTF-8 source compiles, but its Japanese text
    // turns into other characters and can take the byte after it along.
    void checkEncoding(const char* source, size_t size)
    {
        size_t first = 0;
        utf8Source = looksUtf8(source, size, &first);
        if (!utf8Source)
            return;
        size_t start = first, end = first;
        while (start > 0 && source[start - 1] != '\n')
            start--;
        while (end < size && source[end] != '\n' && source[end] != '\r')
            end++;
        const int32_t at = 1 + int32_t(std::count(source, source + first, '\n'));
        warnings.push_back(CompileDiag{at,
            "this source is UTF-8, but scripts are read as Shift-JIS: its Japanese text compiles into "
            "other characters and can swallow the character after it; convert it first, as in "
            "iconv -f UTF-8 -t CP932 -o OUT.gks SOURCE.gks [" + std::string(source + start, end - start) + "]\n"});
    }

    void checkLabelUses()
    {
        for (const LabelUse& u : labelUses) {
            const char* name = pool.data() + u.nameOffset;
            uint32_t n = SCRidentLength(name);
            if (!labelIndex.count(std::string(name, n)))
                warnings.push_back(CompileDiag{u.where.line,
                    "no label \"" + std::string(name, n) + "\" in this file" + u.where.text});
        }
    }

    // The arguments of keyword kw, n of them from operand first, against
    // what it reads them as: a string for a number, an assignment for a
    // condition, and labels of this file to look for at the end.
    void checkArgs(int kw, int32_t first, int32_t n)
    {
        const KeywordRec& k = KeywordTable[kw];
        // The block keywords' hidden index is no argument the author wrote.
        const int32_t hidden =
            (k.flags & KWF_SYNTAX) && k.syntaxId >= SYN_IF2 && k.syntaxId <= SYN_BREAK ? 1 : 0;
        for (int32_t i = 0; i < n; i++) {
            const ScriptCell& a = operands.cell[first + i];
            const char kind = SCRargKind(kw, i);
            const bool text = a.kind == OPK_STRING && a.value < pool.size();
            if (text && (kind == ARG_NUMBER || kind == ARG_CONDITION))
                warn(std::string(k.name) + " takes a number as argument " + std::to_string(i + 1 - hidden) +
                     ", not the string \"" + (pool.data() + a.value) + "\"");
            if (kind == ARG_CONDITION && a.kind == OPK_PLACEHOLDER && a.value == KW_ASSIGN)
                warn(std::string("the condition of ") + k.name + " is an assignment: = stores, == compares");
            if (text && (kind == ARG_LABEL || (kind == ARG_LABEL_OR_NONE && pool[a.value])))
                labelUses.push_back(LabelUse{a.value, lineDiag("")});
        }
    }

    uint32_t codePos() const { return static_cast<uint32_t>(code.size() * GSX_CELL_SIZE); }

    uint32_t addString(const char* s, size_t n)
    {
        uint32_t off = static_cast<uint32_t>(pool.size());
        pool.insert(pool.end(), s, s + n);
        pool.push_back(0);
        return off;
    }

    ScriptCell keywordToken(int kw) const
    {
        return ScriptCell{CELL_FLAG_SOURCE, 0, static_cast<uint16_t>(kw), lineSource};
    }

    bool pushOperand(const ScriptCell& c)
    {
        if (operands.count >= OPERAND_STACK_SIZE) {
            error("Script Compile Error:Stack over.\n");
            // Most often a statement of too many arguments: say how many it may hold.
            if (opCount > 0)
                diags.back().detail = std::string(KeywordTable[ops[0].kind].name) +
                    ": the operands of the statement fill the " + std::to_string(OPERAND_STACK_SIZE) +
                    " cells of the stack (one statement holds at most " + std::to_string(SCR_ARGS_MAX) +
                    " arguments)\n";
            return false;
        }
        operands.cell[operands.count++] = c;
        return true;
    }

    bool reduce()
    {
        ScriptCell t = ops[--opCount];
        const KeywordRec& k = KeywordTable[t.kind];
        int32_t n = operands.count - opBase[opCount];
        if (n < 0)
            n = 0;
        if (n < k.minArgs || n > k.maxArgs || n + k.left > SCR_ARGS_MAX) {
            error("Script Compile Error:Invalid right param num.\n", false);
            diags.back().detail = countDetail(k, n);
            return false;
        }
        if (k.flags & KWF_NO_CELL)
            return true;  // '(' only groups: its operands stay where they are
        const int32_t total = n + k.left;
        const int32_t base = operands.count - total;
        if (base < 0) {
            error("Script Compile Error:Invalid left param num.\n", false);
            return false;
        }
        bool fold = !(k.flags & KWF_NO_FOLD) && k.handler && base >= emitted;
        for (int32_t i = base; fold && i < operands.count; i++)
            if (isReference(operands.cell[i].kind))
                fold = false;
        if (fold) {
            OperandStackRec* saved = SCRargStack;
            SCRargStack = &operands;
            operands.count = base;
            ArgCursor cur{0, static_cast<uint8_t>(total), t.kind, t.value};
            k.handler(&cur);
            SCRargStack = saved;
            if (t.kind == KW_GLOBAL && operands.count > base && operands.cell[base].kind == OPK_REG &&
                operands.cell[base].value >= REG_COUNT)
                warn("register @" + std::to_string(int32_t(operands.cell[base].value)) + " is outside 0..4999");
            // Keep the stack shape the record promises.
            while (operands.count < base + k.values && operands.count < OPERAND_STACK_SIZE)
                operands.cell[operands.count++] = ScriptCell{0, 0, OPK_INT, 0};
            if (operands.count > base + k.values)
                operands.count = base + k.values;
            return true;
        }
        checkArgs(t.kind, base + k.left, n);
        for (int32_t i = emitted; i < operands.count; i++)
            if (operands.cell[i].kind != OPK_PLACEHOLDER)
                code.push_back(operands.cell[i]);
        operands.count = base;
        t.argc = static_cast<uint8_t>(n);
        code.push_back(t);
        // A placeholder's value, never emitted, names the keyword that made it.
        for (int32_t v = 0; v < k.values; v++)
            if (!pushOperand(ScriptCell{0, 0, OPK_PLACEHOLDER, t.kind}))
                return false;
        emitted = operands.count;
        return true;
    }

    // The operator-precedence step for one token.
    bool accept(const ScriptCell& tok)
    {
        if (lineFailed)
            return false;
        if (tok.kind & 0x8000)
            return pushOperand(tok);
        const KeywordRec& k = KeywordTable[tok.kind];
        const int32_t p = k.precedence;
        if (p == PREC_CLOSER) {
            while (opCount > 0) {
                bool opener = KeywordTable[ops[opCount - 1].kind].precedence == PREC_OPENER;
                if (!reduce())
                    return false;
                if (opener)
                    break;
            }
        } else if (p != PREC_OPENER) {
            while (opCount > 0) {
                int32_t q = KeywordTable[ops[opCount - 1].kind].precedence;
                if (q < p || (q == p && (k.flags & KWF_RIGHT_ASSOC)))
                    break;
                if (!reduce())
                    return false;
            }
        }
        if (!(k.flags & KWF_OPSTACK))
            return true;
        if (operands.count < k.left) {
            error("Script Compile Error:Invalid left param num.\n", false);
            return false;
        }
        if (p == PREC_END) {
            if (code.empty() || code.back().kind != tok.kind)
                code.push_back(tok);
            clearStacks();
            snapshot();
            return true;
        }
        if (opCount >= OP_STACK_SIZE) {
            error("Script Compile Error:Stack over.\n");
            return false;
        }
        opBase[opCount] = operands.count;
        ops[opCount++] = tok;
        return true;
    }

    bool acceptKeyword(int kw) { return accept(keywordToken(kw)); }
    bool acceptInt(int32_t v) { return accept(ScriptCell{0, 0, OPK_INT, static_cast<uint32_t>(v)}); }
    bool acceptClose() { return acceptKeyword(KW_CLOSE); }
    bool acceptEnd()
    {
        bool ok = acceptKeyword(KW_STATEMENT_END);
        state = TS_STATEMENT;
        return ok;
    }

    uint32_t operandState() const { return inEsc ? TS_ESC_OPERAND : TS_OPERAND; }
    uint32_t afterState() const { return inEsc ? TS_ESC_AFTER_OPERAND : TS_AFTER_OPERAND; }

    // The longest keyword recognised in state at s; -1 when none.
    int match(const char* s, uint32_t st) const
    {
        const size_t limit = SCRkeywordLength(s);
        int best = -1;
        size_t bestLen = 0;
        for (int i : byFirstByte[static_cast<unsigned char>(s[0])]) {
            const KeywordRec& k = KeywordTable[i];
            if (!(k.context & st))
                continue;
            size_t n = std::strlen(k.name);
            if (n > limit || n <= bestLen || std::strncmp(s, k.name, n) != 0)
                continue;
            best = i;
            bestLen = n;
        }
        return best;
    }

    // After a keyword: its arguments are expected, or it stands as an operand.
    void stateAfterKeyword(int kw)
    {
        state = KeywordTable[kw].maxArgs > 0 ? operandState() : afterState();
    }

    const char* number(const char* s)
    {
        char* end = nullptr;
        long long v = std::strtoll(s, &end, 0);
        if (v > INT32_MAX || v < INT32_MIN) {
            unsigned long long u = std::strtoull(s, &end, 0);
            v = u > 0xFFFFFFFFull ? 0xFFFFFFFFll : static_cast<long long>(u);
        }
        if (end == s)
            end = const_cast<char*>(s) + 1;
        acceptInt(static_cast<int32_t>(static_cast<uint32_t>(v)));
        return end;
    }

    const char* string(const char* s)
    {
        std::string text;
        s++;
        while (*s && *s != '"') {
            unsigned char c = static_cast<unsigned char>(*s);
            if (CPisLeadByte(c) && s[1]) {
                text += s[0];
                text += s[1];
                s += 2;
            } else if (c == '\\' && s[1]) {
                text += s[1] == 'n' ? '\n' : s[1];
                s += 2;
            } else {
                text += *s++;
            }
        }
        if (*s == '"')
            s++;
        else
            warn("unterminated string");
        uint32_t off = addString(text.data(), text.size());
        accept(ScriptCell{CELL_FLAG_POOL, 0, OPK_STRING, off});
        return s;
    }

    const char* keyword(int kw, const char* s)
    {
        const char* after = KeywordTable[kw].compile(kw, s);
        return after ? after : s + std::strlen(KeywordTable[kw].name);
    }

    // Statement start: a label, a message block, or a keyword.
    const char* statementToken(const char* s)
    {
        if (*s == ':') {
            const char* name = s + 1;
            uint32_t n = SCRidentLength(name);
            checkLabelTwice(name, n);
            labelIndex.emplace(std::string(name, n), labels.size());
            labels.push_back(LabelEntry{0, addString(name, n), 0, codePos()});
            labelLines.push_back(lineNo);
            return nullptr;  // the rest of the line is ignored
        }
        if (*s == '{')
            return blockStart(s);
        if (*s == '"' || std::isdigit(static_cast<unsigned char>(*s))) {
            error("Script Compile Error:Invalid char.\n");
            return nullptr;
        }
        int kw = match(s, TS_STATEMENT);
        if (kw < 0) {
            // The first words stay as they are: tools look for them.
            const std::string word = unknownWord(s);
            const std::string near = nearKeyword(word);
            std::string message = "Script Compile Error:Undefined command. \"" + word + "\" is no command";
            message += near.empty() ? std::string(".\n") : "; did you mean " + near + "?\n";
            error(message.c_str());
            diags.back().detail = wideSignDetail(s);
            return nullptr;
        }
        return keyword(kw, s);
    }

    const char* blockStart(const char* s)
    {
        acceptKeyword(KW_BLOCK_BEGIN);
        s++;
        if (std::isdigit(static_cast<unsigned char>(*s)))
            s = number(s);
        acceptClose();
        inBlock = true;
        blockOpened = lineDiag("");
        state = TS_TEXT_LINE;
        if (isBlank(*s))
            s++;
        return s;
    }

    const char* operandToken(const char* s)
    {
        if (inEsc && *s == '}')
            return escapeBlockEnd(s);
        const bool after = state == afterState();
        if (after) {
            int kw = match(s, state);
            if (kw >= 0)
                return keyword(kw, s);
            // Adjacent operands separate themselves.
            if (!acceptKeyword(KW_COMMA))
                return nullptr;
            state = operandState();
        }
        if (*s == '"') {
            s = string(s);
            state = afterState();
            return s;
        }
        if (std::isdigit(static_cast<unsigned char>(*s))) {
            s = number(s);
            state = afterState();
            return s;
        }
        if (*s == ':' || *s == '{' || (inEsc && (*s == ')' || *s == ';'))) {
            error("Script Compile Error:Invalid char.\n");
            return nullptr;
        }
        int kw = match(s, state);
        if (kw >= 0)
            return keyword(kw, s);
        // No operation defines names, so a name here is never known.
        std::string detail = wideSignDetail(s);
        if (detail.empty())
            detail = unclosedEscapeDetail(s);
        error("Script Compile Error:Undefined command or macro.\n");
        diags.back().detail = detail;
        return nullptr;
    }

    // A '}' inside an escape's argument list: the escape lacks its ')'. The
    // '}' ends both, as it ends the block in the image, and what follows is
    // statements again.
    const char* escapeBlockEnd(const char* s)
    {
        const std::string note = unclosedEscapeDetail(s);
        while (opCount > escOpIndex && !lineFailed)
            acceptClose();
        inBlock = false;
        if (lineFailed)
            return nullptr;  // the count error says it
        inEsc = false;
        escOpIndex = -1;
        state = TS_TEXT_LINE;
        if (!note.empty())
            warnings.push_back(CompileDiag{lineNo, note});
        return blockEnd(s);
    }

    // Closes the open text run: MsgOut with its text as one string operand.
    void closeRun()
    {
        if (!runOpen)
            return;
        runOpen = false;
        acceptKeyword(KW_MSGOUT);
        uint32_t off = addString(run.data(), run.size());
        accept(ScriptCell{CELL_FLAG_POOL, 0, OPK_STRING, off});
        acceptClose();
        run.clear();
    }

    const char* blockEnd(const char* s)
    {
        closeRun();
        acceptKeyword(KW_BLOCK_END);
        acceptEnd();
        inBlock = false;
        return s + 1;
    }

    const char* escape(int kw, const char* s)
    {
        closeRun();
        const KeywordRec& k = KeywordTable[kw];
        const size_t n = std::strlen(k.name);
        acceptKeyword(kw);
        s += n;
        if (k.flags & KWF_NO_ARGLIST) {
            acceptClose();
            state = TS_TEXT_LINE;
            return s;
        }
        // An escape whose name has no '(' takes its list in parentheses, or none.
        if (k.name[n - 1] != '(') {
            if (*s != '(') {
                acceptClose();
                state = TS_TEXT_LINE;
                return s;
            }
            s++;
        }
        inEsc = true;
        escOpIndex = opCount - 1;
        escLine = lineNo;
        // One without arguments stands as an operand, so its ")" follows at once.
        state = k.maxArgs > 0 ? TS_ESC_OPERAND : TS_ESC_AFTER_OPERAND;
        return s;
    }

    // Message text: escapes, the block end, and text runs.
    const char* textToken(const char* s)
    {
        if (*s == '}')
            return blockEnd(s);
        if (*s == '\\') {
            int kw = match(s, TS_TEXT_LINE | TS_TEXT_RUN);
            if (kw >= 0)
                return escape(kw, s);
            s++;  // a backslash keeps the next character as text
            if (!*s)
                return s;
        }
        runOpen = true;
        state = TS_TEXT_RUN;
        unsigned char c = static_cast<unsigned char>(*s);
        size_t n = ((CPisLeadByte(c) || c == '#') && s[1]) ? 2 : 1;
        run.append(s, n);
        return s + n;
    }

    // The line's last character is a '}' that no backslash keeps as text.
    bool endsWithBlockEnd() const
    {
        size_t last = std::string::npos;
        bool kept = false;
        for (size_t i = 0; i < line.size();) {
            const bool wide = CPisLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size();
            kept = !wide && line[i] == '\\' && i + 1 < line.size();
            if (kept)
                i++;
            last = i;
            i += wide ? 2 : 1;
        }
        return last != std::string::npos && line[last] == '}' && !kept;
    }

    void compileLine()
    {
        const char* s = line.c_str();
        lineFailed = false;
        // Inside a block a '{' is text: the block before lacks its '}', and
        // the page this one begins runs on as part of it.
        if (inBlock && line[0] == '{')
            warn("a message block opens while the one opened on line " + std::to_string(blockOpened.line) +
                 " is still open; close that one with } first");
        while (s && !lineFailed) {
            const bool text = state == TS_TEXT_LINE || state == TS_TEXT_RUN;
            if (!text || state == TS_TEXT_LINE)
                while (isBlank(*s))
                    s++;
            if (!*s)
                break;
            if (text) {
                s = textToken(s);
            } else if (state == TS_STATEMENT) {
                s = statementToken(s);
            } else {
                s = operandToken(s);
            }
            if (inEsc && !lineFailed && opCount <= escOpIndex) {
                inEsc = false;
                escOpIndex = -1;
                state = TS_TEXT_LINE;
            }
        }
        if (lineFailed) {
            // A failed line of text that ends with the block's '}' closes it
            // all the same: the next lines are read as statements, so one
            // mistake gives one message.
            if (inBlock && endsWithBlockEnd())
                inBlock = false;
            // The statement is dropped whole.
            code.resize(snapCode);
            blocks.resize(snapBlocks);
            depth = snapDepth;
            openBlocks = snapOpenBlocks;
            clearStacks();
            inEsc = false;
            escOpIndex = -1;
            runOpen = false;
            run.clear();
            state = inBlock ? TS_TEXT_LINE : TS_STATEMENT;
            return;
        }
        if (state == TS_OPERAND || state == TS_AFTER_OPERAND)
            acceptEnd();
        if (lineFailed) {
            code.resize(snapCode);
            blocks.resize(snapBlocks);
            depth = snapDepth;
            openBlocks = snapOpenBlocks;
            clearStacks();
            state = inBlock ? TS_TEXT_LINE : TS_STATEMENT;
        }
    }

    // Reads the next line into line; false at the end of the source.
    bool readLine(const char*& p, const char* end, const char* source)
    {
        for (;;) {
            while (p < end && (isBlank(*p) || *p == '\r' || *p == '\n')) {
                if (*p == '\n')
                    lineNo++;
                p++;
            }
            if (p + 1 < end && p[0] == '/' && p[1] == '/') {
                while (p < end && *p != '\n')
                    p++;
                continue;
            }
            break;
        }
        if (p >= end)
            return false;
        lineSource = static_cast<uint32_t>(p - source);
        line.clear();
        bool quoted = false;
        const char* q = p;
        while (q < end && *q != '\r' && *q != '\n' && *q) {
            unsigned char c = static_cast<unsigned char>(*q);
            if (CPisLeadByte(c) && q + 1 < end && q[1] != '\r' && q[1] != '\n' && q[1]) {
                line.append(q, 2);
                q += 2;
                continue;
            }
            if (c == '"' && !inBlock)
                quoted = !quoted;
            if (!quoted && c == '/' && q + 1 < end && q[1] == '/')
                break;
            line += *q++;
        }
        while (q < end && *q != '\n')
            q++;
        p = q;
        // Trailing blanks carry nothing outside a text run.
        while (!line.empty() && isBlank(line.back()) && !runOpen)
            line.pop_back();
        return true;
    }

    void compile(const char* source, size_t size)
    {
        reset();
        checkEncoding(source, size);
        const char* p = source;
        const char* end = source + size;
        lineNo = 1;
        while (readLine(p, end, source)) {
            if (!inBlock && line[0] == '#') {
                if (line.compare(0, 8, "#include") == 0) {
                    lineFailed = false;
                    error("Script Compile Error:Invalid include exist.\n");
                }
                continue;  // #incdef, #define and other directives are passed over
            }
            compileLine();
        }
        closeRun();
        checkLabelUses();
        checkOpenBlocks();
        // Its text and statements run on to the end, where the script runs
        // past its last statement: told at the last line, naming the first.
        if (inBlock) {
            const int32_t last = 1 + int32_t(std::count(source, source + size, '\n')) -
                                 (size && source[size - 1] == '\n' ? 1 : 0);
            warnings.push_back(CompileDiag{last, "the message block opened on line " +
                std::to_string(blockOpened.line) + " is still open at the end of the file; close it with }" +
                blockOpened.text});
        }
        std::stable_sort(warnings.begin(), warnings.end(),
            [](const CompileDiag& a, const CompileDiag& b) { return a.line < b.line; });
        if (code.empty() || code.back().kind != KW_STATEMENT_END)
            code.push_back(keywordToken(KW_STATEMENT_END));
        while (pool.size() % 8)
            pool.push_back(0);
    }
};

ScriptCompiler& compiler()
{
    static ScriptCompiler c;
    return c;
}

}  // namespace

size_t SCRkeywordLength(const char* s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    size_t n = 0;
    if (isIdStart(p[0])) {
        while (isIdChar(p[n]))
            n++;
    } else if (p[0] == '\\' || p[0] == '%') {
        n = 1;
        while (isPunct(p[n]) && p[n] != '(' && p[n] != ')' && p[n] != ',')
            n++;
        while (isIdChar(p[n]))
            n++;
    } else {
        while (isPunct(p[n]))
            n++;
        if (n == 0 && p[0])
            n = 1;
        return n;
    }
    if (p[n] == '(')
        n++;
    return n;
}

const char* SCRemitKeyword(int kw, const char* text)
{
    ScriptCompiler& c = compiler();
    c.acceptKeyword(kw);
    const KeywordRec& k = KeywordTable[kw];
    if (k.flags & KWF_NO_ARGLIST) {
        c.acceptClose();
        c.state = c.afterState();
    } else {
        c.stateAfterKeyword(kw);
    }
    return text + std::strlen(k.name);
}

static const char* openBlock(int kw, const char* text, uint16_t kind)
{
    ScriptCompiler& c = compiler();
    const uint32_t pos = c.codePos();
    c.acceptKeyword(kw);
    c.acceptInt(static_cast<int32_t>(c.blocks.size()));
    c.depth++;
    c.blocks.push_back(BlockEntry{c.depth, kind, pos});
    c.openBlocks.push_back({kind, c.lineDiag("")});
    c.state = TS_OPERAND;
    return text + std::strlen(KeywordTable[kw].name);
}

// A block keyword that stands alone: keyword, hidden index and statement end.
static void blockStatement(int kw)
{
    ScriptCompiler& c = compiler();
    c.acceptKeyword(kw);
    c.acceptInt(static_cast<int32_t>(c.blocks.size()));
    c.acceptClose();
    c.acceptEnd();
}

static const char* closeBlock(int kw, const char* text, uint16_t kind, bool leave)
{
    ScriptCompiler& c = compiler();
    if (leave)
        c.closeOpenBlock(KeywordTable[kw].name, kind == BlockEndIf ? BlockIf2 : BlockSwitch);
    blockStatement(kw);
    c.blocks.push_back(BlockEntry{c.depth, kind, c.codePos()});
    if (leave)
        c.depth--;
    c.snapshot();
    return text + std::strlen(KeywordTable[kw].name);
}

const char* SCRemitIf2(int kw, const char* text) { return openBlock(kw, text, BlockIf2); }
const char* SCRemitSwitch(int kw, const char* text) { return openBlock(kw, text, BlockSwitch); }
const char* SCRemitElse(int kw, const char* text) { return closeBlock(kw, text, BlockElse, false); }
const char* SCRemitEndIf(int kw, const char* text) { return closeBlock(kw, text, BlockEndIf, true); }
const char* SCRemitEndSwitch(int kw, const char* text) { return closeBlock(kw, text, BlockEndSwitch, true); }

const char* SCRemitCase(int kw, const char* text)
{
    ScriptCompiler& c = compiler();
    // Every case starts with a break, so no case falls into the next.
    const int brk = c.syntaxIndex[SYN_BREAK];
    if (brk >= 0)
        blockStatement(brk);
    const uint32_t pos = c.codePos();
    c.acceptKeyword(kw);
    c.acceptInt(static_cast<int32_t>(c.blocks.size()));
    c.blocks.push_back(BlockEntry{c.depth, BlockCase, pos});
    c.state = TS_OPERAND;
    return text + std::strlen(KeywordTable[kw].name);
}

const char* SCRemitBlockExit(int kw, const char* text)
{
    blockStatement(kw);
    compiler().snapshot();
    return text + std::strlen(KeywordTable[kw].name);
}

int SCRcompileSource(const char* source, size_t size, ScriptCompileResult* out)
{
    ScriptCompiler& c = compiler();
    c.compile(source ? source : "", source ? size : 0);
    out->pool = c.pool;
    out->labels = c.labels;
    out->blocks = c.blocks;
    out->code = c.code;
    out->diags = c.diags;
    out->warnings = c.warnings;
    out->utf8Source = c.utf8Source;
    size_t n = SCRbuildImage(nullptr, 0, c.pool.data(), uint32_t(c.pool.size()), c.labels.data(),
        uint32_t(c.labels.size()), c.blocks.data(), uint32_t(c.blocks.size()), c.code.data(), uint32_t(c.code.size()));
    out->image.assign(n, 0);
    SCRbuildImage(out->image.data(), n, c.pool.data(), uint32_t(c.pool.size()), c.labels.data(),
        uint32_t(c.labels.size()), c.blocks.data(), uint32_t(c.blocks.size()), c.code.data(), uint32_t(c.code.size()));
    return c.diags.empty() ? 1 : 0;
}
