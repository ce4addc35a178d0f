// The text rasteriser over the machine's fontconfig list (the IPA faces) and
// its stub.
#include <gtest/gtest.h>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "lib/testlib.h"
#include "plat/codepage.h"
#include "plat/font.h"
#include "plat/reset.h"

namespace {

// CP932 bytes of the names and characters the tests use.
const char* const GOTHIC_JA = "IPA\x83\x53\x83\x56\x83\x62\x83\x4e";  // IPA Gothic in kana
const char* const MINCHO_JA = "IPA\x96\xbe\x92\xa9";                   // IPA Mincho in kanji
// Two bytes in CP932, so it is passed with length 2 and takes a full-width cell.
const char* const KAN = "\x8a\xbf";                                    // a kanji with many strokes

bool ipaInstalled()
{
    // The static runs fc-list once per process. The proportional family is required too: without
    // it installed, the check that the face list leaves it out would prove nothing.
    static const int found = std::system("fc-list -q IPAGothic >/dev/null 2>&1") == 0 &&
                             std::system("fc-list -q IPAPGothic >/dev/null 2>&1") == 0;
    return found;
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, and from a helper it would
// not end the test.
#define NEED_IPA()                                        \
    do {                                                  \
        if (!ipaInstalled()) {                            \
            GTEST_SKIP() << "fontconfig finds no IPA fonts"; \
        }                                                 \
    } while (0)

// A 32-bit pixel buffer that tests draw into and compare whole.
struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
    // A view into px with the pitch in bytes. It stays valid only while this Canvas lives and px
    // is not resized.
    PlatPixelBlock block() { return {(uint8_t*)px.data(), w * 4, w, h}; }
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    int count(uint32_t c) const
    {
        int n = 0;
        for (uint32_t p : px) n += p == c;
        return n;
    }
};

class Font : public ::testing::Test {
protected:
    // Fonts and faces are global to the process. The reset frees whatever a test left, which is
    // why many tests never delete their fonts.
    void TearDown() override
    {
        TESTbackend().fontStub = 0;
        PLATreset();
    }
    // Returns 0 both when the face is missing and when creation is refused, so callers check one
    // value. Faces are listed on every call, and fonts made earlier stay usable through that.
    int gothic(int h, int w = 0, int weight = 400, int italic = 0)
    {
        PLATfontEnumFaces();
        int face = PLATfontFaceFind("IPAGothic");
        return face < 0 ? 0 : PLATfontCreate(face, h, w, weight, italic, 0);
    }
};

TEST_F(Font, FaceListKeepsFixedPitchJapaneseFacesOncePerFamilySorted)
{
    NEED_IPA();
    int n = PLATfontEnumFaces();
    ASSERT_EQ(n, PLATfontFaceCount());
    EXPECT_GE(PLATfontFaceFind("IPAGothic"), 0);
    EXPECT_GE(PLATfontFaceFind("IPAMincho"), 0);
    // The IPAP families are proportional, and only fixed-pitch faces are kept.
    EXPECT_EQ(PLATfontFaceFind("IPAPGothic"), -1);
    EXPECT_EQ(PLATfontFaceFind("IPAPMincho"), -1);
    char prev[PLAT_FONT_NAME_BYTES] = "";
    for (int i = 0; i < n; i++) {
        char name[PLAT_FONT_NAME_BYTES];
        ASSERT_EQ(PLATfontFaceName(i, PLAT_FONT_NAME_EN, name, sizeof name), 1);
        EXPECT_FALSE(PLATfontFaceContains(i, "IPAP")) << name;
        if (i > 0) {
            // Strictly less proves two things at once: the order, and that no family is listed
            // twice.
            EXPECT_LT(std::strcmp(prev, name), 0) << "sorted, one per family: " << prev << " then " << name;
        }
        std::strcpy(prev, name);
    }
    // Filled beforehand so the check below shows that a refused request empties the buffer.
    char none[8] = "x";
    EXPECT_EQ(PLATfontFaceName(n, PLAT_FONT_NAME_EN, none, sizeof none), 0);
    EXPECT_STREQ(none, "");
    EXPECT_EQ(PLATfontFaceName(0, 7, none, sizeof none), 0);
}

TEST_F(Font, FaceIsFoundByEitherName)
{
    NEED_IPA();
    PLATfontEnumFaces();
    // The first part occurs only in the Japanese name and the second only in the English one, so
    // the search has to look at both.
    struct Case { const char* en; const char* ja; const char* part; } cases[] = {
        {"IPAGothic", GOTHIC_JA, "\x83\x53\x83\x56\x83\x62\x83\x4e"},
        {"IPAMincho", MINCHO_JA, "Mincho"},
    };
    for (const Case& c : cases) {
        int face = PLATfontFaceFind(c.en);
        ASSERT_GE(face, 0) << c.en;
        EXPECT_EQ(PLATfontFaceFind(c.ja), face) << c.en;
        char name[PLAT_FONT_NAME_BYTES];
        PLATfontFaceName(face, PLAT_FONT_NAME_JA, name, sizeof name);
        EXPECT_STREQ(name, c.ja);
        EXPECT_TRUE(PLATfontFaceContains(face, c.part)) << c.en;
        // A short buffer gets the name cut, never half a character.
        char shortName[6];
        // Six bytes hold "IPA", one two-byte character and the terminator, so the first five bytes
        // of the name are expected.
        PLATfontFaceName(face, PLAT_FONT_NAME_JA, shortName, sizeof shortName);
        EXPECT_EQ(std::string(shortName), std::string(c.ja).substr(0, 5));
    }
    EXPECT_EQ(PLATfontFaceFind(""), -1);
    EXPECT_FALSE(PLATfontFaceContains(0, ""));
}

TEST_F(Font, MetricsFollowTheEmAndTheFaceBox)
{
    NEED_IPA();
    // IPAGothic: 2048 units an em, Windows ascent 1802, descent 401, full width one em.
    struct Case { int h, w, ascent, descent, maxWidth; } cases[] = {
        {10, 0, 8, 1, 10},
        {48, 0, 42, 9, 48},
        {24, 12, 21, 4, 24},  // the width search's end: w gives 2w
        {24, 15, 21, 4, 30},
    };
    for (const Case& c : cases) {
        int font = gothic(c.h, c.w);
        ASSERT_NE(font, 0) << c.h;
        PlatFontMetrics m{};
        ASSERT_EQ(PLATfontMetrics(font, &m), 1);
        // The height is the em as requested, not ascent plus descent: at 48 those are 42 and 9,
        // which make 51.
        EXPECT_EQ(m.height, c.h);
        // Scaled from font units and cut, not rounded: at height 10, 1802 * 10 / 2048 is 8.8 and
        // gives 8, and 401 * 10 / 2048 is 1.96 and gives 1.
        EXPECT_EQ(m.ascent, c.ascent) << c.h;
        EXPECT_EQ(m.descent, c.descent) << c.h;
        // The width asked for is that of a half-width character, so 15 gives 30. Width 0 takes the
        // face's own proportions, one em: 48 at height 48.
        EXPECT_EQ(m.maxWidth, c.maxWidth) << c.h << "x" << c.w;
        EXPECT_EQ(PLATfontAdvance(font, KAN, 2), c.maxWidth);
        EXPECT_EQ(PLATfontAdvance(font, "A", 1), c.maxWidth / 2);
    }
}

TEST_F(Font, KanjiInkLiesInItsCellInEitherColour)
{
    NEED_IPA();
    int font = gothic(48);
    ASSERT_NE(font, 0);
    // The second colour is half transparent. It must still arrive unchanged, as ink is stored and
    // not blended.
    std::vector<uint32_t> colours = {0xFFFF0000u, 0x8000FF7Fu};
    std::vector<std::vector<bool>> masks;
    for (uint32_t colour : colours) {
        // The canvas starts at 0 and neither colour is 0, so any nonzero pixel is ink.
        Canvas c(80, 80);
        PlatPixelBlock b = c.block();
        ASSERT_EQ(PLATfontDraw(font, &b, 10, 12, KAN, 2, colour, 0, 0), 1);
        std::vector<bool> mask(c.px.size());
        int ink = 0;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                uint32_t p = c.at(x, y);
                if (!p) continue;
                ASSERT_EQ(p, colour) << "ink is the colour itself";
                // The cell is 48 by 48 from (10, 12), so x runs from 10 to 57 and y from 12 to 59.
                EXPECT_TRUE(x >= 10 && x < 58 && y >= 12 && y < 60) << x << "," << y;
                mask[size_t(y) * c.w + x] = true;
                ink++;
            }
        // Keeps the test from passing on an empty drawing; the cell has 2304 pixels.
        EXPECT_GT(ink, 200);
        masks.push_back(mask);
    }
    EXPECT_EQ(masks[0], masks[1]);
}

