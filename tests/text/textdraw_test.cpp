// Text drawing into a window's canvas: units and steps, outline copies,
// backgrounds, special glyphs, escapes, clipping, name plates and the run
// the formatted-text printer hands over. The rasteriser's stub draws every
// unit as the outline of its cell, so positions show in the pixels.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "base/ime.h"
#include "base/reset.h"
#include "base/surface.h"
#include "game/charname.h"
#include "game/reset.h"
#include "lib/testlib.h"
#include "plat/codepage.h"
#include "plat/font.h"
#include "plat/reset.h"
#include "script/cell.h"
#include "script/vm.h"
#include "text/font.h"
#include "text/msgwin.h"
#include "text/reset.h"
#include "text/textdraw.h"
#include "text/textrun.h"

namespace {

// The colours differ from one another and are matched exactly, so a search for one of them finds
// only what was drawn with it.
constexpr uint32_t BG = 0xFF101010u, INK = 0xFFFFFFFFu, OUT = 0xFF0000FFu, BACK = 0xFF808080u;
constexpr int CANVAS = 20, CELL = 10, W = 200, H = 80;

struct Box {
    int x1, y1, x2, y2;  // x2, y2 past the last pixel; all 0 when no pixel
    int count;
};

// Gives each test a window at pen (10, 30) whose cell draws into surface CANVAS. With the stub
// font a one-column unit is a box of 8 x 16 and a two-column unit one of 16 x 16, which makes the
// expected pixels plain arithmetic.
class TextDraw : public ::testing::Test {
protected:
    MsgWinRec* win = nullptr;
    void SetUp() override
    {
        // Has to be set before the faces are enumerated and the fonts created, otherwise these
        // would come from installed fonts and the box sizes would no longer hold.
        TESTbackend().fontStub = 1;
        SCRreset();
        TEXTreset();
        GAMEreset();
        CELLstartup();
        FONTdeleteAll();
        ASSERT_GT(PLATfontEnumFaces(), 0);
        fonts(16, 8);
        TextFontMap[0] = {0, 0};
        // The window's colour fields are indexes into this set: 1 is INK, 2 is OUT and 3 is BACK.
        // A field of -1 selects no colour.
        TextColourSets[0][1] = INK;
        TextColourSets[0][2] = OUT;
        TextColourSets[0][3] = BACK;
        ASSERT_EQ(DXGLcreateSurf(CANVAS, W, H, 0), 1);
        DXGLfillRect(CANVAS, nullptr, BG);
        CellRec* c = CELLalloc(CELL);
        ASSERT_NE(c, nullptr);
        c->srcSurf = CANVAS;
        // Also the colour a canvas is filled with when it has to be made from a record without
        // pixels.
        c->colourKey = BG;
        win = &MsgWinTable[0];
        win->id = CELL;
        win->size = 0;
        win->advance = 16;
        win->lineHeight = 20;
        win->colour = 1;
        win->backColour = -1;
        win->outlineColour = 2;
        // No outline copies until a test picks a range; a first index of -1 draws none whatever
        // the last one is.
        win->outlineFirst = win->outlineLast = -1;
        win->rubyColour = 1;
        win->rubyBackColour = -1;
        win->penX = 10;
        win->penY = 30;
        curMsgWin = win;
        curMsgWinId = CELL;
        const int32_t px = 1000, py = 1000;
        // An empty box turned inside out: minima at 1000 and maxima at -1000, so the first text
        // drawn replaces each edge.
        msgTextExtent = pageTextExtent = TextExtentRec{px, py, -px, -py, px, py, -px, -py};
        TEXTcharNameHook = GAMEcharName;
    }
    // The name hook is dropped before the tables it reads are reset. CANVAS + 1 is freed here too,
    // since several tests create it as a second surface.
    void TearDown() override
    {
        TEXTcharNameHook = nullptr;
        DXGLfreeSurf(CANVAS);
        DXGLfreeSurf(CANVAS + 1);
        CELLshutdown();
        TEXTreset();
        GAMEreset();
        SCRreset();
        BASEreset();
        TESTbackend().fontStub = 0;
        PLATfontReset();
    }
    // Normal and double fonts of slot 0, size number 0 on the first face.
    static void fonts(int h, int w)
    {
        FontTable[0][0].normal = PLATfontCreate(0, h, w, 400, 0, 0);
        FontTable[0][0].dbl = PLATfontCreate(0, 2 * h, 2 * w, 400, 0, 0);
        ASSERT_NE(FontTable[0][0].normal, 0);
        ASSERT_NE(FontTable[0][0].dbl, 0);
    }
    static uint32_t pixel(int id, int x, int y)
    {
        const SurfRec* r = DXGLgetSurf(id);
        return reinterpret_cast<const uint32_t*>(r->pixels + int64_t(y) * r->pitch)[x];
    }
    // Bounds of the pixels in colour c.
    static Box find(uint32_t c, int id = CANVAS)
    {
        const SurfRec* r = DXGLgetSurf(id);
        // Starts with the corners swapped so that the first match sets both of them.
        Box b{r->width, r->height, 0, 0, 0};
        for (int y = 0; y < r->height; y++)
            for (int x = 0; x < r->width; x++)
                if (pixel(id, x, y) == c) {
                    b = {std::min(b.x1, x), std::min(b.y1, y), std::max(b.x2, x + 1), std::max(b.y2, y + 1),
                        b.count + 1};
                }
        // Without a match the swapped corners must not get out, or a test of x1 alone could take
        // the surface's width for a position.
        return b.count ? b : Box{0, 0, 0, 0, 0};
    }
    // Copies the visible pixels row by row without the padding of the pitch, so that two surfaces
    // of the same size can be compared directly.
    static std::vector<uint32_t> pixels(int id = CANVAS)
    {
        const SurfRec* r = DXGLgetSurf(id);
        std::vector<uint32_t> v;
        for (int y = 0; y < r->height; y++)
            for (int x = 0; x < r->width; x++)
                v.push_back(pixel(id, x, y));
        return v;
    }
    void doubled()
    {
        CELLget(CELL)->effect = 18;
        smoothOffFlag = 0;
        ASSERT_EQ(MSGwinScale(win), 2);
    }
};

// The two extents start out equal, so one saved copy serves to check both.
TEST_F(TextDraw, EmptyRunDrawsAndMovesNothing)
{
    const TextExtentRec before = msgTextExtent;
    const std::vector<uint32_t> canvas = pixels();
    TEXTdraw("");
    TEXTdrawW(u"");
    TEXTdraw(nullptr);
    EXPECT_EQ(win->penX, 10);
    EXPECT_EQ(win->column, 0);
    EXPECT_EQ(std::memcmp(&before, &msgTextExtent, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&before, &pageTextExtent, sizeof before), 0);
    EXPECT_EQ(pixels(), canvas);
}

TEST_F(TextDraw, StepsFollowTheUnitRuleAtScaleOneAndTwo)
{
    struct Case {
        const char* a;
        const char16_t* w;
        int32_t advance, scale, step, columns;
    };
    const Case cases[] = {
        {"A", u"A", 16, 1, 8, 1},
        {"A", u"A", 15, 1, 8, 1},  // (15 + 1) / 2
        {"A", u"A", 15, 2, 16, 1},
        {"\x82\xa0", u"\u3042", 24, 2, 48, 2},  // a double-byte character
        {"\x82\xa0" "A", u"\u3042A", 15, 1, 15 + 8, 3},
        {"\xb1", u"\uff71", 16, 1, 8, 1},  // half-width katakana
        {"\\#", u"\\#", 16, 1, 8, 1},
        {"#z", u"#z", 16, 2, 16, 1},  // no glyph: the byte with a one-column step
        {"\x82", u"\x82", 16, 1, 8, 1},  // a lead byte at the end is one unit
        {"\\", u"#", 16, 1, 8, 1},
    };
    for (const Case& c : cases) {
        for (int wide = 0; wide < 2; wide++) {
            win->penX = 10;
            win->column = 0;
            win->advance = c.advance;
            // An effect of 18 puts the window at scale 2 as long as smoothOffFlag is 0.
            CELLget(CELL)->effect = c.scale == 2 ? 18 : 0;
            if (wide)
                TEXTdrawW(c.w);
            else
                TEXTdraw(c.a);
            EXPECT_EQ(win->penX, 10 + c.step) << c.a << " wide " << wide;
            // Columns are counted without the scale, unlike the pen.
            EXPECT_EQ(win->column, c.columns) << c.a << " wide " << wide;
            EXPECT_EQ(win->penY, 30);
        }
    }
}

TEST_F(TextDraw, MainPassDrawsAtThePenInTheCellsSourceRectangle)
{
    CELLget(CELL)->srcX = 40;
    CELLget(CELL)->srcY = 5;
    TEXTdraw("A\x82\xa0");
    const Box ink = find(INK);
    // The source rectangle's corner is added to the pen: 40 + 10 = 50 across and 5 + 30 = 35 down.
    EXPECT_EQ(ink.x1, 50);
    EXPECT_EQ(ink.y1, 35);
    EXPECT_EQ(ink.x2, 50 + 8 + 16);
    EXPECT_EQ(ink.y2, 35 + 16);
    EXPECT_EQ(find(BACK).count, 0);
    // Extents in unscaled pixels, the line height below the pen.
    EXPECT_EQ(msgTextExtent.minX, 10);
    EXPECT_EQ(msgTextExtent.maxX, 10 + 24);
    EXPECT_EQ(msgTextExtent.maxY, 30 + 20);
    EXPECT_EQ(pageTextExtent.firstX, 10);
    EXPECT_EQ(pageTextExtent.firstY, 30);
    EXPECT_EQ(pageTextExtent.lastX, 34);
    EXPECT_EQ(pageTextExtent.lastY, 50);
}

TEST_F(TextDraw, OutlineCopiesFollowTheRingsAndThePenComesBackOnce)
{
    // Ring r: 8r entries from (r, r) down the right column, then round.
    for (int r = 1; r <= 4; r++) {
        // The rings before r hold 8 + 16 + ... + 8(r - 1) = 4r(r - 1) entries, so the rings start
        // at 0, 8, 24 and 48 and the table ends at 80. A range of 0 to 23 is therefore exactly the
        // first two rings.
        const int base = 4 * r * (r - 1);
        EXPECT_EQ(OutlineOffsets[base].dx, r);
        EXPECT_EQ(OutlineOffsets[base].dy, r);
        for (int i = 0; i < 8 * r; i++) {
            const OutlineOffsetRec& a = OutlineOffsets[base + i];
            // The larger of the two distances being r keeps an entry on the edge of its square.
            // Together with the next check, the entries walk along that edge one pixel at a time.
            EXPECT_EQ(std::max(std::abs(a.dx), std::abs(a.dy)), r) << base + i;
            if (i) {
                const OutlineOffsetRec& p = OutlineOffsets[base + i - 1];
                EXPECT_EQ(std::abs(a.dx - p.dx) + std::abs(a.dy - p.dy), 1) << base + i;
            }
        }
    }
    const OutlineOffsetRec ring1[8] = {{1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
    // Copy k alone lands at the pen plus entry k times the scale.
    for (int scale = 1; scale <= 2; scale++) {
        for (int k = 0; k < 8; k++) {
            DXGLfillRect(CANVAS, nullptr, BG);
            CELLget(CELL)->effect = scale == 2 ? 18 : 0;
            win->flags = MsgWinFlagOutline;
            win->outlineFirst = win->outlineLast = k;
            win->penX = 20;
            win->column = 0;
            TEXTdraw("\x82\xa0");
            const Box out = find(OUT);
            ASSERT_GT(out.count, 0) << k;
            const int boxW = 16 * scale, boxH = 16 * scale;
            // The main box covers the copy where they overlap; the copy's far corner shows.
            const int cx = ring1[k].dx >= 0 ? out.x2 - boxW : out.x1;
            const int cy = ring1[k].dy >= 0 ? out.y2 - boxH : out.y1;
            EXPECT_EQ(cx, 20 + ring1[k].dx * scale) << k << " x" << scale;
            EXPECT_EQ(cy, 30 + ring1[k].dy * scale) << k << " x" << scale;
            EXPECT_EQ(find(INK).x1, 20);
            // Copy and text are two passes over the same run, but the pen moves for one of them
            // only.
            EXPECT_EQ(win->penX, 20 + 16 * scale);
            EXPECT_EQ(win->column, 2);
        }
    }
    // The whole two-pixel set: every offset of both rings shows around the main box.
    DXGLfillRect(CANVAS, nullptr, BG);
    CELLget(CELL)->effect = 0;
    win->outlineFirst = 0;
    win->outlineLast = 23;
    win->penX = 20;
    TEXTdraw("A");
    const Box out = find(OUT);
    // The outer ring reaches 2 pixels beyond the 8 x 16 box on each side: 18 to 30 across and 28
    // to 48 down.
    EXPECT_EQ(out.x1, 18);
    EXPECT_EQ(out.y1, 28);
    EXPECT_EQ(out.x2, 20 + 8 + 2);
    EXPECT_EQ(out.y2, 30 + 16 + 2);
    EXPECT_EQ(win->penX, 28);
    // A range past the table draws the copies that exist.
    win->outlineLast = 1000;
    TEXTdraw("A");
    EXPECT_EQ(win->penX, 36);
}

TEST_F(TextDraw, BackgroundsAreOpaqueOnlyWithoutTheOutlineFlag)
{
    win->backColour = 3;
    TEXTdraw("\x82\xa0");
    // The stub inks only the edge of a cell, so the middle of the box at (10, 30) shows whether
    // the background was painted.
    EXPECT_EQ(pixel(CANVAS, 18, 38), BACK);  // inside the box
    DXGLfillRect(CANVAS, nullptr, BG);
    // Outline flag with no copies: still transparent.
    win->flags = MsgWinFlagOutline;
    win->outlineFirst = -1;
    win->outlineLast = 7;
    win->penX = 10;
    TEXTdraw("\x82\xa0");
    EXPECT_EQ(find(BACK).count, 0);
    EXPECT_EQ(find(OUT).count, 0);
    EXPECT_EQ(find(INK).x1, 10);
    EXPECT_EQ(win->penX, 10 + 16);
}

TEST_F(TextDraw, SpecialGlyphStepsByItsWidthAndDrawsNoText)
{
    // The last member is the glyph's width in columns, here 3. The map entry connects glyph 5 to
    // size 0.
    GlyphRecTable[5] = GlyphRec{{'h', 0, 0, 0}, 0, 3};
    GlyphMap[5][0][0] = 0;
    for (int scale = 1; scale <= 2; scale++) {
        CELLget(CELL)->effect = scale == 2 ? 18 : 0;
        win->penX = 10;
        win->column = 0;
        win->advance = 15;
        TEXTdraw("#h");
        // The rounding is done once for the whole glyph: (15 * 3 + 1) / 2 = 23, or 46 at scale 2.
        // Three single columns of 8 would give 24.
        EXPECT_EQ(win->penX, 10 + ((15 * 3 + 1) / 2) * scale);
        EXPECT_EQ(win->column, 3);
        EXPECT_EQ(find(INK).count, 0);
        win->penX = 10;
        TEXTdrawW(u"#h");
        EXPECT_EQ(win->penX, 10 + ((15 * 3 + 1) / 2) * scale);
        EXPECT_EQ(find(INK).count, 0);
    }
    // An escaped '#' is text.
    win->penX = 10;
    CELLget(CELL)->effect = 0;
    TEXTdraw("\\#h");
    // The backslash takes no room, and the 'h' after an escaped '#' is an ordinary letter: two
    // columns of 8.
    EXPECT_EQ(win->penX, 10 + 8 + 8);
    EXPECT_EQ(find(INK).x2, 10 + 16);
}

TEST_F(TextDraw, InkStaysInsideTheCanvas)
{
    ASSERT_EQ(DXGLcreateSurf(CANVAS + 1, W, H, 0), 1);
    DXGLfillRect(CANVAS + 1, nullptr, BG);
    // A second surface of the same size that must stay untouched, so that writes outside the
    // canvas have a chance to show.
    const std::vector<uint32_t> other = pixels(CANVAS + 1);
    win->flags = MsgWinFlagOutline;
    win->outlineFirst = 0;
    // The full table of copies and the signs above the units reach furthest from the pen, which
    // makes this the widest spread to clip.
    win->outlineLast = 79;
    win->emphasis[0] = '*';
    win->rubyAdvance = 8;
    win->rubyRaise = 10;
    win->rubySize = 0;
    // Across the right edge, the top left corner and the bottom, then close to both ends of the
    // int range, where adding an offset or a step in 32 bits would wrap round.
    const int32_t pens[][2] = {{W - 5, 30}, {-10, -8}, {5, H - 3}, {INT32_MAX - 4, 0}, {INT32_MIN + 4, 0}};
    for (const auto& p : pens) {
        win->penX = p[0];
        win->penY = p[1];
        TEXTdraw("\x82\xa0\x82\xa0");
    }
    EXPECT_EQ(pixels(CANVAS + 1), other);
    // The hit is the emphasis sign: it starts at 195 + (16 - 8) / 2 = 199, so its left edge is the
    // canvas's last column.
    EXPECT_EQ(pixel(CANVAS, W - 1, 30 + 4), INK);  // the part inside is drawn
    // The 16-pixel box from -10 has its right edge at -10 + 15 = 5, and its rows -8 to 7 include
    // row 0.
    EXPECT_EQ(pixel(CANVAS, 5, 0), INK);  // the right edge of a unit from -10, -8
}

TEST_F(TextDraw, CanvasOfAnotherKindBecomesAMemoryCanvasWithItsPixels)
{
    constexpr uint32_t FILL = 0xFF123456u;
    // Text is drawn only into memory canvases, so the drawer has to convert the other kinds first.
    // That replaces the surface behind the same number, and pointers into the old one must be
    // fetched again.
    for (const uint32_t kind : {uint32_t(SURF_KIND_HEAP), uint32_t(SURF_KIND_WANT_DDRAW)}) {
        SCOPED_TRACE(testing::Message() << std::hex << kind);
        win->penX = 10;
        ASSERT_EQ(DXGLcreateSurf(CANVAS, 60, 40, int(kind)), 1);
        // Makes sure that the surface really starts as another kind; otherwise the checks below
        // would pass without any conversion.
        ASSERT_FALSE(DXGLgetSurf(CANVAS)->flags & SURF_KIND_DIB);
        DXGLfillRect(CANVAS, nullptr, FILL);
        TEXTdraw("A");
        const SurfRec* r = DXGLgetSurf(CANVAS);
        EXPECT_TRUE(r->flags & SURF_KIND_DIB);
        EXPECT_FALSE(r->flags & SURF_KIND_HEAP);
        EXPECT_EQ(r->width, 60);
        EXPECT_EQ(r->height, 40);
        // The fill stays around the text.
        const Box ink = find(INK);
        EXPECT_EQ(ink.x1, 10);
        // Each pixel is either ink or still the fill, so the conversion lost nothing and added no
        // third colour.
        EXPECT_EQ(find(FILL).count, 60 * 40 - ink.count);
    }
    // A record without pixels is made anew in the key colour.
    ASSERT_EQ(DXGLallocSurf(CANVAS), 1);
    DXGLgetSurf(CANVAS)->width = 60;
    DXGLgetSurf(CANVAS)->height = 40;
    win->penX = 10;
    TEXTdraw("A");
    EXPECT_EQ(pixel(CANVAS, 0, 0), BG);
    EXPECT_EQ(find(INK).x1, 10);
    // No cell or no canvas: nothing happens.
    DXGLfreeSurf(CANVAS);
    TEXTdraw("A");
    // Without a target the pen stays where the last successful draw left it, 10 + 8 = 18. The same
    // holds for a window number that has no cell.
    EXPECT_EQ(win->penX, 18);
    curMsgWinId = 999;
    TEXTdraw("A");
    EXPECT_EQ(win->penX, 18);
}

TEST_F(TextDraw, EmphasisSignIsCentredAboveEveryUnit)
{
    win->emphasis[0] = '*';
    win->rubySize = 0;
    win->rubyAdvance = 8;
    win->rubyRaise = 12;
    win->rubyColour = 2;  // tell it from the text
    TEXTdraw("\x82\xa0\x82\xa0");
    // The first sign starts at 10 + 4 = 14 and the second ends at 26 + 4 + 8 = 38. The box covers
    // both, so a sign left out at either end would shrink it.
    const Box sign = find(OUT);
    EXPECT_EQ(sign.x1, 10 + (16 - 8) / 2);
    EXPECT_EQ(sign.x2, 26 + (16 - 8) / 2 + 8);
    EXPECT_EQ(sign.y1, 30 - 12);
    // The extents grow upwards to take in the signs, not just the text at y 30.
    EXPECT_EQ(msgTextExtent.minY, 30 - 12);
}

TEST_F(TextDraw, EscapeTextMarksHashesAndBackslashesButNotTrailBytes)
{
    struct Case {
        const char* in;
        size_t cap;
        const char* want;
    };
    // cap includes the terminator. "ab" and an escaped '#' need 4 bytes plus 1, so with a cap of 4
    // the output stops after "ab"; likewise the two-byte character after 'a' would need a cap of
    // 4. What does not fit is dropped whole.
    const Case cases[] = {
        {"a#b\\c", 64, "a\\#b\\\\c"},
        {"\x83\x5c#", 64, "\x83\x5c\\#"},  // 0x5c as a trail byte
        {"ab#", 4, "ab"},  // the escape is never split
        {"a\x82\xa0", 3, "a"},  // nor a character
        {"", 8, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        // The result is the length written without the terminator, and 0 when there is no output
        // buffer.
        EXPECT_EQ(IMEescapeTextA(out, c.cap, c.in), std::strlen(c.want));
        EXPECT_STREQ(out, c.want) << c.in;
    }
    EXPECT_EQ(IMEescapeTextA(nullptr, 8, "a"), 0u);
}

// Adds character 7 with a one-character name, a four-character reading above it, and a second name
// that starts with '#', which would select a glyph if it were passed on as it is.
class NamePlate : public TextDraw {
protected:
    void SetUp() override
    {
        TextDraw::SetUp();
        *MSGfaceField(win, 0, 26) = 16;
        *MSGfaceField(win, 0, 27) = 16;
        *MSGfaceField(win, 0, 28) = 16;  // name advance
        *MSGfaceField(win, 0, 29) = 20;
        win->rubySize = 0;
        win->rubyAdvance = 16;
        std::strcpy(CharNameTable[7].names[0].name, "\x82\xa0");
        std::strcpy(CharNameTable[7].names[0].reading, "\x82\xa0\x82\xa0\x82\xa0\x82\xa0");
        std::strcpy(CharNameTable[7].names[1].name, "#a");
    }
};

TEST_F(NamePlate, ShortNameIsCentredUnderItsReading)
{
    const MsgWinRec before = *win;
    // The offsets 4 and 20 are added to the pen (10, 30), which puts the name's area at (14, 50).
    TEXTdrawName(1002, 1, 7, 0, 4, 20, 0, 1, 2, 0, 0, 0);
    // Reading: four characters at the ruby advance, a size's height above the name.
    const int32_t top = 30 + 20 - MSGsizeEntry(0)->height;
    const int readingWidth = 4 * 16;
    Box ink = find(INK);
    EXPECT_EQ(ink.x1, 14);
    EXPECT_EQ(ink.y1, top);
    EXPECT_EQ(ink.x2, 14 + readingWidth);
    // The name: one character, offset by (Wr - advance) / 2.
    int nameLeft = W;
    // Row 62 crosses only the name, so its left edge can be told from the wider reading in the
    // same colour: 14 + (64 - 16) / 2 = 38.
    for (int x = 0; x < W; x++)
        if (pixel(CANVAS, x, 62) == INK)  // below the reading
            nameLeft = std::min(nameLeft, x);
    EXPECT_EQ(nameLeft, 14 + (readingWidth - 16) / 2);
    // Everything but the canvas comes back.
    EXPECT_EQ(std::memcmp(&before, win, sizeof before), 0);
    EXPECT_EQ(CELLget(CELL)->changed, 1);
}

TEST_F(NamePlate, TwoSingleByteLettersAreCentredAsAPairUnderTheirReading)
{
    std::strcpy(CharNameTable[7].names[0].name, "ab");
    TEXTdrawName(1002, 0, 7, 0, 4, 20, 0, 1, 2, 0, 0, 0);
    // Two half-width letters, 16 wide together, centred under the 64 of
    // the reading: "a" from 14 + 24, "b" a half advance after it.
    int left = W, right = -1;
    // Starts below the name's top at 50 so that ink further up cannot widen the bounds.
    for (int y = 52; y < H; y++)
        for (int x = 0; x < W; x++)
            if (pixel(CANVAS, x, y) == INK)
                left = std::min(left, x), right = std::max(right, x);
    EXPECT_GE(left, 14 + 24);
    // One letter alone would end at pixel 45, so ink at 46 or beyond means that the second was
    // placed beside it.
    EXPECT_GE(right, 14 + 24 + 8) << "the second letter drawn over the first";
    EXPECT_LT(right, 14 + 24 + 16);
}

TEST_F(NamePlate, PenModeAndOffsetsDecideThePen)
{
    struct Case {
        int32_t nameNumber, character, penMode, dx, dy;
        int32_t penX, penY;
        bool ink;
    };
    // Pen mode 0 gives the pen back, mode 1 leaves it behind the name and adds dx and dy. If there
    // is nothing to draw, only dx and dy apply. Two numbers share one entry: 2 reaches the second
    // name, 4 an empty one, and 8 lies past the last.
    const Case cases[] = {
        {0, 7, 0, 0, 0, 10, 30, true},
        // One character spread over its four-character reading: offset 24, step 0.
        {0, 7, 1, 0, 0, 10 + 4 + 24, 30 + 20, true},
        {0, 7, 1, 3, -2, 10 + 4 + 24 + 3, 30 + 20 - 2, true},
        {4, 7, 1, 3, 5, 13, 35, false},  // empty entry: only the pen moves
        {8, 7, 1, 0, 0, 10, 30, false},  // past the four pairs
        {-1, 7, 1, 0, 0, 10, 30, false},
        {0, 200, 1, 1, 1, 11, 31, false},  // past the characters
        {2, 7, 1, 0, 0, 10 + 4 + 16, 30 + 20, false},  // "#a" escaped: two units of text
    };
    for (const Case& c : cases) {
        DXGLfillRect(CANVAS, nullptr, BG);
        // Mode 1 leaves the pen moved, so each case needs it set again.
        win->penX = 10;
        win->penY = 30;
        TEXTdrawName(1002, c.nameNumber, c.character, 0, 4, 20, 0, 1, 2, c.penMode, c.dx, c.dy);
        EXPECT_EQ(win->penX, c.penX) << c.nameNumber << " " << c.character;
        EXPECT_EQ(win->penY, c.penY) << c.nameNumber << " " << c.character;
        if (c.ink || c.nameNumber == 2)
            EXPECT_GT(find(INK).count, 0) << c.nameNumber;
        else
            EXPECT_EQ(find(INK).count, 0) << c.nameNumber;
    }
}

TEST_F(NamePlate, FaceBlockModeTakesThePlateFieldsAndTheCharactersColours)
{
    *MSGfaceField(win, 1, 20) = 30;
    *MSGfaceField(win, 1, 21) = 40;
    *MSGfaceField(win, 1, 22) = 48;  // plate width
    *MSGfaceField(win, 1, 24) = -1;
    *MSGfaceField(win, 1, 25) = 0;
    *MSGfaceField(win, 1, 26) = 16;
    *MSGfaceField(win, 1, 27) = 16;
    *MSGfaceField(win, 1, 28) = 16;
    *MSGfaceField(win, 1, 29) = 20;
    *MSGfaceField(win, 1, 30) = int32_t(0x00FF);  // outline colour -1, copies 0..0
    // These indexes win over the two colours of 1 passed in the call, so the name appears in OUT
    // and its outline in BACK, and no INK may show.
    CharNameTable[7].nameColour = 2;
    CharNameTable[7].nameOutlineColour = 3;
    win->flags = MsgWinFlagOutline;
    TEXTdrawName(1001, 0, 7, NAME_FACE_BLOCK | NAME_FACE_SIDE | NAME_CENTRE, 0, 0, 0, 1, 1, 0, 0, 0);
    // Spread over the reading, (64 - 16) / 2, and centred in the plate, (48 - 16) / 2.
    const Box name = find(OUT);
    // The plate's own position 30 replaces the pen, then both offsets are added: 30 + 24 + 16 =
    // 70.
    EXPECT_EQ(name.x1, 30 + 24 + 16);
    EXPECT_EQ(name.y1, 40);
    EXPECT_GT(find(BACK).count, 0);  // the outline copy in the character's outline colour
    EXPECT_EQ(find(INK).count, 0);
}

TEST_F(TextDraw, FormattedRunDrawsIntoItsCanvasAndCountsGlyphWidths)
{
    GlyphRecTable[5] = GlyphRec{{'h', 0, 0, 0}, 0, 4};
    GlyphMap[5][0][0] = 0;
    MsgWinRec style = *win;
    const char text[] = "A#hA";
    // The run carries its own canvas, position, scale and style, so neither the current window nor
    // its cell is asked. The count of 4 is in bytes here and in char16_t units for the wide form.
    const TextRunRec run{CANVAS, 5, 6, 1, &style, text, nullptr, 4, };
    int32_t step = 3 * 8;  // the printer counts '#' as one column
    EXPECT_EQ(TEXTdrawRun(&run, &step), 1);
    // The step goes in as the printer's estimate of 24 and comes back as the true width: the
    // glyph's four columns take (16 * 4 + 1) / 2 = 32 between two letters of 8. The printer needs
    // this to place what follows.
    EXPECT_EQ(step, 8 + 32 + 8);
    const Box ink = find(INK);
    EXPECT_EQ(ink.x1, 5);
    EXPECT_EQ(ink.y1, 6);
    EXPECT_EQ(ink.x2, 5 + 48);
    EXPECT_EQ(win->penX, 10);  // the printer moves its own pen
    const char16_t wide[] = u"\u3042";
    const TextRunRec runW{CANVAS, 100, 6, 2, &style, nullptr, wide, 1};
    // Starting from 0 shows that the width is counted anew: one two-column unit at scale 2 is 16 *
    // 2 = 32.
    step = 0;
    EXPECT_EQ(TEXTdrawRun(&runW, &step), 1);
    EXPECT_EQ(step, 32);
    EXPECT_EQ(find(INK).x2, 100 + 32);  // the double font
}

bool ipaInstalled()
{
    // The command runs once per process and its answer is kept. If fc-list is not installed the
    // shell returns a failure as well, and the tests that need the font simply do without it.
    static const int found = std::system("fc-list -q IPAGothic >/dev/null 2>&1") == 0;
    return found;
}

TEST_F(TextDraw, RealFaceDrawsAnEscapedHashAsTheHash)
{
    if (!ipaInstalled())
        GTEST_SKIP() << "fontconfig finds no IPA fonts";
    TESTbackend().fontStub = 0;
    // The fixture's fonts belong to the stub, and face numbers count only for the enumeration they
    // came from. So the old fonts go first, then the faces are listed again and looked up by name.
    FONTdeleteAll();
    ASSERT_GT(PLATfontEnumFaces(), 0);
    const int face = PLATfontFaceFind("IPAGothic");
    ASSERT_GE(face, 0);
    FontTable[0][0].normal = PLATfontCreate(face, 24, 12, 400, 0, 0);
    ASSERT_NE(FontTable[0][0].normal, 0);
    win->advance = 24;
    TEXTdraw("\\#");
    EXPECT_EQ(win->penX, 10 + 12);
    ASSERT_EQ(DXGLcreateSurf(CANVAS + 1, W, H, 0), 1);
    DXGLfillRect(CANVAS + 1, nullptr, BG);
    SurfRec* r = DXGLgetSurf(CANVAS + 1);
    // Points straight into the surface's memory, so the surface must outlive the block and drawing
    // through it changes the surface.
    const PlatPixelBlock block{r->pixels, r->pitch, r->width, r->height};
    ASSERT_EQ(PLATfontDraw(FontTable[0][0].normal, &block, 10, 30, "#", 1, INK, 0, 0), 1);
    // Two blank canvases would also be equal, so some ink has to be there before the comparison
    // means anything.
    EXPECT_GT(find(INK).count, 0);
    EXPECT_EQ(pixels(), pixels(CANVAS + 1));
}


// The outline copies drawn the slow way, one copy of the whole run after
// another, then the text: what the drawer must give however it merges them.
void copyByCopy(int font, int id, int s, int x, int y, const char* text, int32_t advance, int first, int last,
    uint32_t outline, uint32_t ink)
{
    SurfRec* r = DXGLgetSurf(id);
    const PlatPixelBlock b{r->pixels, r->pitch, r->width, r->height};
    auto run = [&](int x0, int y0, uint32_t colour) {
        for (size_t i = 0; text[i];) {
            // A lead byte with nothing behind it counts as one unit, which also keeps the loop
            // from stepping over the terminator.
            const size_t len = CPisLeadByte(static_cast<unsigned char>(text[i])) && text[i + 1] ? 2 : 1;
            PLATfontDraw(font, &b, x0, y0, text + i, len, colour, 0, 0);
            x0 += MSGadvanceStep(advance, int32_t(len), s);
            i += len;
        }
    };
    // Copies go down in table order and the text last, so that where they overlap the later one
    // lies on top. Offsets are in unscaled pixels and grow with the scale like the font.
    for (int k = first; k <= std::min(last, OUTLINE_OFFSET_COUNT - 1); k++)
        run(x + OutlineOffsets[k].dx * s, y + OutlineOffsets[k].dy * s, outline);
    run(x, y, ink);
}

TEST_F(TextDraw, MergedOutlineCopiesGiveTheSamePixelsAsCopyByCopy)
{
    // The first round uses the stub's boxes, the second real glyph shapes, whose pixels overlap in
    // less regular ways. Without the font the test ends after the stub round and still counts as
    // passed.
    for (int real = 0; real < 2; real++) {
        if (real) {
            if (!ipaInstalled())
                break;  // the stub's boxes were checked
            TESTbackend().fontStub = 0;
            FONTdeleteAll();
            ASSERT_GT(PLATfontEnumFaces(), 0);
            const int face = PLATfontFaceFind("IPAGothic");
            ASSERT_GE(face, 0);
            FontTable[0][0].normal = PLATfontCreate(face, 16, 8, 400, 0, 0);
            FontTable[0][0].dbl = PLATfontCreate(face, 32, 16, 400, 0, 0);
            ASSERT_NE(FontTable[0][0].dbl, 0);
        }
        ASSERT_EQ(DXGLcreateSurf(CANVAS + 1, W, H, 0), 1);
        const char* const text = "\x8a\xbf" "g\x82\xa0" "A\x88\x9f";
        // Whole rings, a part of one, a range that starts at the second ring, the full table and a
        // single copy: merging has to hold wherever a range begins or ends.
        struct Range { int first, last; } ranges[] = {{0, 7}, {0, 23}, {3, 5}, {8, 79}, {0, 79}, {6, 6}};
        // The second colour has an alpha byte of 0x80, so the comparison is not limited to opaque
        // outlines.
        const uint32_t outlines[] = {OUT, 0x80FF8000u};
        // The last two sit where some copies leave the drawable range and some do not.
        struct Pen { int x, y; } pens[] = {{12, 20}, {-9, -6}, {150, 60}, {INT32_MAX / 2 - 3, 20}, {20, INT32_MIN / 2 + 3}};
        // The two far pens use half the int range, which leaves the reference drawer room to add
        // offsets and steps without overflow.
        for (int s = 1; s <= 2; s++)
            for (const Range& r : ranges)
                for (uint32_t outline : outlines)
                    for (const Pen& p : pens) {
                        TextColourSets[0][2] = outline;
                        win->flags = MsgWinFlagOutline;
                        win->outlineFirst = r.first;
                        win->outlineLast = r.last;
                        // Both canvases go back to the same ground each time, so a difference
                        // belongs to the case named in the message.
                        DXGLfillRect(CANVAS, nullptr, BG);
                        DXGLfillRect(CANVAS + 1, nullptr, BG);
                        int64_t columns = 0;
                        // Called below the level of the current window, with canvas, scale and pen
                        // given directly, so that both drawers get the same inputs.
                        TEXTdrawUnits(CANVAS, win, s, p.x, p.y, text, nullptr, std::strlen(text), &columns);
                        const int font = s == 2 ? FontTable[0][0].dbl : FontTable[0][0].normal;
                        copyByCopy(font, CANVAS + 1, s, p.x, p.y, text, win->advance, r.first, r.last, outline, INK);
                        ASSERT_EQ(pixels(), pixels(CANVAS + 1)) << (real ? "IPAGothic" : "stub") << " x" << s
                                                                << " copies " << r.first << ".." << r.last << " colour "
                                                                << std::hex << outline << std::dec << " pen " << p.x
                                                                << "," << p.y;
                        // Three two-column characters and two letters make 3 * 2 + 2 = 8, whatever
                        // the number of copies and also when the pen is far outside the canvas.
                        EXPECT_EQ(columns, 8);
                    }
    }
}

}  // namespace
