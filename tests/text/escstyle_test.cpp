// Colour, outline and size escapes from compiled message blocks: which of
// the base and current fields each one sets, the field-wise mask of \ColF(,
// the size family's metrics from arguments or the size table, and the
// speaking character's colours that \md takes.
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <functional>
#include <vector>
#include "escfixture.h"
#include "script/pagemode.h"
#include "text/escstyle.h"
#include "text/msgcmd.h"

namespace {

class EscStyle : public EscTest {
protected:
    // Distinct colour numbers in every field the colour escapes touch.
    void colours()
    {
        win->baseColour = 10;
        win->baseBackColour = 11;
        win->baseOutlineColour = 12;
        win->baseSpareColour1 = 13;
        win->baseSpareColour2 = 14;
        win->colour = 20;
        win->backColour = 21;
        win->outlineColour = 22;
        win->spareColour1 = 23;
        win->spareColour2 = 24;
        win->baseRubyColour = 30;
        win->baseRubyBackColour = 31;
        win->baseRubyOutlineColour = 32;
        win->baseRubySpareColour1 = 33;
        win->baseRubySpareColour2 = 34;
        win->rubyColour = 40;
        win->rubyBackColour = 41;
        win->rubyOutlineColour = 42;
        win->rubySpareColour1 = 43;
        win->rubySpareColour2 = 44;
    }
    // Base main, current main, base ruby, current ruby: five fields each.
    std::array<int32_t, 20> colourFields() const
    {
        const MsgWinRec& w = *win;
        return {w.baseColour, w.baseBackColour, w.baseOutlineColour, w.baseSpareColour1, w.baseSpareColour2,
            w.colour, w.backColour, w.outlineColour, w.spareColour1, w.spareColour2, w.baseRubyColour,
            w.baseRubyBackColour, w.baseRubyOutlineColour, w.baseRubySpareColour1, w.baseRubySpareColour2,
            w.rubyColour, w.rubyBackColour, w.rubyOutlineColour, w.rubySpareColour1, w.rubySpareColour2};
    }
    // Sizes and metrics off the table's values, so each one shows where it came from.
    void sizes()
    {
        colours();
        textSizeBase = 9;
        win->size = win->rubySize = 3;
        win->width = win->rubyWidth = 5;
        win->height = win->rubyHeight = 9;
        win->advance = win->rubyAdvance = 20;
        win->lineHeight = win->rubyRaise = 22;
        // Character 0 has no name colours.
        CharNameTable[0].nameColour = CharNameTable[0].nameOutlineColour = -1;
    }
};

TEST_F(EscStyle, ShadowSetsBaseAndCurrentOutlineOfItsStyle)
{
    colours();
    run("\\Shadow(4,0,7)\\ShadowR(5,8,23)");
    EXPECT_EQ(win->baseOutlineColour, 4);
    EXPECT_EQ(win->outlineColour, 4);
    EXPECT_EQ(win->baseOutlineFirst, 0);
    EXPECT_EQ(win->outlineFirst, 0);
    EXPECT_EQ(win->baseOutlineLast, 7);
    EXPECT_EQ(win->outlineLast, 7);
    EXPECT_EQ(win->baseRubyOutlineColour, 5);
    EXPECT_EQ(win->rubyOutlineColour, 5);
    EXPECT_EQ(win->baseRubyOutlineFirst, 8);
    EXPECT_EQ(win->rubyOutlineFirst, 8);
    EXPECT_EQ(win->baseRubyOutlineLast, 23);
    EXPECT_EQ(win->rubyOutlineLast, 23);
    EXPECT_EQ(win->colour, 20);

    // A replayed page takes them as a live one does.
    fresh();
    PageModeWord |= PageModeReplay;
    replayTask = TASK_MAIN;
    replayMsgWinId = kCell;
    run("\\Shadow(4,0,7)");
    EXPECT_EQ(win->outlineColour, 4);
    EXPECT_EQ(win->outlineLast, 7);
}

TEST_F(EscStyle, FontColSetsOneEntryOfEverySetAndIgnoresAnEntryOutsideThem)
{
    run("\\FontCol(3,10,11,12,13,14,15,-1)");
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(TextColourSets[k][3], uint32_t(10 + k)) << k;
    EXPECT_EQ(TextColourSets[6][3], 0xFFFFFFFFu);  // the colour word as written
    EXPECT_EQ(TextColourSets[0][2], 0u);
    EXPECT_EQ(TextColourSets[0][4], 0u);

    for (const char* text : {"\\FontCol(256,1,1,1,1,1,1,1)", "\\FontCol(-1,1,1,1,1,1,1,1)"}) {
        fresh();
        run(text);
        for (const auto& set : TextColourSets)
            for (uint32_t c : set)
                ASSERT_EQ(c, 0u) << text;
    }
}

TEST_F(EscStyle, ColAndColSFallBackToTheBaseForNegativeColours)
{
    struct Case {
        const char* text;
        int32_t colour, outline, ruby, rubyOutline;
    };
    const Case cases[] = {
        {"\\Col(-1)", 10, 22, 40, 42},  // the ruby colour defaults to itself
        {"\\Col(7)", 7, 22, 40, 42},
        {"\\Col(7,-1)", 7, 22, 30, 42},
        {"\\Col(7,8)", 7, 22, 8, 42},
        {"\\ColS(3)", 3, 22, 3, 22},  // the ruby style takes the main arguments
        {"\\ColS(-1)", 10, 22, 30, 22},  // each from its own base
        {"\\ColS(3,-1)", 3, 12, 3, 32},
        {"\\ColS(3,4,5,6)", 3, 4, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        colours();
        run(c.text);
        EXPECT_EQ(win->colour, c.colour);
        EXPECT_EQ(win->outlineColour, c.outline);
        EXPECT_EQ(win->rubyColour, c.ruby);
        EXPECT_EQ(win->rubyOutlineColour, c.rubyOutline);
        EXPECT_EQ(win->baseColour, 10);
        EXPECT_EQ(win->baseRubyOutlineColour, 32);
    }
}

TEST_F(EscStyle, ColFSetsTheMaskedFieldsInTurn)
{
    using F = std::array<int32_t, 20>;
    const F start = {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 40, 41, 42, 43, 44};
    struct Case {
        const char* text;
        F want;
    };
    const Case cases[] = {
        // 0x101: main colour then ruby colour, base and current alike.
        {"\\ColF(257,5,7)", {5, 11, 12, 13, 14, 5, 21, 22, 23, 24, 7, 31, 32, 33, 34, 7, 41, 42, 43, 44}},
        // -2 and below take the base.
        {"\\ColF(257,-2,-2)", {10, 11, 12, 13, 14, 10, 21, 22, 23, 24, 30, 31, 32, 33, 34, 30, 41, 42, 43, 44}},
        // 0x41: bit 6 keeps the current field; the base takes itself.
        {"\\ColF(65,-2)", start},
        // A bit without its value leaves its fields.
        {"\\ColF(257,-2)", {10, 11, 12, 13, 14, 10, 21, 22, 23, 24, 30, 31, 32, 33, 34, 40, 41, 42, 43, 44}},
        // 0x303: main 0, ruby 0, main 1, ruby 1.
        {"\\ColF(771,1,2,3,4)", {1, 3, 12, 13, 14, 1, 3, 22, 23, 24, 2, 4, 32, 33, 34, 2, 4, 42, 43, 44}},
        // 0x81: bit 7 keeps the base; -1 is a value (transparent).
        {"\\ColF(129,-1)", {10, 11, 12, 13, 14, -1, 21, 22, 23, 24, 30, 31, 32, 33, 34, 40, 41, 42, 43, 44}},
        // 0x4100 and 0x8100 protect the ruby style's current and base field.
        {"\\ColF(16640,9)", {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 9, 31, 32, 33, 34, 40, 41, 42, 43, 44}},
        {"\\ColF(33024,9)", {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 9, 41, 42, 43, 44}},
        // 0x10: the second spare colour.
        {"\\ColF(16,-3)", {10, 11, 12, 13, 14, 20, 21, 22, 23, 14, 30, 31, 32, 33, 34, 40, 41, 42, 43, 44}},
        {"\\ColF(0)", start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        colours();
        ASSERT_EQ(colourFields(), start);
        run(c.text);
        EXPECT_EQ(colourFields(), c.want);
    }
}

TEST_F(EscStyle, SizeFamilyTakesMetricsFromItsArgumentsOrTheTable)
{
    // Table entries: 3 is 8 high and 4 wide, 6 is 10 by 5, 12 is 16 by 8, 15 is 20 by 10.
    struct Case {
        const char* text;
        std::function<void(MsgWinRec&)> change;
    };
    const Case cases[] = {
        {"\\ms(-1,6)", [](MsgWinRec& w) { w.size = 6; }},  // the advance stays 20
        {"\\ms(-1,12,0,0,0,0)",
            [](MsgWinRec& w) {
                w.size = 12;
                w.width = 8;
                w.height = 16;
                w.advance = 8;
                w.lineHeight = 16;
            }},
        {"\\ms(-1,-3)", [](MsgWinRec& w) { w.size = 12; }},  // three above textSizeBase 9
        {"\\ms(4,12,30,-1,32,0)",
            [](MsgWinRec& w) {
                w.colour = 4;
                w.size = 12;
                w.width = 30;
                w.height = 16;
                w.advance = 32;
                w.lineHeight = 16;
            }},
        {"\\ms", [](MsgWinRec&) {}},
        // A size past the table keeps the metrics it would have taken from it.
        {"\\ms(-1,60,0,0,0,0)", [](MsgWinRec& w) { w.size = 60; }},
        {"\\ms(-1,-60,0,0,0,0)", [](MsgWinRec& w) { w.size = 69; }},
        {"\\m",
            [](MsgWinRec& w) {
                w.advance = 4;
                w.lineHeight = 8;
            }},
        {"\\m(2,12)",
            [](MsgWinRec& w) {
                w.colour = 2;
                w.size = 12;
                w.advance = 8;
                w.lineHeight = 16;
            }},
        {"\\m(-1,-6)",
            [](MsgWinRec& w) {
                w.size = 15;
                w.advance = 10;
                w.lineHeight = 20;
            }},
        {"\\msr(-1,12,0,0,0,0)",
            [](MsgWinRec& w) {
                w.rubySize = 12;
                w.rubyWidth = 8;
                w.rubyHeight = 16;
                w.rubyAdvance = 8;
                w.rubyRaise = 16;
            }},
        {"\\msr(7,6)",
            [](MsgWinRec& w) {
                w.rubyColour = 7;
                w.rubySize = 6;
            }},
        {"\\mr",
            [](MsgWinRec& w) {
                w.rubyAdvance = 4;
                w.rubyRaise = 8;
            }},
        {"\\mr(6,12)",
            [](MsgWinRec& w) {
                w.rubyColour = 6;
                w.rubySize = 12;
                w.rubyAdvance = 8;
                w.rubyRaise = 16;
            }},
        // \md: the base style as written, then the current style from it.
        {"\\md",
            [](MsgWinRec& w) {
                w.baseColour = 20;
                w.baseSize = 3;
                w.baseWidth = 5;
                w.baseHeight = 9;
                w.baseAdvance = 20;
                w.baseLineHeight = 22;
            }},
        {"\\md(3,12,0,0,0,0)",
            [](MsgWinRec& w) {
                w.baseColour = w.colour = 3;
                w.baseSize = w.size = 12;
                w.baseWidth = w.baseHeight = w.baseAdvance = w.baseLineHeight = 0;
                w.width = 8;
                w.height = 16;
                w.advance = 8;
                w.lineHeight = 16;
            }},
        // No name colour: the negative colour itself.
        {"\\md(-1)",
            [](MsgWinRec& w) {
                w.baseColour = w.colour = -1;
                w.baseSize = 3;
                w.baseWidth = 5;
                w.baseHeight = 9;
                w.baseAdvance = 20;
                w.baseLineHeight = 22;
            }},
        // The base keeps the relative index; the current size is resolved.
        {"\\md(-1,-3)",
            [](MsgWinRec& w) {
                w.baseColour = w.colour = -1;
                w.baseSize = -3;
                w.size = 12;
                w.baseWidth = 5;
                w.baseHeight = 9;
                w.baseAdvance = 20;
                w.baseLineHeight = 22;
            }},
        {"\\mdr(5,12,0,0,0,0)",
            [](MsgWinRec& w) {
                w.baseRubyColour = w.rubyColour = 5;
                w.baseRubySize = w.rubySize = 12;
                w.baseRubyWidth = w.baseRubyHeight = w.baseRubyAdvance = w.baseRubyRaise = 0;
                w.rubyWidth = 8;
                w.rubyHeight = 16;
                w.rubyAdvance = 8;
                w.rubyRaise = 16;
            }},
        // A negative ruby colour keeps the base ruby colour.
        {"\\mdr(-1)",
            [](MsgWinRec& w) {
                w.rubyColour = 30;
                w.baseRubySize = 3;
                w.baseRubyWidth = 5;
                w.baseRubyHeight = 9;
                w.baseRubyAdvance = 20;
                w.baseRubyRaise = 22;
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        sizes();
        MsgWinRec want = *win;
        c.change(want);
        run(c.text);
        EXPECT_EQ(win->colour, want.colour);
        EXPECT_EQ(win->size, want.size);
        EXPECT_EQ(win->width, want.width);
        EXPECT_EQ(win->height, want.height);
        EXPECT_EQ(win->advance, want.advance);
        EXPECT_EQ(win->lineHeight, want.lineHeight);
        EXPECT_EQ(win->rubySize, want.rubySize);
        EXPECT_EQ(win->rubyAdvance, want.rubyAdvance);
        EXPECT_EQ(win->baseSize, want.baseSize);
        EXPECT_EQ(win->baseColour, want.baseColour);
        // Nothing else in the record moves.
        EXPECT_EQ(std::memcmp(win, &want, sizeof want), 0);
    }
}

TEST_F(EscStyle, MdTakesTheSpeakingCharactersNameColours)
{
    struct Case {
        const char* text;
        int32_t faceChar, faceNumber;
        bool hook;
        int32_t colour, outline;
    };
    const Case cases[] = {
        {"\\md(-1)", 0, 7, true, 4, 6},  // the face number stands in for no face character
        {"\\md(-1)", 9, 7, true, 5, 22},  // the face character first; it has no outline colour
        {"\\md(2)", 0, 7, true, 2, 6},  // a colour argument wins, the outline still comes
        {"\\md(-1)", 0, 7, false, -1, 22},  // no character table
        {"\\md(-1)", 200, 7, true, -1, 22},  // a character outside the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.faceChar);
        fresh();
        win->outlineColour = win->baseOutlineColour = 22;
        CharNameTable[7].nameColour = 4;
        CharNameTable[7].nameOutlineColour = 6;
        CharNameTable[9].nameColour = 5;
        CharNameTable[9].nameOutlineColour = -1;
        faceChar = c.faceChar;
        faceNumber = c.faceNumber;
        if (!c.hook)
            TEXTcharNameHook = nullptr;
        run(c.text);
        EXPECT_EQ(win->baseColour, c.colour);
        EXPECT_EQ(win->colour, c.colour);
        EXPECT_EQ(win->baseOutlineColour, c.outline);
        EXPECT_EQ(win->outlineColour, c.outline);
    }
}

TEST_F(EscStyle, ReadOnlyEscapesChangeNothing)
{
    colours();
    const MsgWinRec before = *win;
    run("\\Efc(5)\\EfcR(6)\\DifTbl(1,2,3,4,5,6,7,8,9,10)\\DifCur(1,2,3,4,5)");
    EXPECT_EQ(std::memcmp(win, &before, sizeof before), 0);
    for (const auto& set : TextColourSets)
        for (uint32_t c : set)
            ASSERT_EQ(c, 0u);
}

TEST_F(EscStyle, ResetClearsTheFaceCharacter)
{
    faceChar = 3;
    faceNumber = 4;
    EXPECT_EQ(MSGplateChar(), 3);
    faceChar = 0;
    EXPECT_EQ(MSGplateChar(), 4);
    TEXTreset();
    EXPECT_EQ(faceNumber, 0);
    EXPECT_EQ(MSGplateChar(), 0);
}

}  // namespace