TEST_F(Font, OpaqueFillsTheCellTransparentKeepsIt)
{
    NEED_IPA();
    int font = gothic(24);
    ASSERT_NE(font, 0);
    // Three distinct values, so each pixel tells whether it was inked, filled or left alone.
    const uint32_t under = 0x11223344, ink = 0xFFFFFFFF, back = 0xFF000080;
    Canvas clear(60, 40, under), filled(60, 40, under);
    PlatPixelBlock cb = clear.block(), fb = filled.block();
    // One full-width and one half-width unit, so the filled cell must follow the advance: 24
    // pixels, then 12.
    for (const char* unit : {KAN, "g"}) {
        // The background colour is passed here too and must not show up, since opaque is 0.
        ASSERT_EQ(PLATfontDraw(font, &cb, 5, 6, unit, std::strlen(unit), ink, 0, back), 1);
        ASSERT_EQ(PLATfontDraw(font, &fb, 5, 6, unit, std::strlen(unit), ink, 1, back), 1);
        int adv = PLATfontAdvance(font, unit, std::strlen(unit));
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 60; x++) {
                bool inCell = x >= 5 && x < 5 + adv && y >= 6 && y < 30;
                uint32_t t = clear.at(x, y), o = filled.at(x, y);
                ASSERT_TRUE(t == ink || t == under);
                // The transparent drawing serves as the map of the ink: where it has ink the
                // opaque one must too, and elsewhere the opaque one shows background inside the
                // cell and the old pixel outside.
                if (t == ink) ASSERT_EQ(o, ink) << x << "," << y;
                else ASSERT_EQ(o, inCell ? back : under) << x << "," << y;
            }
        // Without this the next unit would be checked on top of the last one's ink.
        std::fill(clear.px.begin(), clear.px.end(), under);
        std::fill(filled.px.begin(), filled.px.end(), under);
    }
}

