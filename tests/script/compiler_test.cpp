#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>
#include "base/app.h"
#include "engine/keyword.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/image.h"
#include "script/keyword.h"
#include "script/util.h"
#include "script/vm.h"
#include "lib/testlib.h"

namespace {

struct C {
    uint16_t kind;
    uint32_t value;  // operands only
    uint8_t argc;    // keywords only
};
C I(int32_t v) { return {OPK_INT, uint32_t(v), 0}; }
C R(uint32_t n) { return {OPK_REG, n, 0}; }
C L(uint32_t n) { return {OPK_LOCAL, n, 0}; }
C K(uint16_t kw, uint8_t argc = 0) { return {kw, 0, argc}; }
const C END = K(KW_STATEMENT_END);
constexpr uint16_t MUL = 16, ADD = 19, EQ = 27, ASSIGN = 34, WAIT = 121, IF2 = 125, ELSE = 126, ENDIF = 127,
    SWITCH = 128, CASE = 129, ENDSWITCH = 130, BREAK = 132, CPOS = 175;

std::string show(const std::vector<ScriptCell>& code)
{
    std::string s;
    for (const ScriptCell& c : code) {
        char buf[64];
        if (c.kind & 0x8000)
            std::snprintf(buf, sizeof(buf), "[%04x %d] ", c.kind, int32_t(c.value));
        else
            std::snprintf(buf, sizeof(buf), "%s(%d) ", KeywordTable[c.kind].name, c.argc);
        s += buf;
    }
    return s;
}

ScriptCompileResult compile(const std::string& src)
{
    ScriptCompileResult r;
    SCRcompileSource(src.data(), src.size(), &r);
    return r;
}

void expectCells(const std::string& src, const std::vector<C>& want)
{
    SCOPED_TRACE(src);
    ScriptCompileResult r = compile(src);
    for (const CompileDiag& d : r.diags)
        ADD_FAILURE() << d.text;
    ASSERT_EQ(r.code.size(), want.size()) << show(r.code);
    for (size_t i = 0; i < want.size(); i++) {
        const ScriptCell& c = r.code[i];
        EXPECT_EQ(c.kind, want[i].kind) << i << ": " << show(r.code);
        if (c.kind & 0x8000) {
            EXPECT_EQ(c.value, want[i].value) << i << ": " << show(r.code);
        } else {
            EXPECT_EQ(c.argc, want[i].argc) << i << ": " << show(r.code);
            EXPECT_EQ(c.flags, CELL_FLAG_SOURCE);
        }
    }
}

// A source and the one warning it gets, if any.
struct WarningCase {
    const char* source;
    int line;           // 0: no warning
    const char* words;  // part of the warning
};

void expectWarning(const ScriptCompileResult& r, const WarningCase& c)
{
    std::string all;
    for (const CompileDiag& w : r.warnings)
        all += w.text;
    if (c.line == 0) {
        EXPECT_TRUE(r.warnings.empty()) << all;
        return;
    }
    EXPECT_EQ(r.warnings.size(), 1u) << all;
    EXPECT_EQ(r.warnings.empty() ? 0 : r.warnings[0].line, c.line);
    EXPECT_NE(all.find(c.words), std::string::npos) << all;
}

std::vector<std::string> captured;
void capture(int32_t, uint32_t, const char* text) { captured.push_back(text); }

}  // namespace

TEST(Compiler, WaitWithAndWithoutParenthesesIsTheSame)
{
    expectCells("Wait 10", {I(10), K(WAIT, 1), END});
    expectCells("Wait(10)", {I(10), K(WAIT, 1), END});
    expectCells("Wait (10)", {I(10), K(WAIT, 1), END});
    // '(' only groups, for any number of operands.
    for (const char* src : {"CPos(1, 2, 3)", "CPos 1, 2, 3", "CPos 1 2 3", "CPos (1), 2, (3)"})
        expectCells(src, {I(1), I(2), I(3), K(CPOS, 3), END});
}

