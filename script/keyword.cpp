// The keyword table as the compiler and the script machine use it: installed
// at start-up by the program's top, which gathers every module's handlers.
#include "script/keyword.h"
#include <cstring>
#include "script/vm.h"

const KeywordRec* KeywordTable = nullptr;
// One slot more than there are keywords, so the sentinel KW_END_OF_CODE (407) indexes a real
// entry.
KeywordHandler SCRhandlerTable[KW_COUNT + 1];
int8_t SCRleftTable[KW_COUNT + 1];

static void SCRendOfCode(ArgCursor*)
{
    // Running past the last statement: nothing valid follows.
    SCRsetStopReason(SCRrunningTaskName() +
        " ran past its last statement; end a script with a Jump, a waiting loop or GameEnd 0");
    handlerStatus |= HS_FATAL;
}

// Argument kinds by keyword; null where none are given.
static const char* argKinds[KW_COUNT];

// The table is kept by pointer, not copied, so it must outlive its use and hold at least KW_COUNT
// records.
void SCRinstallKeywords(const KeywordRec* table)
{
    KeywordTable = table;
    // The kinds are indexed by position in the table, so old ones would fit the wrong keywords.
    // SCRinstallKeywordArgs therefore has to run after this.
    for (const char*& k : argKinds)
        k = nullptr;
    for (int i = 0; i < KW_COUNT; i++) {
        SCRhandlerTable[i] = table[i].handler;
        SCRleftTable[i] = static_cast<int8_t>(table[i].left);
    }
    // The loop ends at 406; the sentinel's handler comes from here, not from the table.
    SCRhandlerTable[KW_END_OF_CODE] = SCRendOfCode;
}

void SCRinstallKeywordArgs(const KeywordArgsRec* list)
{
    // The inner loop does not stop at a match, so keywords that share a name all get the kinds. An
    // unknown name changes nothing.
    for (; KeywordTable && list && list->name; list++)
        for (int i = 0; i < KW_COUNT; i++)
            if (std::strcmp(KeywordTable[i].name, list->name) == 0)
                argKinds[i] = list->kinds;
}

char SCRargKind(int kw, int32_t i)
{
    if (kw < 0 || kw >= KW_COUNT || i < 0 || !argKinds[kw])
        return ARG_ANY;
    const char* k = argKinds[kw];
    // With kinds "ns*", argument 0 gives 'n'; argument 5 stops at 's', because the '*' after it
    // covers every later position.
    for (int32_t at = 0; k[0]; k++, at++) {
        if (k[1] == '*' || at == i)
            return k[0];
    }
    return ARG_ANY;
}

void SCRnop(ArgCursor*) {}

uint32_t SCRkeywordTableHash(const KeywordRec* records, int count)
{
    uint32_t h = 0;
    auto mix = [&h](const unsigned char* p, size_t n) {
        // Bytes go in as signed values, so 0x80 and above subtract; the cast keeps this the same
        // where plain char is unsigned.
        for (size_t i = 0; i < n; i++)
            h = h * 137u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
    };
    for (int i = 0; i < count && records[i].name; i++) {
        const KeywordRec& r = records[i];
        mix(reinterpret_cast<const unsigned char*>(r.name), std::strlen(r.name));
        const uint32_t fields[8] = {r.flags, static_cast<uint32_t>(r.syntaxId), r.context,
            static_cast<uint32_t>(r.precedence), static_cast<uint32_t>(r.left),
            static_cast<uint32_t>(r.minArgs), static_cast<uint32_t>(r.maxArgs), static_cast<uint32_t>(r.values)};
        unsigned char bytes[32];
        // The fields are laid out low byte first by shifts, so the hash does not depend on the
        // machine's byte order.
        for (int k = 0; k < 8; k++)
            for (int b = 0; b < 4; b++)
                bytes[k * 4 + b] = static_cast<unsigned char>(fields[k] >> (8 * b));
        mix(bytes, 32);
    }
    return h % 4014u;
}