TEST_F(Font, DrawingIsClippedToTheBlock)
{
    NEED_IPA();
    int font = gothic(48);
    ASSERT_NE(font, 0);
    // A 40x30 block inside a larger buffer: what lies around it stays put.
    const int bw = 40, bh = 30, ox = 50, oy = 50;
    // Cuts the 48-pixel glyph at corners and at single edges. The last two positions lie wholly
    // outside the block, where the draw must still return 1.
    struct Case { int x, y; } cases[] = {{-20, -20}, {bw - 20, bh - 20}, {-30, 5}, {10, bh - 10}, {-100, -100}, {bw, bh}};
    for (const Case& c : cases) {
        Canvas big(200, 200), ref(200, 200);
        // Starts inside the larger buffer and uses that buffer's pitch, so a write past the
        // block's edge lands in big and is seen there instead of running out of memory.
        PlatPixelBlock inner{(uint8_t*)&big.px[size_t(oy) * big.w + ox], big.w * 4, bw, bh};
        PlatPixelBlock whole = ref.block();
        ASSERT_EQ(PLATfontDraw(font, &inner, c.x, c.y, KAN, 2, 0xFFFFFFFF, 1, 0xFF0000FF), 1);
        // The same draw moved by the block's origin but not cut at its edges. Inside the block
        // both must match, and around it big must still be 0.
        ASSERT_EQ(PLATfontDraw(font, &whole, ox + c.x, oy + c.y, KAN, 2, 0xFFFFFFFF, 1, 0xFF0000FF), 1);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 200; x++) {
                bool inside = x >= ox && x < ox + bw && y >= oy && y < oy + bh;
                ASSERT_EQ(big.at(x, y), inside ? ref.at(x, y) : 0u) << c.x << "," << c.y << " at " << x << "," << y;
            }
    }
}

TEST_F(Font, BoldAndItalicChangeTheInk)
{
    NEED_IPA();
    // Each style is drawn at the same place on a canvas of the same size, so canvases compare
    // pixel by pixel. The colour is 1, which makes count(1) the amount of ink.
    auto draw = [&](int weight, int italic) {
        int font = gothic(32, 0, weight, italic);
        Canvas c(64, 48);
        PlatPixelBlock b = c.block();
        EXPECT_EQ(PLATfontDraw(font, &b, 8, 8, KAN, 2, 1, 0, 0), 1);
        PLATfontDelete(font);
        return c;
    };
    Canvas regular = draw(400, 0), bold = draw(700, 0), italic = draw(400, 1);
    EXPECT_GT(bold.count(1), regular.count(1));
    EXPECT_GT(italic.count(1), 0);
    EXPECT_NE(italic.px, regular.px);
    // Orientation is taken and does nothing.
    PLATfontEnumFaces();
    int face = PLATfontFaceFind("IPAGothic");
    // All else is as for the regular font, so the pixels must be identical despite the 900.
    int turned = PLATfontCreate(face, 32, 0, 400, 0, 900);
    Canvas t(64, 48);
    PlatPixelBlock tb = t.block();
    PLATfontDraw(turned, &tb, 8, 8, KAN, 2, 1, 0, 0);
    EXPECT_EQ(t.px, regular.px);
}