TEST(Compiler, ConstantsFoldReferencesStayCells)
{
    expectCells("@2 = 2*3", {R(2), I(6), K(ASSIGN, 1), END});
    expectCells("@2 = (2+3)*4 - -1", {R(2), I(21), K(ASSIGN, 1), END});
    expectCells("@2 = (7/-2) + (1<<33) + (-2147483647-1)/-1", {R(2), I(0x7FFFFFFF), K(ASSIGN, 1), END});
    expectCells("@2 = 7/-2 + 1<<33", {R(2), I(-4), K(ASSIGN, 1), END});
    expectCells("@1 = @5*2", {R(1), R(5), I(2), K(MUL, 1), K(ASSIGN, 1), END});
    expectCells("@1 = 2*@3+4", {R(1), I(2), R(3), K(MUL, 1), I(4), K(ADD, 1), K(ASSIGN, 1), END});
    expectCells("@@3 = @@1 == 2", {L(3), L(1), I(2), K(EQ, 1), K(ASSIGN, 1), END});
    // Indirection: '@' of a reference stays a cell.
    expectCells("@1 = @@2", {R(1), L(2), K(ASSIGN, 1), END});
    expectCells("@(@4) = 1", {R(4), K(15, 1), I(1), K(ASSIGN, 1), END});
    // a[i] is a + i.
    expectCells("@1 = @10[2]", {R(1), R(12), K(ASSIGN, 1), END});
    // '=' is right-associative.
    expectCells("@1 = @2 = 3", {R(1), R(2), I(3), K(ASSIGN, 1), K(ASSIGN, 1), END});
}

TEST(Compiler, NamesWithDigitsAndValueFunctions)
{
    expectCells("If2 1", {I(0), I(1), K(IF2, 2), END});
    expectCells("@1 = %Random2(5)", {R(1), I(5), K(40, 1), K(ASSIGN, 1), END});
    expectCells("@1 = %Random(5)", {R(1), I(5), K(39, 1), K(ASSIGN, 1), END});
    expectCells("@1 = %MouseX + 1", {R(1), K(35, 0), I(1), K(ADD, 1), K(ASSIGN, 1), END});
    expectCells("@1 = %BitMask(0xFF, 0x0F)", {R(1), I(0xF0), K(ASSIGN, 1), END});
    expectCells("LTblSet2 1,2,3,4,5", {I(1), I(2), I(3), I(4), I(5), K(226, 5), END});
}

TEST(Compiler, NumbersAndStrings)
{
    expectCells("Wait 0x10", {I(16), K(WAIT, 1), END});
    expectCells("Wait 010", {I(8), K(WAIT, 1), END});
    expectCells("Wait 4294967295", {I(-1), K(WAIT, 1), END});
    expectCells("Wait 99999999999", {I(-1), K(WAIT, 1), END});
    ScriptCompileResult r = compile("Jump \"a\\nb\\\"c\\\\d\"");
    ASSERT_TRUE(r.diags.empty());
    ASSERT_EQ(r.code.size(), 3u);
    EXPECT_EQ(r.code[0].kind, OPK_STRING);
    EXPECT_EQ(r.code[0].flags, CELL_FLAG_POOL);
    EXPECT_STREQ(r.pool.data() + r.code[0].value, "a\nb\"c\\d");
    EXPECT_EQ(r.pool.size() % 8, 0u);
}

