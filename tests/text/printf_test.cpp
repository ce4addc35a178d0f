// Formatted text into surfaces: the formatter in both forms, the borrowed
// state given back, style resolution, line breaks, extents and the output
// box, and SPrintf from a compiled script reaching the run drawer.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "base/loader.h"
#include "base/picture.h"
#include "base/surface.h"
#include "lang/langtest.h"
#include "lib/testlib.h"
#include "script/cell.h"
#include "script/regcmd.h"
#include "text/msgwin.h"
#include "text/printf.h"
#include "text/reset.h"

namespace {

// What the run drawer was handed, read back from its debug print.
struct Run {
    int canvas, x, y, scale, size, step;
    std::string text;
    // The borrowed state as the drawer saw it.
    SurfRec* surf0;
    MsgWinRec* win;
    int32_t smoothOff, sizeBase;
};
// Runs gather here in drawing order until a test clears them, so loops that print more than once
// must clear the list before each print or their counts add up.
std::vector<Run> runs;

// Takes the place of the debug output while a test runs, and gets whatever text the code prints
// there. Messages that do not match the run format are dropped without a failure.
void captureRun(int32_t, uint32_t, const char* text)
{
    Run r{};
    int used = 0;
    // The return value counts the six numbers but not %n, so 6 alone does not show that the colon
    // was reached; used staying 0 does. The space before %n also skips blanks, which means that
    // leading spaces of the run's text are lost in the record.
    if (std::sscanf(text, "TextRun %d %d,%d x%d size %d step %d: %n", &r.canvas, &r.x, &r.y, &r.scale, &r.size,
            &r.step, &used) < 6 || !used)
        return;
    r.text = text + used;
    // The globals have to be sampled here, inside the drawer's call: the printer has put them back
    // by the time it returns to the test.
    r.surf0 = SurfTable[0];
    r.win = curMsgWin;
    r.smoothOff = smoothOffFlag;
    r.sizeBase = textSizeBase;
    runs.push_back(r);
}

// The printer's arguments: canvas 64 x 32 at 1x, copied, size 0, advance
// 10, line height 12, no outline.
TextPrintRec plain(int dst = 5)
{
    // With the smooth field left at 0 a run is drawn at scale 1; tests that set it to 1 expect
    // positions and steps doubled. The 3 and 4 are where the result lands on surface dst.
    return TextPrintRec{dst, 0, 0, 3, 4, 64, 32, 0, 0, 10, 12, 0, 1, -1, -1, 0, -1};
}

// The size given includes room for the terminator. An empty list is fine, since its count of 0
// goes along with whatever data() returns.
std::string formatA(const char* f, std::vector<SCRformatValue> v)
{
    char out[256];
    SCRformat(out, sizeof out, f, v.data(), int(v.size()));
    return out;
}

// The limit is counted in char16_t units, not bytes: sizeof out would be 512 here and would let
// the formatter write past the 256 units.
std::u16string formatW(const char16_t* f, std::vector<TextWideValue> v)
{
    char16_t out[256];
    TEXTwideFormat(out, 256, f, v.data(), int(v.size()));
    return out;
}

// The first member is 1 for a number and the third is 1 for a text. The formatter checks this form
// against the conversion, which is what the mismatch case relies on.
SCRformatValue num(int32_t n) { return SCRformatValue{1, n, 0, "", 0}; }
SCRformatValue str(const char* s) { return SCRformatValue{0, 0, 1, s, std::strlen(s)}; }

class Printf : public ::testing::Test {
protected:
    // Surface 5 is the default destination of plain(). At 100 x 60 it holds the full 64 x 32
    // canvas placed at (3, 4), so the edges seen in the tests come from the text's box and not
    // from clipping.
    void SetUp() override
    {
        SCRreset();
        TEXTreset();
        CELLstartup();
        runs.clear();
        TESTbackend().debugCapture = captureRun;
        ASSERT_EQ(DXGLcreateSurf(5, 100, 60, 0), 1);
    }
    // The hook goes first so that nothing printed during the cleanup reaches the list. Surface 0
    // is freed as well because one test occupies that slot itself.
    void TearDown() override
    {
        TESTbackend().debugCapture = nullptr;
        DXGLfreeSurf(5);
        DXGLfreeSurf(0);
        TEXTreset();
        SCRreset();
    }
    // The pitch is in bytes, so the row is found on the byte pointer before the cast to 32-bit
    // pixels. There is no range check: x and y must lie inside the surface.
    static uint32_t pixel(int id, int x, int y)
    {
        const SurfRec* r = DXGLgetSurf(id);
        return reinterpret_cast<const uint32_t*>(r->pixels + int64_t(y) * r->pitch)[x];
    }
};

TEST(PrintfFormat, ShiftJisAndWideFormsFollowOneTable)
{
    struct Case {
        const char* a;
        const char16_t* w;
        int32_t n1, n2;
        const char* wantA;
        const char16_t* wantW;
    };
    const Case cases[] = {
        {"%d", u"%d", 42, 0, "42", u"42"},
        {"%05d", u"%05d", 42, 0, "00042", u"00042"},
        {"%-4d|", u"%-4d|", 42, 0, "42  |", u"42  |"},
        {"%#x %X", u"%#x %X", 255, 171, "0xff AB", u"0xff AB"},
        {"100%% %d", u"100%% %d", 7, 0, "100% 7", u"100%% 7"},  // the wide form keeps both signs
        {"%f|%d", u"%f|%d", 5, 6, "5", u"5"},  // %f goes whole and takes no value
        {"%c%c", u"%c%c", 65, 0x3042, "AB", u"A\u3042"},  // A form: the low byte of 0x3042 is 'B'
        {"%d %d", u"%d %d", 1, 0, "1 0", u"1 0"},
        {"%u", u"%u", -1, 0, "4294967295", u"4294967295"},
    };
    // Both values are passed each time, also to formats with one conversion, so the table shows as
    // well that surplus values are ignored.
    for (const Case& c : cases) {
        EXPECT_EQ(formatA(c.a, {num(c.n1), num(c.n2)}), c.wantA) << c.a;
        EXPECT_EQ(formatW(c.w, {{c.n1, nullptr}, {c.n2, nullptr}}), std::u16string(c.wantW)) << c.a;
    }
    // Texts, and a conversion with no value left prints nothing.
    EXPECT_EQ(formatA("[%s|%-4s|%.1s]", {str("ab"), str("c"), str("xyz")}), "[ab|c   |x]");
    EXPECT_EQ(formatW(u"[%s|%-4s|%.1s]", {{0, u"ab"}, {0, u"c"}, {0, u"xyz"}}), u"[ab|c   |x]");
    // The '-' vanishes along with the %d before it: plain text that follows a conversion is
    // printed only if that conversion is. The result is therefore "a" and not "a-".
    EXPECT_EQ(formatA("a%d-%s", {}), "a");
    EXPECT_EQ(formatW(u"a%d-%s", {}), u"a");
    EXPECT_EQ(formatA("%d|%s", {str("x"), num(3)}), "") << "a value of the wrong form is used up";
}

TEST(PrintfFormat, OutputStaysInItsBuffer)
{
    char small[8];
    // The return value is the length without the terminator. Right-aligning 1 in 40 columns starts
    // with 39 spaces, of which 7 fit in 8 bytes. The temporary vector lives until the end of the
    // whole expression, so its data() stays valid during the call.
    EXPECT_EQ(SCRformat(small, sizeof small, "%40d", std::vector<SCRformatValue>{num(1)}.data(), 1), 7u);
    EXPECT_EQ(std::string(small), "       ");
    char16_t wide[8];
    const TextWideValue v{1, nullptr};
    // Three letters leave room for four of the 299 padding spaces, then the terminator takes the
    // last unit: 3 + 4 = 7.
    EXPECT_EQ(TEXTwideFormat(wide, 8, u"abc%300d", &v, 1), 7u);
    EXPECT_EQ(std::u16string(wide), u"abc    ");
    char16_t one[300];
    // A single conversion has its own limit below 256 units, whatever the width asks for and
    // although this buffer could take 299.
    EXPECT_LT(TEXTwideFormatOne(one, 300, u"%999d", 5, 1), 256u);
}

// The printer works in surface slot 0 and swaps several globals while it draws. Each of them gets
// a recognisable value first, is seen to differ inside the drawer, and must be back after the
// call.
TEST_F(Printf, BorrowedStateIsGivenBack)
{
    ASSERT_EQ(DXGLcreateSurf(0, 8, 8, 0), 1);
    SurfRec* surf0 = SurfTable[0];
    // Surface 0 is listed for saves: the borrowed canvas must not touch its entry.
    SurfSaveList.ids[0] = 1;
    SurfSaveList.layerCount[0] = 1;
    const SurfSaveListRec list = SurfSaveList;
    curMsgWinId = 7;
    CellRec* cell = CELLalloc(7);
    ASSERT_NE(cell, nullptr);
    // A marker in the record: comparing the pointer alone would miss a cell that was cleared or
    // overwritten in place.
    cell->taskPc = 123;
    curMsgWin = &MsgWinTable[3];
    // The two bases differ so that the run shows which one was used: the drawer must see 9, and 6
    // must be back afterwards.
    textSizeBase = 6;
    textSizeBasePending = 9;
    for (int32_t handshake : {0, 2}) {
        for (int smooth : {0, 1}) {
            runs.clear();
            // 5 is neither of the values the printer sets (0 with smoothing, 1 without), so a
            // restore to a fixed value would be noticed.
            smoothOffFlag = 5;
            LoaderHandshake.store(handshake);
            TextPrintRec p = plain();
            p.smooth = smooth;
            ASSERT_EQ(TEXTprintCellA(&p, "x", nullptr, 0), 1);
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_NE(runs[0].surf0, surf0);
            EXPECT_NE(runs[0].win, &MsgWinTable[3]);
            EXPECT_EQ(runs[0].smoothOff, smooth ? 0 : 1);
            EXPECT_EQ(runs[0].sizeBase, 9);
            EXPECT_EQ(SurfTable[0], surf0);
            EXPECT_EQ(CellTable[7], cell);
            EXPECT_EQ(cell->taskPc, 123u);
            EXPECT_EQ(curMsgWin, &MsgWinTable[3]);
            EXPECT_EQ(smoothOffFlag, 5);
            EXPECT_EQ(textSizeBase, 6);
            EXPECT_EQ(LoaderHandshake.load(), handshake) << "a pause that was not ours stays";
            EXPECT_EQ(std::memcmp(&list, &SurfSaveList, sizeof list), 0);
        }
    }
    // Done before TearDown frees surface 0, so that the hand-made list entry is gone by then. A
    // failed ASSERT above skips these lines.
    LoaderHandshake.store(0);
    SurfSaveList = SurfSaveListRec{};
}

TEST_F(Printf, NegativeStylesComeFromThePendingBaseAndTheTable)
{
    textSizeBase = 0;
    textSizeBasePending = 9;
    struct Case {
        int32_t size, advance, lineHeight;
        int32_t wantSize, wantAdvance, wantLineHeight;
    };
    // A negative advance or line height is looked up in the row of the resolved size, not of the
    // number passed in, and -5 or -2 works just like -1. Values of 0 or more are kept, each
    // independently of the other.
    const Case cases[] = {
        {-1, -1, -1, 9, TextSizeTable[9].width, TextSizeTable[9].height},
        {-3, -1, -1, 12, TextSizeTable[12].width, TextSizeTable[12].height},
        {-3, 30, 40, 12, 30, 40},
        {4, -5, -2, 4, TextSizeTable[4].width, TextSizeTable[4].height},
    };
    for (const Case& c : cases) {
        runs.clear();
        TextPrintRec p = plain();
        p.size = c.size;
        p.advance = c.advance;
        p.lineHeight = c.lineHeight;
        p.smooth = 1;
        ASSERT_EQ(TEXTprintCellA(&p, "a\r\nb", nullptr, 0), 1);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].size, c.wantSize) << c.size;
        // One column is half the advance rounded up, and only then doubled for scale 2: an advance
        // of 30 gives 15 * 2 = 30, one of 25 would give 13 * 2 = 26.
        EXPECT_EQ(runs[0].step, ((c.wantAdvance + 1) / 2) * 2) << c.size;
        // With a line height of 40 the second run sits at y 80, below even a doubled 32-pixel
        // canvas. It is still handed to the drawer, so leaving out rows is not the printer's job.
        EXPECT_EQ(runs[1].y, c.wantLineHeight * 2) << c.size;
        EXPECT_EQ(textSizeBase, 0);
    }
}