TEST_F(Font, CacheStaysUnderItsCapAndRedrawsEvictedGlyphs)
{
    NEED_IPA();
    // Large glyphs, so that the run below needs more than the cap allows.
    int font = gothic(192);
    ASSERT_NE(font, 0);
    Canvas first(200, 200), again(200, 200);
    PlatPixelBlock fb = first.block(), ab = again.block();
    const char* firstUnit = "\x88\x9f";
    ASSERT_EQ(PLATfontDraw(font, &fb, 0, 0, firstUnit, 2, 1, 0, 0), 1);
    Canvas scratch(200, 200);
    PlatPixelBlock sb = scratch.block();
    uint64_t most = 0;
    int drawn = 0;
    // 17 lead bytes with 188 trail bytes each, 3196 codes. 0x7F is never a trail byte in CP932.
    for (int lead = 0x88; lead <= 0x98; lead++)
        for (int trail = 0x40; trail <= 0xFC; trail++) {
            if (trail == 0x7F) continue;
            char unit[2] = {char(lead), char(trail)};
            // The result is not checked, because the range also holds codes without a character.
            PLATfontDraw(font, &sb, 0, 0, unit, 2, 1, 0, 0);
            drawn++;
            most = std::max(most, PLATfontCacheBytes());
            // Checked after every draw, since a cache that overshot and shrank later would look
            // fine at the end.
            ASSERT_LE(PLATfontCacheBytes(), PLAT_FONT_CACHE_CAP) << drawn;
        }
    // If the peak stayed low, the cap check in the loop would have tested nothing.
    EXPECT_GT(most, PLAT_FONT_CACHE_CAP / 2) << "the run filled the cache";
    EXPECT_LT(PLATfontCacheGlyphs(), drawn) << "glyphs were evicted";
    ASSERT_EQ(PLATfontDraw(font, &ab, 0, 0, firstUnit, 2, 1, 0, 0), 1);
    // The first unit must come out the same however much was drawn in between; an evicted glyph
    // has to be made anew.
    EXPECT_EQ(first.px, again.px);
    PLATfontDelete(font);
    EXPECT_EQ(PLATfontCacheBytes(), 0u) << "a deleted font's glyphs leave the cache";
}

TEST_F(Font, ANumberUsedAgainDrawsItsNewFont)
{
    NEED_IPA();
    int small = gothic(16);
    Canvas a(64, 64), b(64, 64), ref(64, 64);
    PlatPixelBlock ab = a.block(), bb = b.block(), rb = ref.block();
    PLATfontDraw(small, &ab, 0, 0, KAN, 2, 1, 0, 0);
    PLATfontDelete(small);
    int large = gothic(40);
    // The number must be reused for this test to mean anything: a glyph left over from the
    // 16-pixel font would then be found under the 40-pixel one.
    EXPECT_EQ(large, small);
    PLATfontDraw(large, &bb, 0, 0, KAN, 2, 1, 0, 0);
    // With the cache emptied, the next draw has to build the glyph afresh and serves as the
    // reference for b.
    PLATfontCacheClear();
    PLATfontDraw(large, &rb, 0, 0, KAN, 2, 1, 0, 0);
    EXPECT_EQ(b.px, ref.px);
    EXPECT_NE(a.px, b.px);
}