TEST(Compiler, IfElseEndIfBlockEntries)
{
    const char* src =
        "If2 @1 == 2\n"
        "  @2 = 1\n"
        "  If2 @3\n"
        "  EndIf\n"
        "Else\n"
        "  @2 = 3\n"
        "EndIf\n";
    ScriptCompileResult r = compile(src);
    ASSERT_TRUE(r.diags.empty()) << r.diags[0].text;
    // If2: hidden 0, condition; body; inner If2 hidden 1; EndIf 2; Else 3; EndIf 4.
    std::vector<uint16_t> kinds;
    for (auto& c : r.code) kinds.push_back(c.kind);
    ASSERT_EQ(r.blocks.size(), 5u) << show(r.code);
    struct E { int16_t depth; uint16_t kind; uint32_t code; };
    // Cell counts: If2 stmt 6, @2=1 4, inner If2 4, inner EndIf 3, Else 3, @2=3 4, EndIf 3.
    const E want[] = {{1, BlockIf2, 0}, {2, BlockIf2, 80}, {2, BlockEndIf, 136}, {1, BlockElse, 160}, {1, BlockEndIf, 216}};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.blocks[i].depth, want[i].depth);
        EXPECT_EQ(r.blocks[i].kind, want[i].kind);
        EXPECT_EQ(r.blocks[i].codeOffset, want[i].code);
    }
    EXPECT_EQ(r.code.size(), 27u);
    // The hidden index is each block keyword's first operand.
    EXPECT_EQ(r.code[0].kind, OPK_INT);
    EXPECT_EQ(r.code[0].value, 0u);
    EXPECT_EQ(r.code[17].value, 3u);  // Else's index
    EXPECT_EQ(r.code[18].kind, ELSE);
    EXPECT_EQ(r.code[24].value, 4u);
    EXPECT_EQ(r.code[25].kind, ENDIF);
}

TEST(Compiler, CaseStartsWithAnImplicitBreak)
{
    const char* src =
        "Switch @1\n"
        "Case 1\n"
        "  @2 = 1\n"
        "Case 2\n"
        "  @2 = 2\n"
        "EndSwitch\n";
    expectCells(src, {I(0), R(1), K(SWITCH, 2), END,
                         I(1), K(BREAK, 1), END, I(1), I(1), K(CASE, 2), END,
                         R(2), I(1), K(ASSIGN, 1), END,
                         I(2), K(BREAK, 1), END, I(2), I(2), K(CASE, 2), END,
                         R(2), I(2), K(ASSIGN, 1), END,
                         I(3), K(ENDSWITCH, 1), END});
    ScriptCompileResult r = compile(src);
    ASSERT_EQ(r.blocks.size(), 4u);
    EXPECT_EQ(r.blocks[0].kind, BlockSwitch);
    EXPECT_EQ(r.blocks[0].codeOffset, 0u);
    EXPECT_EQ(r.blocks[1].kind, BlockCase);
    EXPECT_EQ(r.blocks[1].codeOffset, 56u);  // the Case statement, after its Break
    EXPECT_EQ(r.blocks[2].codeOffset, 144u);
    EXPECT_EQ(r.blocks[3].kind, BlockEndSwitch);
    EXPECT_EQ(r.blocks[3].codeOffset, 232u);
    for (const BlockEntry& b : r.blocks)
        EXPECT_EQ(b.depth, 1);
}

TEST(Compiler, LabelLineIgnoresItsTail)
{
    ScriptCompileResult r = compile(":Start junk 123 \"x\"\nWait 1\n:Second\n");
    ASSERT_TRUE(r.diags.empty());
    ASSERT_EQ(r.labels.size(), 2u);
    EXPECT_STREQ(r.pool.data() + r.labels[0].nameOffset, "Start");
    EXPECT_EQ(r.labels[0].codeOffset, 0u);
    EXPECT_STREQ(r.pool.data() + r.labels[1].nameOffset, "Second");
    EXPECT_EQ(r.labels[1].codeOffset, 24u);
    EXPECT_EQ(r.code.size(), 3u);
}

TEST(Compiler, CommentsAndBlankLines)
{
    expectCells("// a comment\n\n   Wait 1 // trailing\n\t\n", {I(1), K(WAIT, 1), END});
    expectCells("", {END});
}

TEST(Compiler, MessageBlocks)
{
    ScriptCompileResult r = compile("{1 Hello\\nWorld\n}\nWait 1\n");
    ASSERT_TRUE(r.diags.empty()) << r.diags[0].text;
    ASSERT_EQ(r.code.size(), 12u) << show(r.code);
    EXPECT_EQ(r.code[0].kind, OPK_INT);
    EXPECT_EQ(r.code[1].kind, KW_BLOCK_BEGIN);
    EXPECT_EQ(r.code[1].argc, 1);
    EXPECT_EQ(r.code[2].kind, OPK_STRING);
    EXPECT_STREQ(r.pool.data() + r.code[2].value, "Hello");
    EXPECT_EQ(r.code[3].kind, KW_MSGOUT);
    EXPECT_STREQ(KeywordTable[r.code[4].kind].name, "\\n");
    EXPECT_STREQ(r.pool.data() + r.code[5].value, "World");
    EXPECT_EQ(r.code[6].kind, KW_MSGOUT);
    EXPECT_EQ(r.code[7].kind, KW_BLOCK_END);
    EXPECT_EQ(r.code[8].kind, KW_STATEMENT_END);
}