TEST_F(Printf, LinesBreakAtCrAndLfAndPairsCountOnce)
{
    struct Case {
        const char* text;
        std::vector<int> lineOfRun;  // line index of each run drawn
    };
    // A break joins with the next character only if that is the other one of CR and LF. "\r\r" is
    // two breaks, and an empty line draws no run but still moves the next one down.
    const Case cases[] = {
        {"a\r\nb", {0, 1}},
        {"a\n\rb", {0, 1}},
        {"a\r\rb", {0, 2}},
        {"a\n\n\nb", {0, 3}},
        {"\x82\xa0" "b\rc", {0, 1}},
    };
    for (const Case& c : cases) {
        runs.clear();
        TextPrintRec p = plain();
        p.smooth = 1;
        p.tx = 2;
        ASSERT_EQ(TEXTprintCellA(&p, c.text, nullptr, 0), 1);
        ASSERT_EQ(runs.size(), c.lineOfRun.size()) << c.text;
        for (size_t i = 0; i < runs.size(); i++) {
            EXPECT_EQ(runs[i].y, c.lineOfRun[i] * 12 * 2) << c.text;
            // The start column returns to tx on each line, here 2 doubled to 4.
            EXPECT_EQ(runs[i].x, 2 * 2) << c.text;
        }
    }
    // The wide form: a surrogate pair is one unit of two columns.
    runs.clear();
    TextPrintRec p = plain();
    ASSERT_EQ(TEXTprintCellW(&p, u"\U0001F600a\r\nb", nullptr, 0), 1);
    ASSERT_EQ(runs.size(), 2u);
    // The pair takes the full advance of 10 and the 'a' takes half. Counting each surrogate as a
    // two-column unit would give 25.
    EXPECT_EQ(runs[0].step, 10 + 5);
    EXPECT_EQ(runs[1].y, 12);
}