TEST_F(Font, BadRequestsDoNothing)
{
    NEED_IPA();
    int font = gothic(20);
    ASSERT_NE(font, 0);
    int face = PLATfontFaceFind("IPAGothic");
    // Heights of zero, below zero and above the limit, widths below zero and above the limit, then
    // a face index just outside either end of the list.
    struct Create { int face, h, w; } creates[] = {
        {face, 0, 0}, {face, -5, 0}, {face, PLAT_FONT_MAX_SIZE + 1, 0}, {face, 20, -1},
        {face, 20, PLAT_FONT_MAX_SIZE + 1}, {-1, 20, 0}, {PLATfontFaceCount(), 20, 0}};
    for (const Create& c : creates) EXPECT_EQ(PLATfontCreate(c.face, c.h, c.w, 400, 0, 0), 0) << c.face << " " << c.h << " " << c.w;
    Canvas c(32, 32);
    PlatPixelBlock good = c.block();
    // 32 pixels need a pitch of 128 bytes, so 64 would make rows overlap.
    PlatPixelBlock noPixels{nullptr, 128, 32, 32}, narrowPitch{(uint8_t*)c.px.data(), 64, 32, 32},
        empty{(uint8_t*)c.px.data(), 128, 0, 32};
    // Font numbers that are zero, past the maximum or not in use, then unusable blocks, then bad
    // units: empty, null, a lead byte alone, and a lead byte with a trail that cannot follow it.
    struct Draw { int font; const PlatPixelBlock* block; const char* unit; size_t len; } draws[] = {
        {0, &good, "A", 1}, {PLAT_FONT_MAX + 1, &good, "A", 1}, {font + 1, &good, "A", 1},
        {font, nullptr, "A", 1}, {font, &noPixels, "A", 1}, {font, &narrowPitch, "A", 1}, {font, &empty, "A", 1},
        {font, &good, "", 0}, {font, &good, nullptr, 1}, {font, &good, "\x8a", 1}, {font, &good, "\x8a\0", 2},
        {font, &good, "\x81\x20", 2}};
    // Opaque is on with a nonzero background, so even a stray cell fill would show in the count
    // below.
    for (const Draw& d : draws) EXPECT_EQ(PLATfontDraw(d.font, d.block, 0, 0, d.unit, d.len, 1, 1, 2), 0);
    EXPECT_EQ(c.count(0), 32 * 32) << "nothing drawn";
    PlatFontMetrics m;
    EXPECT_EQ(PLATfontMetrics(font + 1, &m), 0);
    EXPECT_EQ(PLATfontDelete(font + 1), 0);
    EXPECT_EQ(PLATfontDelete(font), 1);
    // The number is no longer in use, so a second delete is refused and does no harm.
    EXPECT_EQ(PLATfontDelete(font), 0);
}

TEST_F(Font, ResetFreesFontsAndFaces)
{
    NEED_IPA();
    int font = gothic(20);
    Canvas c(32, 32);
    PlatPixelBlock b = c.block();
    PLATfontDraw(font, &b, 0, 0, KAN, 2, 1, 0, 0);
    EXPECT_GT(PLATfontCacheGlyphs(), 0);
    PLATreset();
    EXPECT_EQ(PLATfontFaceCount(), 0);
    EXPECT_EQ(PLATfontCacheBytes(), 0u);
    PlatFontMetrics m;
    // A number handed out before the reset is dead: callers have to create their fonts again.
    EXPECT_EQ(PLATfontMetrics(font, &m), 0);
    EXPECT_NE(gothic(20), 0) << "usable again after the reset";
}

TEST_F(Font, StubDrawsABoxPerUnit)
{
    // Set before the faces are listed, since that call already answers from the stub. No IPA fonts
    // are needed, so this test runs on any machine.
    TESTbackend().fontStub = 1;
    ASSERT_EQ(PLATfontEnumFaces(), 2);
    char name[PLAT_FONT_NAME_BYTES];
    PLATfontFaceName(0, PLAT_FONT_NAME_EN, name, sizeof name);
    EXPECT_STREQ(name, "Stub Gothic");
    EXPECT_EQ(PLATfontFaceFind("\x83\x58\x83\x5e\x83\x75\x96\xbe\x92\xa9"), 1);
    int font = PLATfontCreate(0, 20, 10, 400, 0, 0);
    ASSERT_NE(font, 0);
    PlatFontMetrics m{};
    PLATfontMetrics(font, &m);
    EXPECT_EQ(m.height, 20);
    EXPECT_EQ(m.ascent, 18);
    // Here ascent and descent add up to the height, unlike with the real face.
    EXPECT_EQ(m.descent, 2);
    EXPECT_EQ(m.maxWidth, 20);
    // A two-byte unit takes twice the font width. 0xB1 is a half-width kana, one byte and a single
    // width.
    struct Case { const char* unit; size_t len; int w; int opaque; } cases[] = {
        {"A", 1, 10, 0}, {KAN, 2, 20, 0}, {"\xb1", 1, 10, 1}, {KAN, 2, 20, 1}};
    for (const Case& k : cases) {
        Canvas c(40, 40, 7);
        PlatPixelBlock b = c.block();
        ASSERT_EQ(PLATfontDraw(font, &b, 3, 4, k.unit, k.len, 1, k.opaque, 2), 1);
        EXPECT_EQ(PLATfontAdvance(font, k.unit, k.len), k.w);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++) {
                bool cell = x >= 3 && x < 3 + k.w && y >= 4 && y < 24;
                // The box is one pixel thick and lies inside the cell: at width 10 its columns are
                // 3 and 12, and its rows are 4 and 23. The inside is filled only when opaque.
                bool edge = cell && (x == 3 || x == 2 + k.w || y == 4 || y == 23);
                ASSERT_EQ(c.at(x, y), edge ? 1u : cell && k.opaque ? 2u : 7u) << k.unit << " " << x << "," << y;
            }
    }
    EXPECT_EQ(PLATfontAdvance(font, "\x8a", 1), 0);
    // Clipped like the real glyphs.
    Canvas c(8, 8);
    PlatPixelBlock b = c.block();
    EXPECT_EQ(PLATfontDraw(font, &b, -5, -5, KAN, 2, 1, 1, 2), 1);
    // The 20 by 20 cell from (-5, -5) reaches to 14, so its inside covers the whole canvas and not
    // one pixel stays 0.
    EXPECT_EQ(c.count(0), 0);
}