TEST(Compiler, EveryErrorHasItsMessage)
{
    struct Case { const char* src; const char* message; };
    const Case cases[] = {
        {"Foo 3", "Script Compile Error:Undefined command. \"Foo\" is no command.\n[Foo 3]\n"},
        {"\"text\"", "Script Compile Error:Invalid char.\n[\"text\"]\n"},
        {"12", "Script Compile Error:Invalid char.\n[12]\n"},
        {"Wait :", "Script Compile Error:Invalid char.\n[Wait :]\n"},
        {"Wait xyz", "Script Compile Error:Undefined command or macro.\n[Wait xyz]\n"},
        {"#include \"other.gks\"", "Script Compile Error:Invalid include exist.\n[#include \"other.gks\"]\n"},
        {"Wait 1, 2", "Script Compile Error:Invalid right param num.\n"},
        {"Return 5", "Script Compile Error:Invalid right param num.\n"},
        {"Wait () * 2", "Script Compile Error:Invalid left param num.\n"},
        {"{ text", "Script Compile Error:Invalid right param num.\n"},
    };
    captured.clear();
    TESTbackend().debugCapture = capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        captured.clear();
        ScriptCompileResult r = compile(c.src);
        ASSERT_EQ(r.diags.size(), 1u);
        EXPECT_EQ(r.diags[0].text, c.message);
        EXPECT_EQ(r.diags[0].line, 1);
        // The debug print receives the same message.
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured[0], c.message);
    }
    TESTbackend().debugCapture = nullptr;
}

TEST(Compiler, StackOverflowIsADiagnostic)
{
    std::string many = "RegSet 1";
    for (int i = 0; i < 300; i++)
        many += " " + std::to_string(i);
    ScriptCompileResult r = compile(many);
    ASSERT_FALSE(r.diags.empty());
    EXPECT_EQ(r.diags[0].text, "Script Compile Error:Stack over.\n[" + many + "]\n");
    EXPECT_EQ(r.diags[0].detail,
        "RegSet: the operands of the statement fill the 256 cells of the stack (one statement holds at most 255 arguments)\n");
    // 256 arguments fit the stack but not an argument cursor.
    std::string wide = "RegSet 1";
    for (int i = 0; i < 255; i++)
        wide += " " + std::to_string(i);
    r = compile(wide);
    ASSERT_EQ(r.diags.size(), 1u);
    EXPECT_EQ(r.diags[0].text, "Script Compile Error:Invalid right param num.\n");
}

TEST(Compiler, ErrorSkipsTheLineAndCompilationGoesOn)
{
    ScriptCompileResult r = compile("Wait 1\nFoo\n@1 = 2 + \"\n@3 = 4\nReturn 9\n@5 = 6\n");
    ASSERT_EQ(r.diags.size(), 2u);
    EXPECT_EQ(r.diags[0].line, 2);
    EXPECT_EQ(r.diags[1].line, 5);
    // The failed statements leave no cells behind.
    std::vector<ScriptCell> code = r.code;
    ASSERT_EQ(code.size(), 3u + 4u + 4u + 4u) << show(code);
    // The image is still well formed and accepted.
    ScriptImage img;
    ASSERT_EQ(SCRparseImage(r.image.data(), r.image.size(), &img), 1);
    SCRfreeImage(&img);
}