TEST_F(Printf, OutputTakesTheWholeBoxOfTheText)
{
    std::memset(DXGLgetSurf(5)->pixels, 0, size_t(DXGLgetSurf(5)->byteSize));
    // Seeded with 50 throughout to show that the message extent is widened and not replaced: its
    // minimum drops to 0, while its maximum stays at 50 because the text ends at 24.
    msgTextExtent = TextExtentRec{50, 50, 50, 50, 50, 50, 50, 50};
    TextPrintRec p = plain();
    // Steps of 5 pixels: a first line of 20, a last line of 10.
    ASSERT_EQ(TEXTprintCellA(&p, "abcd\r\nab", nullptr, 0), 1);
    const TextExtentRec& e = pageTextExtent;
    EXPECT_EQ((std::vector<int32_t>{e.minX, e.minY, e.maxX, e.maxY}), (std::vector<int32_t>{0, 0, 20, 24}));
    EXPECT_EQ((std::vector<int32_t>{e.firstX, e.firstY, e.lastX, e.lastY}), (std::vector<int32_t>{0, 0, 10, 24}));
    EXPECT_EQ(msgTextExtent.minX, 0);
    EXPECT_EQ(msgTextExtent.maxY, 50);
    // The canvas is copied as drawn (its fill included) to (3, 4), the box
    // being 20 x 24: the first line is not cut at the last line's end.
    const uint32_t key = uint32_t(TEXT_PRINT_KEY);
    EXPECT_EQ(pixel(5, 3, 4), key);
    EXPECT_EQ(pixel(5, 3 + 19, 4 + 2), key);
    EXPECT_EQ(pixel(5, 3 + 19, 4 + 23), key);
    EXPECT_EQ(pixel(5, 3 + 20, 4), 0u);
    EXPECT_EQ(pixel(5, 3, 4 + 24), 0u);
    EXPECT_EQ(pixel(5, 2, 4), 0u);
}