// Holds the table lookup against the full converter for all 65535 nonzero codes, so the two cannot
// drift apart.
TEST(CodePage, UnitTableGivesWhatTheConverterGivesForEveryCode)
{
    char16_t w[4];
    for (uint32_t code = 1; code < 0x10000; code++) {
        const uint32_t lead = code >> 8, trail = code & 0xFF;
        // A code below 0x100 is a single byte and goes first in the buffer, with the terminator
        // right behind it.
        char buf[3] = {char(lead ? lead : trail), char(lead ? trail : 0), 0};
        // Only what a unit can be: a byte that leads nothing, or a lead byte and its trail.
        if (lead ? !CPisLeadByte((unsigned char)lead) || trail == 0 : CPisLeadByte((unsigned char)trail)) {
            ASSERT_EQ(CPunitToWide(code), 0) << std::hex << code;
            continue;
        }
        // A code the converter does not turn into exactly one UTF-16 unit must give 0 from the
        // table.
        const char16_t want = CPansiToWide(buf, w, 4) == 1 ? w[0] : 0;
        ASSERT_EQ(CPunitToWide(code), want) << std::hex << code;
    }
    EXPECT_EQ(CPunitToWide(0), 0);
    EXPECT_EQ(CPunitToWide(0x10000), 0);
    // A fixed value, in case the table and the converter were wrong in the same way.
    EXPECT_EQ(CPunitToWide(0x82a0), u'\u3042');
}

// Offsets as (dx, dy) pairs.
const std::vector<int32_t> RING1 = {1, 1, 1, 0, 1, -1, 0, -1, -1, -1, -1, 0, -1, 1, 0, 1};

std::vector<int32_t> scaled(const std::vector<int32_t>& v, int s)
{
    std::vector<int32_t> out;
    for (int32_t o : v) out.push_back(o * s);
    return out;
}

// Every offset up to r in both directions except the centre, (2r + 1)² - 1 pairs: 24 for r = 2 and
// 80 for r = 4.
std::vector<int32_t> square(int r)
{
    std::vector<int32_t> out;
    for (int dy = -r; dy <= r; dy++)
        for (int dx = -r; dx <= r; dx++)
            if (dx || dy) {
                out.push_back(dx);
                out.push_back(dy);
            }
    return out;
}