TEST(Compiler, CompiledImageRunsInTheMachine)
{
    SCRreset();
    CELLstartup();
    gameRunning = 1;
    ScriptCompileResult r = compile(":Start\n@3 = 5\n@1 = 2*@3+4\n@2 = @1 / 0 + (@1 % -4)\n:Loop\n@4 = @4 + 1\nWait 1\nJump \"Loop\"\n");
    ASSERT_TRUE(r.diags.empty());
    int32_t s = SCRloadScriptFromMemory("t.gks", r.image.data(), r.image.size());
    ASSERT_GT(s, 0);
    CellRec* m = CELLget(TASK_MAIN);
    m->taskSlot = s;
    m->taskPc = SCRfindLabel(s, nullptr, 0);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(RegisterFile[1], 14);
    EXPECT_EQ(RegisterFile[2], 2);
    EXPECT_EQ(RegisterFile[4], 5);
    gameRunning = 0;
    SCRreset();
    CELLshutdown();
}

TEST(Compiler, BlockExitsTakeTheIndexOfTheEntryThatFollows)
{
    const char* src =
        "If2 @1\n"
        "  Continue\n"
        "  Break\n"
        "EndIf\n";
    // Continue and Break stand alone with the entry count as their index.
    expectCells(src, {I(0), R(1), K(IF2, 2), END, I(1), K(131, 1), END, I(1), K(BREAK, 1), END,
                         I(1), K(ENDIF, 1), END});
    ScriptCompileResult r = compile(src);
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_EQ(r.blocks[1].kind, BlockEndIf);
}

TEST(Compiler, TextEscapesWithAndWithoutArguments)
{
    ScriptCompileResult r = compile("{0 a\\Col(3)b\\m(1, 2)c\\$(7)\\pd}\n");
    ASSERT_TRUE(r.diags.empty()) << r.diags[0].text;
    std::vector<std::string> names;
    for (const ScriptCell& c : r.code)
        if (!(c.kind & 0x8000))
            names.push_back(std::string(KeywordTable[c.kind].name) + "/" + std::to_string(c.argc));
    const std::vector<std::string> want = {"{/1", "MsgOut/1", "\\Col(/1", "MsgOut/1", "\\m/2", "MsgOut/1",
        "\\$/1", "\\p/0", "MsgOut/1", "}/0", ";/0"};
    EXPECT_EQ(names, want) << show(r.code);
    // A backslash before a character that starts no escape keeps that character.
    r = compile("{0 x\\qy\n}\n");
    ASSERT_TRUE(r.diags.empty());
    EXPECT_STREQ(r.pool.data() + r.code[2].value, "xqy");
    // An escape whose name opens a list that takes nothing is closed at once.
    r = compile("{0 a\\StandW()b\\StandE()}\n");
    ASSERT_TRUE(r.diags.empty()) << r.diags[0].text;
    names.clear();
    for (const ScriptCell& c : r.code)
        if (!(c.kind & 0x8000))
            names.push_back(std::string(KeywordTable[c.kind].name) + "/" + std::to_string(c.argc));
    const std::vector<std::string> noArgs = {"{/1", "MsgOut/1", "\\StandW(/0", "MsgOut/1", "\\StandE(/0", "}/0", ";/0"};
    EXPECT_EQ(names, noArgs) << show(r.code);
    EXPECT_FALSE(compile("{0 \\StandW(1)}\n").diags.empty());
}

TEST(Compiler, MangledSourcesNeverBreakTheCompilerOrItsImages)
{
    const std::string sample =
        ":Start\n@1 = 2*@3+4 // note\nIf2 @1 == 2\nWait(10)\nElse\nCPos 1, 2, 3\nEndIf\n"
        "Switch @2\nCase 1\nJump \"Start\"\nEndSwitch\n{1 Hi\\n\\Col(3)there\n}\n@@4 = %Random2(5) << 33\n";
    std::mt19937 rng(777);
    const char alphabet[] = "@()[],;:{}\"\\%+-*/<>=!&|^~#0123456789abcXYZ \n\t\x82\xa0";
    for (int iter = 0; iter < 3000; iter++) {
        std::string src = sample;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits && !src.empty(); e++) {
            size_t at = rng() % src.size();
            switch (rng() % 4) {
            case 3: src[at] = '\0'; break;
            case 0: src[at] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
            case 1: src.erase(at, 1 + rng() % 8); break;
            case 2: src.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]); break;
            }
        }
        ScriptCompileResult r;
        SCRcompileSource(src.data(), src.size(), &r);
        // Whatever the source, the image is well formed.
        ScriptImage img;
        ASSERT_EQ(SCRparseImage(r.image.data(), r.image.size(), &img), 1) << src;
        SCRfreeImage(&img);
    }
}