TEST_F(Printf, NothingDrawnLeavesTheDestinationAndNoCanvasIsRefused)
{
    std::memset(DXGLgetSurf(5)->pixels, 0, size_t(DXGLgetSurf(5)->byteSize));
    TextPrintRec p = plain();
    // With no value for %d the conversion and the break after it both disappear. Printing nothing
    // still counts as success, and no canvas fill is copied.
    ASSERT_EQ(TEXTprintCellA(&p, "%d\r\n", nullptr, 0), 1);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(pixel(5, 3, 4), 0u);
    // Scale 2 needs twice the side, so a width equal to SURF_MAX_SIDE is already too large, and
    // twice INT32_MAX does not fit in 32 bits. Refusal must also leave slot 0 empty, as it was
    // before.
    for (auto wh : {std::pair{0, 10}, std::pair{10, -1}, std::pair{int(SURF_MAX_SIDE), 1}, std::pair{INT32_MAX, 1}}) {
        p = plain();
        p.w = wh.first;
        p.h = wh.second;
        p.smooth = 1;
        EXPECT_EQ(TEXTprintCellA(&p, "x", nullptr, 0), 0);
        EXPECT_EQ(SurfTable[0], nullptr);
    }
}

class PrintfScript : public LangTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, because the script machine has to
        // exist around the text state and the hook.
        LangTest::SetUp();
        TEXTreset();
        runs.clear();
        TESTbackend().debugCapture = captureRun;
    }
    void TearDown() override
    {
        TESTbackend().debugCapture = nullptr;
        DXGLfreeSurf(5);
        TEXTreset();
        LangTest::TearDown();
    }
};