// The ring draw against its copies drawn one by one, for the real face and the stub.
void expectRingIsItsCopies(int font, const char* what)
{
    struct Set { const char* name; std::vector<int32_t> offsets; };
    // Beyond the plain rings these cover an incomplete one, a copy far from the origin, the same
    // offset twice, and copies so wide apart that they do not touch.
    const Set sets[] = {
        {"ring 1", RING1},
        {"ring 1 doubled", scaled(RING1, 2)},
        {"rings 1 and 2", square(2)},
        {"rings 1 to 4 doubled", scaled(square(4), 2)},
        {"part of ring 1", {1, -1, 0, -1, -1, -1}},
        {"one far copy", {-37, 29}},
        {"repeated", {2, 0, 2, 0, -3, 5}},
        {"wide apart", {-64, 0, 64, 3}},
    };
    const char* const units[] = {KAN, "g", "\x82\xa0", "A", "\x88\x9f"};
    const uint32_t colours[] = {0xFF0000FFu, 0x80FF8000u};
    // On the 140 by 120 canvas, the first keeps the glyph itself inside and the others bring it or
    // its copies to an edge. From x = -70 a narrow ring stays out of sight, while the copy moved
    // by 64 comes partly into view.
    struct Pos { int x, y; } positions[] = {{40, 30}, {-20, -25}, {90, 70}, {-70, 10}, {130, 110}};
    for (const Set& set : sets)
        for (const char* unit : units)
            for (uint32_t colour : colours)
                for (const Pos& p : positions) {
                    // The three start with the same nonzero fill, so a pixel wrongly cleared to 0
                    // shows as well.
                    Canvas first(140, 120, 0xFF101010u), kept(140, 120, 0xFF101010u), copies(140, 120, 0xFF101010u);
                    PlatPixelBlock fb = first.block(), kb = kept.block(), cb = copies.block();
                    const int count = int(set.offsets.size() / 2);
                    const size_t len = std::strlen(unit);
                    // The second draw takes the ring kept with the glyph.
                    ASSERT_EQ(PLATfontDrawRing(font, &fb, p.x, p.y, unit, len, colour, set.offsets.data(), count), 1);
                    ASSERT_EQ(PLATfontDrawRing(font, &kb, p.x, p.y, unit, len, colour, set.offsets.data(), count), 1);
                    // The reference: plain transparent draws, one for each offset. Where copies
                    // overlap the colour is set again, so the half-transparent colour must not
                    // build up in the ring either.
                    for (int k = 0; k < count; k++)
                        PLATfontDraw(font, &cb, p.x + set.offsets[2 * k], p.y + set.offsets[2 * k + 1], unit, len, colour, 0, 0);
                    ASSERT_EQ(first.px, copies.px) << what << ", " << set.name << ", unit " << unit << ", colour " << std::hex
                                                   << colour << std::dec << ", at " << p.x << "," << p.y;
                    ASSERT_EQ(kept.px, copies.px) << what << ", " << set.name << " kept";
                    // Kept rings take up cache space too, so the cap has to hold with them
                    // included.
                    ASSERT_LE(PLATfontCacheBytes(), PLAT_FONT_CACHE_CAP);
                }
}

TEST_F(Font, RingDrawSetsWhatItsCopiesSet)
{
    TESTbackend().fontStub = 1;
    PLATfontEnumFaces();
    const int stub = PLATfontCreate(0, 20, 10, 400, 0, 0);
    ASSERT_NE(stub, 0);
    // The stub goes first because it needs no installed fonts; a skip further down still leaves
    // this half tested.
    expectRingIsItsCopies(stub, "stub");
    // Turned off before gothic() lists the faces again, so that it finds the real ones.
    TESTbackend().fontStub = 0;
    if (!ipaInstalled()) GTEST_SKIP() << "fontconfig finds no IPA fonts";
    for (int h : {13, 48}) {
        const int font = gothic(h);
        ASSERT_NE(font, 0);
        expectRingIsItsCopies(font, h == 13 ? "13 px" : "48 px");
        // Bold and italic glyphs go through the same masks.
        const int heavy = gothic(h, 0, 700, 1);
        ASSERT_NE(heavy, 0);
        expectRingIsItsCopies(heavy, "bold italic");
        PLATfontDelete(heavy);
    }
    // Frees the stub font and the regular ones, which were not deleted in the loop.
    PLATfontDeleteAll();
    EXPECT_EQ(PLATfontCacheBytes(), 0u) << "the kept rings leave with their fonts";
}

