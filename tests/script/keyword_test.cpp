/*
 * Holds the keyword table to figures kept outside it. Rows 0 to 51 are compared column by column;
 * later rows have their names and argument counts compared with a list, and their other columns
 * with rules for two ranges, escapes at 52 to 100 and statements from 101 on. Further tests cover
 * empty and shared handlers, the image signature and the table hash. Rows are addressed by index
 * throughout, so a keyword inserted in the middle shifts the expectations after it. The tests only
 * read the table and can run in any order.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>
#include "keyword_figures.h"
#include "script/compiler.h"
#include "script/keyword.h"

TEST(KeywordTable, RecordsZeroToFiftyOneRowByRow)
{
    for (const ExpectedRow& e : kExpectedRows) {
        SCOPED_TRACE(e.index);
        const KeywordRec& k = KeywordTable[e.index];
        EXPECT_STREQ(k.name, e.name);
        EXPECT_EQ(k.flags, e.flags);
        EXPECT_EQ(k.syntaxId, e.syntaxId);
        EXPECT_EQ(k.context, e.context);
        EXPECT_EQ(k.precedence, e.prec);
        EXPECT_EQ(k.left, e.left);
        EXPECT_EQ(k.minArgs, e.minArgs);
        EXPECT_EQ(k.maxArgs, e.maxArgs);
        EXPECT_EQ(k.values, e.values);
        // Only the presence of a handler is compared here; which function it is matters in the
        // handler tests below.
        EXPECT_EQ(k.handler == nullptr, e.noHandler);
        EXPECT_NE(k.compile, nullptr);
    }
}

TEST(KeywordTable, NamesAndCountsFromFiftyTwoOn)
{
    // An ASSERT, since the loop would read past the end of a shorter list. With KW_COUNT at 407
    // the list needs 355 names.
    ASSERT_EQ(sizeof(kExpectedNames) / sizeof(kExpectedNames[0]), size_t(KW_COUNT - 52));
    for (int i = 52; i < KW_COUNT; i++) {
        SCOPED_TRACE(i);
        const ExpectedName& e = kExpectedNames[i - 52];
        EXPECT_STREQ(KeywordTable[i].name, e.name);
        EXPECT_EQ(KeywordTable[i].minArgs, e.minArgs);
        EXPECT_EQ(KeywordTable[i].maxArgs, e.maxArgs);
        EXPECT_NE(KeywordTable[i].handler, nullptr);
    }
    // The table has one row more than KW_COUNT, ended by a null name; the hash test copies that
    // row too.
    EXPECT_EQ(KeywordTable[KW_COUNT].name, nullptr);
}

TEST(KeywordTable, ClassColumnsAndCounts)
{
    const std::set<std::string> noArgEscapes = {"\\x", "\\n", "\\p", "\\eh", "\\e", "\\ea", "\\w", "\\r"};
    const std::set<std::string> blocks = {"If2", "Else", "EndIf", "Switch", "Case", "EndSwitch", "Continue", "Break", "IPageStart"};
    int escapes = 0, statements = 0, syntaxStatements = 0, emitKeyword = 0;
    for (int i = 52; i <= 100; i++) {
        const KeywordRec& k = KeywordTable[i];
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.name[0], '\\');
        // The escapes in noArgEscapes carry one more flag bit, 0x2000000, than the others.
        EXPECT_EQ(k.flags, noArgEscapes.count(k.name) ? 0x2010100u : 0x10100u);
        EXPECT_EQ(k.syntaxId, -1);
        EXPECT_EQ(k.context, 0x110000u);
        EXPECT_EQ(k.precedence, -997);
        EXPECT_EQ(k.left, 0);
        EXPECT_EQ(k.values, 0);
        escapes++;
    }
    for (int i = 101; i < KW_COUNT; i++) {
        const KeywordRec& k = KeywordTable[i];
        SCOPED_TRACE(k.name);
        if (blocks.count(k.name)) {
            EXPECT_EQ(k.flags, 0x10101u);
            // Syntax ids follow table order: the first block keyword met has 12, the ninth 20.
            EXPECT_EQ(k.syntaxId, 12 + syntaxStatements);
            syntaxStatements++;
        } else {
            EXPECT_EQ(k.flags, 0x10100u);
            EXPECT_EQ(k.syntaxId, -1);
        }
        EXPECT_EQ(k.context, 0x1u);
        EXPECT_EQ(k.precedence, -997);
        EXPECT_EQ(k.left, 0);
        EXPECT_EQ(k.values, 0);
        statements++;
    }
    // Starts at 0, unlike the loops above: 399 of the 407 rows share this compile function, eight
    // have another.
    for (int i = 0; i < KW_COUNT; i++)
        if (KeywordTable[i].compile == &SCRemitKeyword)
            emitKeyword++;
    EXPECT_EQ(escapes, 49);
    EXPECT_EQ(statements, 306);
    // A name in blocks that no row bears would slip through the loop; this count catches it.
    EXPECT_EQ(syntaxStatements, 9);
    EXPECT_EQ(emitKeyword, 399);
}

TEST(KeywordTable, DisabledKeywordsRunTheEmptyHandler)
{
    const char* disabled[] = {"DebugS", "DebugW", "DebugV", "DebugPrintf", "EndIf", "EndSwitch", "MdlInit", "MdlChk",
        "MdlLoad", "MdlErase", "MdlMode", "TweenCtrl", "CStencil", "CReductR", "CRotate", "GLineAlloc", "GLineLoad",
        "GLineFree", "GLineGet", "GLineSet", "GLineSet2", "GLineAuto", "PDivAlloc", "PDivFree", "PDivGet", "PDivSet",
        "PDivAuto", "GFillAlloc", "GFillFree", "GFillGet", "GFillSet", "MsgReinit", "ShellExit", "ExtGame", "SysReset"};
    std::set<std::string> set(std::begin(disabled), std::end(disabled));
    int nops = 0;
    for (int i = 0; i < KW_COUNT; i++) {
        bool isNop = KeywordTable[i].handler == SCRnop;
        // Checks both ways: a listed keyword must have SCRnop, and an unlisted one must not.
        EXPECT_EQ(isNop, set.count(KeywordTable[i].name) == 1) << KeywordTable[i].name;
        nops += isNop;
    }
    // The list has 35 names, so one that matches no row leaves the count short.
    EXPECT_EQ(nops, 35);
}

TEST(KeywordTable, SharedHandlers)
{
    // '[' adds like two-operand '+', '(' passes its value like unary '+',
    // and %BitSHL( is the shift operator.
    EXPECT_EQ(KeywordTable[5].handler, KeywordTable[19].handler);
    EXPECT_EQ(KeywordTable[4].handler, KeywordTable[10].handler);
    EXPECT_EQ(KeywordTable[50].handler, KeywordTable[21].handler);
    // These rows hold a null handler, which is not the same as SCRnop: there is nothing to call.
    for (int i : {6, 7, 8, 9})
        EXPECT_EQ(KeywordTable[i].handler, nullptr);
}

TEST(KeywordTable, SignatureConstantAndHash)
{
    EXPECT_EQ(SCR_IMAGE_SIGNATURE, 0x04C40197u);
    // The low half of the signature is the row count, 0x0197 = 407, so adding or dropping a
    // keyword fails here until the constant changes too.
    EXPECT_EQ(SCR_IMAGE_SIGNATURE & 0xFFFF, uint32_t(KW_COUNT));
    // The hash over the table does not give the signature every compiled
    // image carries, so the constant is kept and nothing is computed at run time.
    const uint32_t h = SCRkeywordTableHash(KeywordTable, KW_COUNT);
    EXPECT_EQ(h, 3281u);
    // The hash reacts to the order and to every column.
    KeywordRec copy[KW_COUNT + 1];
    // The table is copied afresh before each change, so each hash differs through that change
    // alone. Names are copied as pointers, not as text.
    std::memcpy(copy, KeywordTable, sizeof(copy));
    // A swap keeps the same set of rows, so a plain sum over them would not notice it.
    std::swap(copy[16], copy[17]);
    EXPECT_NE(SCRkeywordTableHash(copy, KW_COUNT), h);
    std::memcpy(copy, KeywordTable, sizeof(copy));
    copy[200].maxArgs++;
    EXPECT_NE(SCRkeywordTableHash(copy, KW_COUNT), h);
    std::memcpy(copy, KeywordTable, sizeof(copy));
    copy[300].name = "Xyz";
    EXPECT_NE(SCRkeywordTableHash(copy, KW_COUNT), h);
}