TEST_F(PrintfScript, SPrintfFormatsItsOperandsForTheRunDrawer)
{
    ASSERT_EQ(DXGLcreateSurf(5, 100, 60, 0), 1);
    const char* xyz = "xyz";
    // Copies the terminator too, four bytes in all. Register 10 then holds the index 300, so "@10"
    // gives %s the place of the text rather than the text itself.
    std::memcpy(&RegisterFile[300], xyz, 4);
    RegisterFile[10] = 300;
    // %f takes no operand and removes the bar behind it, so 255 and 65 come out joined as "ffA".
    // The second call has a line break and yields two runs, three in total.
    start("SPrintf(5, 64, 32, 0, 0, 0, 10, 12, 1, -1, -1, 0, -1, \"v=%05d %s|%s|%x%f|%c\", 42, \"ab\", @10, 255, 65)\n"
          "SPrintf(5, 64, 32, 0, 0, 0, 10, 12, 1, -1, -1, 0, -1, \"1\\n2\")\n");
    EXPECT_EQ(runFrames(2), 0);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "v=00042 ab|xyz|ffA");
    EXPECT_EQ(runs[0].canvas, 0);
    EXPECT_EQ(runs[0].scale, 2);
    EXPECT_EQ(runs[1].text, "1");
    EXPECT_EQ(runs[2].text, "2");
    EXPECT_EQ(runs[2].y, 24);
}

}  // namespace