TEST_F(Font, RingDrawRefusesTooManyOrTooFarOffsets)
{
    TESTbackend().fontStub = 1;
    PLATfontEnumFaces();
    const int font = PLATfontCreate(0, 20, 10, 400, 0, 0);
    ASSERT_NE(font, 0);
    Canvas c(64, 64);
    PlatPixelBlock b = c.block();
    // One pair more than allowed. Each offset is (1, 1), well within reach, so the count alone is
    // at fault.
    std::vector<int32_t> many(2 * (PLAT_FONT_RING_MAX + 1), 1);
    // The first pair is fine and the second one pixel too far, so checking only the first would
    // let it through.
    const int32_t far[] = {1, 1, PLAT_FONT_RING_REACH + 1, 0};
    const int32_t farUp[] = {0, -PLAT_FONT_RING_REACH - 1};
    // Each refused row has a single fault. Those that pass far with count 1 read just its valid
    // first pair, and with count 0 its bad pair is not looked at.
    struct Case { int font; const char* unit; size_t len; const int32_t* offsets; int count; int result; } cases[] = {
        {font, KAN, 2, many.data(), PLAT_FONT_RING_MAX + 1, 0},
        {font, KAN, 2, far, 2, 0},
        {font, KAN, 2, farUp, 1, 0},
        {font, KAN, 2, nullptr, 1, 0},
        {font, KAN, 2, far, -1, 0},
        {font, "\x8a", 1, far, 1, 0},
        {font + 1, KAN, 2, far, 1, 0},
        {font, KAN, 2, far, 0, 1},  // no copies: understood, nothing drawn
    };
    for (const Case& k : cases)
        EXPECT_EQ(PLATfontDrawRing(k.font, &b, 20, 20, k.unit, k.len, 1, k.offsets, k.count), k.result) << k.count;
    EXPECT_EQ(c.count(0), 64 * 64) << "nothing drawn";
    // No block to draw into is refused, even with a good unit and offset.
    EXPECT_EQ(PLATfontDrawRing(font, nullptr, 20, 20, KAN, 2, 1, far, 1), 0);
}

TEST_F(Font, FontsKeepTheirOwnGlyphsOfTheSameUnit)
{
    NEED_IPA();
    // Two sizes drawn in turn share no cache entries; each draws as it does alone.
    const int small = gothic(16), large = gothic(40);
    ASSERT_NE(small, 0);
    ASSERT_NE(large, 0);
    auto draw = [](int font) {
        Canvas c(64, 64);
        PlatPixelBlock b = c.block();
        PLATfontDraw(font, &b, 4, 4, KAN, 2, 1, 0, 0);
        return c.px;
    };
    // The small font is drawn again after the large one, so its second result comes after another
    // font has used the cache for the same unit.
    const std::vector<uint32_t> s1 = draw(small), l1 = draw(large), s2 = draw(small);
    EXPECT_EQ(s1, s2);
    EXPECT_NE(s1, l1);
    // One glyph for each font: the repeated draw added none.
    EXPECT_EQ(PLATfontCacheGlyphs(), 2);
    PLATfontDelete(small);
    EXPECT_EQ(PLATfontCacheGlyphs(), 1) << "only the deleted font's glyph goes";
    EXPECT_EQ(draw(large), l1);
    PLATfontCacheClear();
    EXPECT_EQ(PLATfontCacheGlyphs(), 0);
    EXPECT_EQ(draw(large), l1);
}


TEST_F(Font, LookupPagesCountAgainstTheCapAndLeaveWithTheirGlyphs)
{
    NEED_IPA();
    // Many small fonts, one unit under each lead byte: the glyphs are tiny,
    // the lookup pages behind them are not.
    std::vector<int> small;
    // No font is deleted inside the loop, so the fonts compete for the same cache.
    for (int i = 0; i < 80; i++) {
        small.push_back(gothic(8));
        ASSERT_NE(small.back(), 0);
    }
    Canvas c(16, 16);
    PlatPixelBlock b = c.block();
    uint64_t most = 0;
    int drawn = 0;
    for (int font : small)
        for (int lead = 0x81; lead <= 0xFC; lead++) {
            // 0xA0 to 0xDF lead no two-byte character in CP932, which leaves 60 lead bytes and
            // 4800 units over the 80 fonts.
            if (lead > 0x9F && lead < 0xE0) continue;
            char unit[2] = {char(lead), char(0x9F)};
            // Counts only units that were drawn, so the comparison with the glyphs still cached is
            // fair.
            if (PLATfontDraw(font, &b, 0, 0, unit, 2, 1, 0, 0)) drawn++;
            ASSERT_LE(PLATfontCacheBytes(), PLAT_FONT_CACHE_CAP) << drawn;
            most = std::max(most, PLATfontCacheBytes());
        }
    EXPECT_GT(most, PLAT_FONT_CACHE_CAP / 2) << "the pages are counted";
    EXPECT_LT(PLATfontCacheGlyphs(), drawn) << "and make room by evicting glyphs";
    for (int font : small) PLATfontDelete(font);
    // Exactly zero, so the pages must be given back along with the glyphs.
    EXPECT_EQ(PLATfontCacheBytes(), 0u);
    EXPECT_EQ(PLATfontCacheGlyphs(), 0);
}

}  // namespace