// Warnings point at likely mistakes but leave the image as it was: each
// source is compiled as written and with the mistake's line removed or
// mended, and the warned-about source's image must not depend on warnings.
TEST(CompilerWarnings, NamedMistakesWarnWithTheirLineAndLeaveTheImageAlone)
{
    const WarningCase cases[] = {
        {"LoadPic 0, \"bg\n", 1, "unterminated string"},
        {"Wait 1\nEndIf\n", 2, "EndIf without its opening"},
        {"EndSwitch\n", 1, "EndSwitch without its opening"},
        {"If2 @1 > 0\nEndSwitch\n", 2, "EndSwitch closes a block it does not belong to"},
        {"@5000 = 1\n", 1, "register @5000 is outside 0..4999"},
        {"@-1 = 1\n", 1, "register @-1 is outside 0..4999"},
        {"Jump \"Nowhere\"\n:Somewhere\n", 1, "no label \"Nowhere\" in this file"},
        {"Call \"Sub\"\n", 1, "no label \"Sub\""},
        // Sound sources warn about nothing.
        {"LoadPic 0, \"bg\"\n@4999 = 1\n@0 = 2\n", 0, nullptr},
        {"If2 @1 > 0\n  Switch @2\n  Case 1\n  EndSwitch\nEndIf\n", 0, nullptr},
        {"Jump \"Later\"\n:Later\nCall \"Later\"\n", 0, nullptr},
        // A failed line's block is no open block.
        {"If2 Foo\nEndIf\n", 2, "EndIf without its opening"},
        // Blocks left open at the end are named at their opening line.
        {"Wait 1\nIf2 @1 > 0\n@2 = 1\n", 2, "If2 without EndIf"},
        {"Switch @1\nCase 1\n@2 = 1\n", 1, "Switch without EndSwitch"},
        {":A\nWait 1\n:B\n:A more words\n", 4, "label \"A\" defined twice (first on line 1)"},
        // Japanese text written in UTF-8, here a string then a message line.
        {"Wait 1\nLoadPic 0, \"\xE3\x81\x82\xE3\x81\x84\"\n", 2, "this source is UTF-8, but scripts are read as Shift-JIS"},
        {"\xEF\xBB\xBF:Start\nWait 1\n", 1, "iconv -f UTF-8 -t CP932"},
        // Shift-JIS text is what scripts are.
        {"LoadPic 0, \"\x82\xA0\x8A\xBF\"\n", 0, nullptr},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.source);
        expectWarning(compile(c.source), c);
    }
}

// Beside the system's own message, an operand-count error says which
// keyword took how many arguments and how many it takes.
TEST(Compiler, AnOperandCountErrorNamesTheKeywordAndItsCounts)
{
    struct Case { const char* src; const char* detail; };
    const Case cases[] = {
        {"Wait 1, 2", "Wait takes 1 argument, 2 given [Wait 1, 2]\n"},
        {"Return 5", "Return takes 0 arguments, 1 given [Return 5]\n"},
        {"LoadPic 1", "LoadPic takes 2 to 4 arguments, 1 given [LoadPic 1]\n"},
        {"CallSub", "CallSub takes at least 1 argument, 0 given [CallSub]\n"},
        {"@1 = %Random(1, 2)", "%Random( takes 1 argument, 2 given [@1 = %Random(1, 2)]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        ScriptCompileResult r = compile(c.src);
        ASSERT_EQ(r.diags.size(), 1u);
        EXPECT_EQ(r.diags[0].text, "Script Compile Error:Invalid right param num.\n");
        EXPECT_EQ(r.diags[0].detail, c.detail);
    }
    std::string wide = "RegSet 1";
    for (int i = 0; i < 255; i++)
        wide += " " + std::to_string(i);
    ScriptCompileResult r = compile(wide);
    ASSERT_EQ(r.diags.size(), 1u);
    EXPECT_EQ(r.diags[0].detail.rfind("RegSet takes at least 1 argument, 256 given (one statement holds at most 255 arguments) [", 0), 0u)
        << r.diags[0].detail;
}

// A statement takes up to 255 arguments, the most its cell's count holds:
// each compiles to its operand cells and one keyword cell of that count.
// Past that it is refused with the limit, also where the operands overflow
// the stack before the statement ends.
TEST(Compiler, StatementsTakeUpTo255Arguments)
{
    auto regSet = [](int n, const char* sep) {
        std::string s = "RegSet 1000";
        for (int i = 1; i < n; i++)
            s += sep + std::to_string(i);
        return s;
    };
    for (int n : {127, 128, 200, 255}) {
        SCOPED_TRACE(n);
        for (const char* sep : {", ", " "}) {
            ScriptCompileResult r = compile(regSet(n, sep));
            ASSERT_TRUE(r.diags.empty()) << r.diags[0].text << r.diags[0].detail;
            ASSERT_EQ(r.code.size(), size_t(n) + 2);
            EXPECT_EQ(r.code[0].value, 1000u);
            EXPECT_EQ(r.code[size_t(n) - 1].value, uint32_t(n - 1));
            EXPECT_EQ(r.code[n].kind, 314) << "RegSet";
            EXPECT_EQ(r.code[n].argc, n);
            EXPECT_EQ(r.code[size_t(n) + 1].kind, KW_STATEMENT_END);
        }
    }
    // Arguments made of expressions: each an operand and its operator cells.
    std::string exprs = "RegSet 1000";
    for (int i = 1; i < 255; i++)
        exprs += ", @" + std::to_string(i) + " + 1";
    ScriptCompileResult r = compile(exprs);
    ASSERT_TRUE(r.diags.empty()) << r.diags[0].detail;
    EXPECT_EQ(r.code[r.code.size() - 2].argc, 255);
    for (int n : {256, 257, 300}) {
        SCOPED_TRACE(n);
        r = compile(regSet(n, ", "));
        ASSERT_EQ(r.diags.size(), 1u);
        EXPECT_NE(r.diags[0].detail.find("(one statement holds at most 255 arguments)"), std::string::npos)
            << r.diags[0].text << r.diags[0].detail;
        EXPECT_EQ(r.diags[0].detail.back(), '\n');
        EXPECT_EQ(std::count(r.diags[0].detail.begin(), r.diags[0].detail.end(), '\n'), 1);
    }
}

TEST(CompilerWarnings, LeaveTheCellsAndTheDebugPrintAlone)
{
    // The register stays as written, and a stray close still emits its statement.
    expectCells("@5000 = 1", {R(5000), I(1), K(ASSIGN, 1), END});
    ScriptCompileResult r = compile("Wait 1\nEndIf\n");
    EXPECT_TRUE(r.diags.empty());
    EXPECT_EQ(r.warnings.size(), 1u);
    ASSERT_GE(r.code.size(), 3u);
    EXPECT_EQ(r.code[1].kind, WAIT);
    EXPECT_EQ(r.code.back().kind, KW_STATEMENT_END);
    EXPECT_EQ(r.code[r.code.size() - 2].kind, ENDIF) << show(r.code);
    // Warnings do not reach the debug print, whose lines the game shows.
    captured.clear();
    TESTbackend().debugCapture = capture;
    compile("Jump \"Nowhere\"\n@9999 = 1\n");
    TESTbackend().debugCapture = nullptr;
    EXPECT_TRUE(captured.empty());
}

// Four mistakes that compile into a game gone quietly wrong: a block left
// open swallows the next page, a misspelt label stops the game when it is
// taken, an assignment makes a condition of its value, and a string read as
// a number leaves the argument unset. Each is named at its line; correct
// sources around them get nothing. The image is the one the source gives
// without the argument kinds that the last three warnings read.
TEST(CompilerWarnings, QuietMistakesAreNamedAtTheirLine)
{
    const WarningCase cases[] = {
        {"{10 Page one\nWait 1\n{10 Page two}\n", 3,
            "a message block opens while the one opened on line 1 is still open; close that one with } first"},
        {"Wait 1\n{10 One\n  more\n  {10 Two\n}\n", 4, "opened on line 2"},
        // Every command that takes a label of this file.
        {"If @100 >= 0 \"Pickd\"\n:Picked\n", 1, "no label \"Pickd\" in this file"},
        {"On @1, \"\", \"A\", \"Gone\"\n:A\n", 1, "no label \"Gone\""},
        {"Loop 3, \"Top\"\n", 1, "no label \"Top\""},
        {"CallSub \"Sub\", 2100, 1, 2\n", 1, "no label \"Sub\""},
        {"GetLabel \"Where\", -1, 5\n", 1, "no label \"Where\""},
        {"CAnime 3, \"Bounce\"\n", 1, "no label \"Bounce\""},
        {"CellTSet 4, \"Cells\"\n", 1, "no label \"Cells\""},
        {"KeyJump 1, 0, \"Pressed\"\n", 1, "no label \"Pressed\""},
        // = stores: the condition is the value stored, through parentheses too.
        {"If @100 = 0 \"Picked\"\n:Picked\n", 1, "the condition of If is an assignment: = stores, == compares"},
        {"Wait 1\nIf2 (@1 = 2)\nEndIf\n", 2, "the condition of If2 is an assignment"},
        // A string where the keyword reads a number.
        {"CShow \"0\", 1\n", 1, "CShow takes a number as argument 1, not the string \"0\""},
        {"CMake 1, 0, 0, 0, 64, 64, \"10\"\n", 1, "CMake takes a number as argument 7"},
        {"SMake 5, \"64\", 64\n", 1, "SMake takes a number as argument 2"},
        {"PcmPlay 0, \"se01\", 0, 0, \"100\", 100\n", 1, "PcmPlay takes a number as argument 5"},
        {"Wait \"10\"\n", 1, "Wait takes a number as argument 1"},
        {"CallSub \"S\", 2100, 1, \"x\"\n:S\n", 1, "CallSub takes a number as argument 4"},
        // The block keywords count from the first argument written.
        {"If2 \"1\"\nEndIf\n", 1, "If2 takes a number as argument 1"},
        // Right as written.
        {"If @100 == 0 \"Picked\"\n:Picked\n", 0, nullptr},
        {"If2 (@1 = 2) != 0\nEndIf\n@1 = 0\n", 0, nullptr},
        {"On @1, \"\", \"A\"\n:A\nLoop 3, \"A\"\nCAnime 3, \"A\"\n", 0, nullptr},
        {"{10 One}\n{10 Two { and a brace}\n", 0, nullptr},
        {"CExtAnime 3, \"other\", \"Elsewhere\"\nExtJump \"other\", \"Gone\"\n", 0, nullptr},
        {"LoadPic 0, \"bg\"\nPcmPlay 0, \"se01\", 0, 0, 100, 100\nCShow @5, 1\n", 0, nullptr},
        {"SPrintf(30, 340, 30, 8, 8, 18, 24, 24, 0, -1, -1, 0, -1, \"%s\", \"x\")\n", 0, nullptr},
        {"VoiceChrSet 0, 200, 0, -1, -1, -1, -1, \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"\n", 0, nullptr},
        {"CallSub \"S\", 2100, 1, @2\n:S\nGetLabel \"S\", -1, 5\n", 0, nullptr},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.source);
        ScriptCompileResult r = compile(c.source);
        EXPECT_TRUE(r.diags.empty()) << r.diags[0].text;
        expectWarning(r, c);
        // Installing the table alone drops the kinds.
        SCRinstallKeywords(ENGkeywordTable);
        ScriptCompileResult plain = compile(c.source);
        ENGinstallKeywords();
        EXPECT_EQ(plain.image, r.image);
    }
    // The assignment's value stands in the condition as it always did.
    expectCells("If @100 = 0 \"Picked\"", {R(100), I(0), K(ASSIGN, 1), {OPK_STRING, 0, 0}, K(KW_IF, 2), END});
}
