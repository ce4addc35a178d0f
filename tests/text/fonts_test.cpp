// Message fonts: face choice over a given face list, fallbacks, the width
// search, the FontCtrl operations, glyph lookup and drawing, and one build
// on the machine's IPA faces.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "base/reset.h"
#include "base/surface.h"
#include "lib/handler_call.h"
#include "lib/testlib.h"
#include "plat/font.h"
#include "plat/reset.h"
#include "script/cell.h"
#include "script/pagemode.h"
#include "script/vm.h"
#include "text/font.h"
#include "text/reset.h"

namespace {

// Fonts the fake maker made: (h, w) of each creation and which are still alive.
struct FakeFont {
    int h, w, weight, italic, orientation;
    bool alive;
};
// Records stay in the list after destruction and only lose their alive flag, so a test can count
// every font the width search tried as well as those it kept.
std::vector<FakeFont> fakeFonts;
// Width model that fakeMetrics calls for each measurement. SetUp does not clear it, and it has no
// default, so useFakeMaker must set it before a fake font is measured.
int (*fakeMaxWidth)(int h, int w) = nullptr;
// Non-zero makes every measurement fail. SetUp clears it, so a test that sets it does not affect
// the next one.
int fakeMetricsFail = 0;

// The handle is the record's index plus one, which leaves 0 free to mean "no font". Tests
// therefore look a font up as fakeFonts.at(handle - 1).
int fakeCreate(int, int h, int w, int weight, int italic, int orientation)
{
    fakeFonts.push_back({h, w, weight, italic, orientation, true});
    return int(fakeFonts.size());
}
int fakeDestroy(int font)
{
    // A handle outside the list or one already destroyed is refused. This also covers tests that
    // clear fakeFonts while FontTable still holds older handles.
    if (font < 1 || font > int(fakeFonts.size()) || !fakeFonts[font - 1].alive)
        return 0;
    fakeFonts[font - 1].alive = false;
    return 1;
}
int fakeMetrics(int font, PlatFontMetrics* m)
{
    if (fakeMetricsFail)
        return 0;
    // at() throws for a bad handle instead of reading past the list. The two middle values always
    // add up to the height: h = 20 gives 18 and 2, h = 40 gives 35 and 5.
    const FakeFont& f = fakeFonts.at(font - 1);
    *m = {f.h, f.h - f.h / 8, f.h / 8, fakeMaxWidth(f.h, f.w)};
    return 1;
}

class Fonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stub goes on before the resets and CELLstartup, because a scene start builds the
        // configured fonts and must already see the stub backend.
        TESTbackend().fontStub = 1;
        SCRreset();
        TEXTreset();
        CELLstartup();
        fakeFonts.clear();
        fakeMetricsFail = 0;
    }
    void TearDown() override
    {
        // The scene ends first, so its fonts are released while the maker and face list they came
        // from are still in place. Only then are the tables, the stub faces and the backend switch
        // put back.
        CELLshutdown();
        TEXTreset();
        SCRreset();
        BASEreset();
        PLATfontSetStubFaces(nullptr, 0);
        TESTbackend().fontStub = 0;
        PLATfontReset();
    }
    static void faces(std::vector<const char*> names) { PLATfontSetStubFaces(names.data(), int(names.size())); }
    // Call this before the rebuild under test. Handles of the fake maker are indices into
    // fakeFonts and mean nothing to another maker.
    static void useFakeMaker(int (*maxWidth)(int h, int w))
    {
        fakeMaxWidth = maxWidth;
        FontMaker = {fakeCreate, fakeDestroy, fakeMetrics};
    }
    static void ctrl(std::vector<int32_t> args) { TESTcallHandler(FONTcmdFontCtrl, args); }
    // Puts text into the registers from reg on; the register number is its argument.
    static int32_t text(int32_t reg, const char* s)
    {
        // 160 bytes are 40 registers of 4 bytes, the spacing the callers keep between names.
        // Clearing them all removes leftovers of a longer earlier text; s may hold at most 159
        // bytes plus its NUL.
        std::memset(&RegisterFile[reg], 0, 160);
        std::memcpy(&RegisterFile[reg], s, std::strlen(s) + 1);
        return reg;
    }
    // Slot with wanted and unwanted names, enabled.
    static void slot(int s, std::vector<const char*> wanted, std::vector<const char*> unwanted = {})
    {
        std::vector<int32_t> a = {0, 0x112, s}, b = {0, 0x113, s};
        // Each slot has its own 1000 registers, so names of different slots never overlap. Slot 0
        // puts its first name at 140 and the next at 180; wanted and unwanted names share the
        // block, with room for 25 together.
        int32_t reg = 100 + 1000 * s;
        for (const char* w : wanted) a.push_back(text(reg += 40, w));
        for (const char* u : unwanted) b.push_back(text(reg += 40, u));
        ctrl(a);
        ctrl(b);
        ctrl({0, 0x111, s, 1});
    }
    // The weights are matched to the wanted names by position: with {400, 700} a face found
    // through name 0 gets 400 and one found through name 1 gets 700.
    static void size(int n, int h, int w, std::vector<int32_t> weights = {400, 700})
    {
        std::vector<int32_t> a = {0, 0x121, n, h, w};
        a.insert(a.end(), weights.begin(), weights.end());
        ctrl(a);
    }
    static int liveFonts()
    {
        int n = 0;
        for (const FakeFont& f : fakeFonts) n += f.alive;
        return n;
    }
};

// Each case leaves out faces by a substring of their name and checks which wanted name decides.
// The weight and style must come from that name's position, not from the face's place in the
// installed list.
TEST_F(Fonts, WantedNamePositionComesBeforeFaceOrder)
{
    struct Case {
        const char* unwanted;
        int face, pos;
    } cases[] = {
        {"PGothic", 1, 0},  // A Gothic, weight and style of name 0
        {"Gothic", 2, 1},   // both Gothics go: A Mincho by name 1
        {"A ", -1, -1},     // every face goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unwanted);
        TEXTreset();
        faces({"A PGothic", "A Gothic", "A Mincho"});
        slot(2, {"Gothic", "Mincho"}, {c.unwanted});
        ctrl({0, 0x114, 0, 0});
        // Style for name position 1: the italic flag plus a low value of 2, which the checks below
        // expect back as orientation 1800.
        ctrl({0, 0x114, 1, int32_t(FONT_STYLE_ITALIC | 2)});
        size(5, 20, 10, {400, 700});
        // FONTpickFace searches the list that this call fills, so it must follow faces(). The
        // rebuild further down is used elsewhere without such a call.
        FONTenumFaces();
        FontParamRec p{};
        EXPECT_EQ(FONTpickFace(&p, 2, 5), c.face);
        if (c.face >= 0) {
            EXPECT_EQ(p.face, c.face);
            EXPECT_EQ(p.height, 20);
            EXPECT_EQ(p.width, 10);
            EXPECT_EQ(p.weight, c.pos == 0 ? 400 : 700);
            EXPECT_EQ(p.italic, c.pos == 1);
            EXPECT_EQ(p.orientation, c.pos == 1 ? 1800 : 0);
        }
        FONTrebuildAll();
        EXPECT_EQ(FontFaceIndex[2][5], c.face);
        EXPECT_EQ(FontFallbackUsed[2][5], -1);
        EXPECT_EQ(FontTable[2][5].normal != 0, c.face >= 0);
        EXPECT_EQ(FontTable[2][5].dbl != 0, c.face >= 0);
        // A size number that is not configured makes no font.
        EXPECT_EQ(FontTable[2][6].normal, 0);
    }
}

TEST_F(Fonts, NothingIsPickedForADisabledSlotOrANegativeSize)
{
    faces({"A Gothic"});
    slot(0, {"Gothic"});
    // Size 0 is valid and must give face 0, which shows that the -1 results come from the value
    // under test: a negative width in size 1, a negative weight in size 2, then a size and a slot
    // just past their tables.
    size(0, 20, 10);
    size(1, 20, -1);
    size(2, 20, 10, {-1});
    FONTenumFaces();
    FontParamRec p{};
    EXPECT_EQ(FONTpickFace(&p, 0, 0), 0);
    EXPECT_EQ(FONTpickFace(&p, 0, 1), -1);
    EXPECT_EQ(FONTpickFace(&p, 0, 2), -1);
    EXPECT_EQ(FONTpickFace(&p, 0, 32), -1);
    EXPECT_EQ(FONTpickFace(&p, 16, 0), -1);
    ctrl({0, 0x111, 0, 0});
    EXPECT_EQ(FONTpickFace(&p, 0, 0), -1);
    // Japanese names match too.
    TEXTreset();
    // A null list brings back the stub's own faces, among them the "Stub Mincho" that the check
    // below looks up.
    PLATfontSetStubFaces(nullptr, 0);
    slot(0, {"\x96\xbe\x92\xa9"});  // Mincho in kanji
    size(0, 20, 10);
    FONTenumFaces();
    EXPECT_EQ(FONTpickFace(&p, 0, 0), PLATfontFaceFind("Stub Mincho"));
}

TEST_F(Fonts, FallbackListGivesTheFaceUnderTheSlotBeingBuilt)
{
    faces({"A PGothic", "A Gothic", "A Mincho"});
    // No face in the list contains "Courier", so slot 1 can only get a font through its fallback
    // list. Slot 3 finds face 2 by itself.
    slot(1, {"Courier"});
    slot(3, {"Mincho"});
    size(4, 16, 8, {400, 700});
    struct Case {
        std::vector<int32_t> list;
        int face, used;
    } cases[] = {
        {{3, 0}, 2, 0},
        {{1, 3}, 2, 1},   // the slot itself finds nothing again
        {{0, 3}, -1, -1}, // 0 ends the list
        {{-1, 3}, -1, -1},
        {{16, 3}, -1, -1},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> a = {0, 0x115, 1};
        a.insert(a.end(), c.list.begin(), c.list.end());
        ctrl(a);
        // Operation 0 rebuilds the fonts, so the list just set takes effect before the tables are
        // read.
        ctrl({0, 0});
        EXPECT_EQ(FontFaceIndex[1][4], c.face) << c.list[0];
        EXPECT_EQ(FontFallbackUsed[1][4], c.used) << c.list[0];
        EXPECT_EQ(FontTable[1][4].normal != 0, c.face >= 0) << c.list[0];
    }
    // Slot 3's own pair is its own.
    EXPECT_EQ(FontFaceIndex[3][4], 2);
    EXPECT_EQ(FontFallbackUsed[3][4], -1);
}

// Models a face whose widest glyph is twice the requested width, so a search for 2 x w columns
// stops exactly at w.
int widthAsAsked(int, int w) { return 2 * w; }
// Too wide at every request, which drives the search down to its lower limit.
int neverNarrow(int, int) { return 1000; }

TEST_F(Fonts, WidthSearchNarrowsUntilTwoColumnsHoldTheWidestGlyph)
{
    faces({"A Gothic"});
    slot(0, {"Gothic"});
    size(0, 20, 10, {500});
    useFakeMaker(widthAsAsked);
    FONTrebuildAll();
    ASSERT_FALSE(fakeFonts.empty());
    // Double first: 2h, from 2w + 12 down by 2 until 2 x width <= 40.
    EXPECT_EQ(fakeFonts.front().h, 40);
    EXPECT_EQ(fakeFonts.front().w, 32);
    // These references point into fakeFonts and stay valid because no font is created after the
    // rebuild; another creation could move the vector's storage.
    const FakeFont& dbl = fakeFonts.at(FontTable[0][0].dbl - 1);
    EXPECT_TRUE(dbl.alive);
    EXPECT_EQ(dbl.h, 40);
    EXPECT_EQ(dbl.w, 20);
    const FakeFont& normal = fakeFonts.at(FontTable[0][0].normal - 1);
    EXPECT_TRUE(normal.alive);
    EXPECT_EQ(normal.h, 20);
    EXPECT_EQ(normal.w, 10);
    EXPECT_EQ(normal.weight, 500);
    // 32, 30, ..., 20 and 16, 15, ..., 10; only the two kept are alive.
    EXPECT_EQ(fakeFonts.size(), 7u + 7u);
    // The double font used the first seven records, so index 7 is the normal font's first try, at
    // w + 6 = 16. It steps down by 1 where the double font steps by 2.
    EXPECT_EQ(fakeFonts[7].w, 16);
    EXPECT_EQ(liveFonts(), 2);
    FONTdeleteAll();
    EXPECT_EQ(liveFonts(), 0);
    EXPECT_EQ(FontTable[0][0].normal, 0);
    EXPECT_EQ(FontTable[0][0].dbl, 0);
}

TEST_F(Fonts, WidthSearchEndsAtWidthOneOrAtAFailedMeasurement)
{
    faces({"A Gothic"});
    slot(0, {"Gothic"});
    size(0, 20, 10);
    useFakeMaker(neverNarrow);
    FONTrebuildAll();
    // From 32 in steps of 2 the search gets to 2, and the next step would be 0. The expected 1
    // shows that the width is held at 1 and that this last font is kept although it is still too
    // wide.
    EXPECT_EQ(fakeFonts.at(FontTable[0][0].dbl - 1).w, 1);
    EXPECT_EQ(fakeFonts.at(FontTable[0][0].normal - 1).w, 1);
    EXPECT_EQ(liveFonts(), 2);

    // Clearing the list restarts the handles at 1. With no measurement to go by, the first try of
    // each font is kept, so the double font is handle 1, the normal one is handle 2, and nothing
    // else is created.
    fakeFonts.clear();
    fakeMetricsFail = 1;
    FONTrebuildAll();
    ASSERT_EQ(fakeFonts.size(), 2u);
    EXPECT_EQ(FontTable[0][0].dbl, 1);
    EXPECT_EQ(FontTable[0][0].normal, 2);
    EXPECT_EQ(liveFonts(), 2);

    // Widths of 512 and above make neither font.
    fakeFonts.clear();
    size(0, 20, 512);
    FONTrebuildAll();
    EXPECT_TRUE(fakeFonts.empty());
    EXPECT_EQ(FontFaceIndex[0][0], 0);
}

TEST_F(Fonts, MapFormulaAndRanges)
{
    ctrl({0, 0x100});
    // Start and count are followed by add, multiplier, divisor and modulus, first for the slot and
    // then for the size. Index 4 gives slot 0 + 1 * (4 / 3 % 16) = 1 and size 0 + 1 * (4 / 1 % 3)
    // = 1.
    ctrl({0, 0x133, 0, 6, 0, 1, 3, 16, 0, 1, 1, 3});
    const int32_t want[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(TextFontMap[i].slot, want[i][0]) << i;
        EXPECT_EQ(TextFontMap[i].size, want[i][1]) << i;
    }
    EXPECT_EQ(TextFontMap[6].slot, -1);
    // A divisor of 0 does nothing; indices past the map are skipped.
    ctrl({0, 0x133, 0, 6, 5, 0, 0, 16, 0, 1, 1, 0});
    EXPECT_EQ(TextFontMap[5].size, 2);
    // Start plus count does not fit in 32 bits here, yet the fill must stop at index 63. With a
    // multiplier of 0 every entry gets the plain add value, slot 7.
    ctrl({0, 0x133, 62, 0x7fffffff, 7, 0, 1, 100, 9, 0, 1, 100});
    EXPECT_EQ(TextFontMap[63].slot, 7);
    EXPECT_EQ(TextFontMap[61].slot, -1);
    // This range ends just before index 0, so it must leave the whole map alone.
    ctrl({0, 0x133, -0x7fffffff, 0x7fffffff, 3, 0, 1, 100, 4, 0, 1, 100});
    EXPECT_EQ(TextFontMap[0].slot, 0);

    // Pairs: indices outside the map are skipped, missing ones read -1.
    ctrl({0, 0x132, -1, 3, 9, 9, 4, 5, 6, 7});
    EXPECT_EQ(TextFontMap[0].slot, 4);
    EXPECT_EQ(TextFontMap[1].size, 7);
    ctrl({0, 0x132, 60, 0x7fffffff, 2, 3});
    EXPECT_EQ(TextFontMap[60].slot, 2);
    EXPECT_EQ(TextFontMap[60].size, 3);
    for (int i = 61; i < 64; i++) EXPECT_EQ(TextFontMap[i].slot, -1) << i;
    ctrl({0, 0x131, 64, 1, 1});
    ctrl({0, 0x131, 62, 1});
    EXPECT_EQ(TextFontMap[62].slot, 1);
    EXPECT_EQ(TextFontMap[62].size, -1);
}

TEST_F(Fonts, NameListsStopAtTheFirstEmptyNameAndHoldSixteen)
{
    std::vector<int32_t> a = {0, 0x112, 4};
    std::vector<std::string> names;
    for (int i = 0; i < 17; i++) names.push_back("Face" + std::to_string(i));
    for (int i = 0; i < 17; i++) a.push_back(text(200 + 40 * i, names[i].c_str()));
    ctrl(a);
    for (int i = 0; i < 16; i++) EXPECT_STREQ(FontNameLists[4][i], names[i].c_str()) << i;
    // Entries 0 to 15 hold the wanted names and the unwanted ones begin at 16. The seventeenth
    // name must not spill over into them.
    EXPECT_STREQ(FontNameLists[4][16], "");

    // The new list replaces the old one entirely: the names behind the empty one are not read, and
    // the entries left from the sixteen above are cleared.
    ctrl({0, 0x112, 4, text(200, "One"), text(240, ""), text(280, "Three")});
    EXPECT_STREQ(FontNameLists[4][0], "One");
    for (int i = 1; i < 16; i++) EXPECT_STREQ(FontNameLists[4][i], "") << i;

    ctrl({0, 0x113, 4, text(200, "Bad")});
    EXPECT_STREQ(FontNameLists[4][16], "Bad");
    EXPECT_STREQ(FontNameLists[4][0], "One");

    // Cut to the field without splitting a double-byte character.
    std::string longName(126, 'x');
    longName += "\x83\x53";
    ctrl({0, 0x112, 4, text(200, longName.c_str())});
    EXPECT_EQ(std::strlen(FontNameLists[4][0]), 126u);

    ctrl({0, 0x112, 16, text(200, "Nowhere")});
    ctrl({0, 0x112, -1, text(200, "Nowhere")});
    for (auto& slotNames : FontNameLists)
        for (auto& n : slotNames) EXPECT_STRNE(n, "Nowhere");
}

TEST_F(Fonts, ResetOpClearsTheTablesButNotTheSlotFlags)
{
    slot(0, {"Gothic"}, {"P"});
    size(3, 20, 10);
    ctrl({0, 0x114, 2, 7});
    ctrl({0, 0x131, 1, 2, 3});
    // Names, sizes and styles go to empty or zero, while fallbacks and map entries go to -1, since
    // 0 is a valid slot and size in the map.
    ctrl({0, 0x100});
    EXPECT_STREQ(FontNameLists[0][0], "");
    EXPECT_STREQ(FontNameLists[0][16], "");
    EXPECT_EQ(FontSizeTable[3].height, 0);
    EXPECT_EQ(FontStyleTable[2], 0u);
    EXPECT_EQ(FontFallbackLists[5][15], -1);
    EXPECT_EQ(TextFontMap[1].slot, -1);
    EXPECT_EQ(TextFontMap[1].size, -1);
    EXPECT_EQ(FontSlotEnabled[0], 1);
}

TEST_F(Fonts, GlyphTables)
{
    ctrl({0, 0x200, 0, text(200, "")});
    // The code field keeps three characters, so "#AB" just fits and "*LONG" is cut to "*LO".
    ctrl({0, 0x220, 3, text(240, "#AB"), 1, 2});
    ctrl({0, 0x220, 4, text(240, "*LONG"), 0, 2});
    EXPECT_STREQ(GlyphRecTable[3].code, "#AB");
    EXPECT_STREQ(GlyphRecTable[4].code, "*LO");
    // Slot -1 sets every slot of the size.
    ctrl({0, 0x221, 3, 7, -1, 9});
    for (int s = 0; s < FONT_SLOTS; s++) EXPECT_EQ(GlyphMap[3][7][s], 9) << s;
    EXPECT_EQ(GlyphMap[3][6][0], -1);
    ctrl({0, 0x221, 3, 7, 2, 11});
    EXPECT_EQ(GlyphMap[3][7][2], 11);
    // Out-of-table rectangle, glyph or size: nothing.
    for (auto args : std::vector<std::vector<int32_t>>{
             {0, 0x221, 3, 7, 2, 256}, {0, 0x221, 3, 7, 2, -1}, {0, 0x221, 64, 7, 2, 1}, {0, 0x221, 3, 32, 2, 1}})
        ctrl(args);
    EXPECT_EQ(GlyphMap[3][7][2], 11);

    // The lookup compares only the first character: "#x" finds the glyph stored as "#AB". "*"
    // matches glyph 4, but that glyph has no rectangle assigned for any size, so the result is -1.
    EXPECT_EQ(FONTglyphFindA("#x", 2, 7), 3);
    EXPECT_EQ(FONTglyphFindA("#x", 2, 8), -1);
    EXPECT_EQ(FONTglyphFindA("*", 2, 7), -1);
    EXPECT_EQ(FONTglyphFindA("", 2, 7), -1);
    EXPECT_EQ(FONTglyphFindA("#", 16, 7), -1);
    EXPECT_EQ(FONTglyphFindW(u"#", 5, 7), 3);

    // The two values after rectangle number 9 choose one of its variants; 1, 1 selects entry 3.
    // Then come x, y, width, height and the origin.
    ctrl({0, 0x210, 9, 1, 1, 10, 20, 30, 40, 5, 6});
    ctrl({0, 0x210, 256, 0, 0, 1, 1, 1, 1, 1, 1});
    const GlyphRectRec& r = GlyphRectTable[9][3];
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.originY, 6);
    EXPECT_EQ(GlyphRectTable[9][0].w, 0);

    ctrl({0, 0x200, 0, text(200, "")});
    EXPECT_EQ(FONTglyphFindA("#", 2, 7), -1);
    EXPECT_EQ(GlyphRectTable[9][3].x, 0);
}

// Drawing puts a temporary cell in the main task's place, so the test checks both the pixels and
// that the task's pointer and contents come back unchanged.
TEST_F(Fonts, GlyphIsPaintedThroughABorrowedCellAndTheTaskRecordStays)
{
    // Sheet: a 2x1 glyph of white and key green.
    ASSERT_EQ(DXGLcreateSurf(20, 4, 4, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(21, 4, 4, 0), 1);
    DXGLfillRect(20, nullptr, 0xFF00FF00u);
    SurfRect ink = {0, 0, 1, 1};
    DXGLfillRect(20, &ink, 0xFFFFFFFFu);
    ctrl({0, 0x200, 0, text(200, "")});
    glyphSheetSurface = 20;
    ctrl({0, 0x220, 0, text(200, "#"), int32_t(GLYPH_KEEP_OUTLINE), 2});
    ctrl({0, 0x221, 0, 1, 3, 5});
    // The same 2x1 picture serves both the normal pass and the outline pass, so any difference in
    // colour between the draws below comes from the pass and the glyph's flag.
    ctrl({0, 0x210, 5, 0, 0, 0, 0, 2, 1, 0, 0});
    ctrl({0, 0x210, 5, 0, 1, 0, 0, 2, 1, 0, 0});

    CellRec* task = CellTable[CELL_TASK_MAIN];
    ASSERT_NE(task, nullptr);
    // A value other than the default, so that a draw which overwrote or reset the record would
    // show up in the comparison.
    task->x = 77;
    CellRec before = *task;
    auto pixel = [](int x, int y) {
        SurfRec* s = DXGLgetSurf(21);
        uint32_t v;
        // Rows are pitch bytes apart, which need not equal four times the width. The top byte is
        // masked off so that only the colour is compared.
        std::memcpy(&v, s->pixels + int64_t(y) * s->pitch + 4 * x, 4);
        return v & 0xFFFFFFu;
    };
    DXGLfillRect(21, nullptr, 0xFF000000u);
    FONTglyphDraw(21, 1, 2, 0, 3, 1, 0, 0, 0xFF123456u);
    EXPECT_EQ(pixel(1, 2), 0x123456u);  // painted in the colour
    EXPECT_EQ(pixel(2, 2), 0u);         // keyed out
    EXPECT_EQ(pixel(0, 2), 0u);
    EXPECT_EQ(CellTable[CELL_TASK_MAIN], task);
    EXPECT_EQ(std::memcmp(&before, task, sizeof before), 0);

    // The outline pass keeps the sheet's colours here.
    FONTglyphDraw(21, 0, 0, 0, 3, 1, 1, 0, 0xFF123456u);
    EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);
    // No picture for that font, or out-of-table numbers: nothing.
    DXGLfillRect(21, nullptr, 0xFF000000u);
    // Each row is surface, glyph, slot and size. Slot 2 is in range but has no rectangle, as only
    // slot 3 was given one; the other rows each have one number out of range.
    for (auto a : std::vector<std::vector<int>>{{21, 0, 2, 1}, {21, 64, 3, 1}, {21, 0, 16, 1}, {21, 0, 3, 32},
             {1000, 0, 3, 1}, {-1, 0, 3, 1}})
        FONTglyphDraw(a[0], 0, 0, a[1], a[2], a[3], 0, 0, 0xFF123456u);
    EXPECT_EQ(pixel(0, 0), 0u);
    EXPECT_EQ(CellTable[CELL_TASK_MAIN], task);
}

TEST_F(Fonts, SceneStartBuildsAndSceneEndReleases)
{
    faces({"A Gothic"});
    slot(0, {"Gothic"});
    size(0, 20, 10);
    // SetUp started its scene before these names and sizes existed, so the scene has to be
    // restarted for the fonts to be built from them.
    CELLshutdown();
    CELLstartup();
    EXPECT_NE(FontTable[0][0].normal, 0);
    EXPECT_NE(FontTable[0][0].dbl, 0);
    CELLshutdown();
    EXPECT_EQ(FontTable[0][0].normal, 0);
    EXPECT_EQ(InstalledFaceCount, 0);
    // TearDown shuts the scene down again, so one has to be running when the test ends.
    CELLstartup();
}

TEST_F(Fonts, NothingHappensWhileAPageIsReplayed)
{
    PageModeWord |= PageModeReplay;
    // The operations are ignored only while the replay bit is set and the replaying task is the
    // current one. Clearing the bit alone is enough to let the same call through.
    replayTask = curTaskId;
    ctrl({0, 0x111, 1, 1});
    EXPECT_EQ(FontSlotEnabled[1], 0);
    PageModeWord &= ~PageModeReplay;
    ctrl({0, 0x111, 1, 1});
    EXPECT_EQ(FontSlotEnabled[1], 1);
}

bool ipaInstalled()
{
    // The static keeps the answer, so fc-list runs at most once for each name in a process. A
    // missing fc-list also gives a non-zero status and counts as not installed.
    static const int found = std::system("fc-list -q IPAGothic >/dev/null 2>&1") == 0 &&
                             std::system("fc-list -q IPAPGothic >/dev/null 2>&1") == 0;
    return found;
}

TEST_F(Fonts, InstalledIpaGothicIsChosenAndNarrowedToTwoColumns)
{
    if (!ipaInstalled())
        GTEST_SKIP() << "fontconfig finds no IPA fonts";
    // From here on the real font backend is used, so names and widths come from the machine's
    // fonts. TearDown clears this switch anyway.
    TESTbackend().fontStub = 0;
    // The proportional face is not in the list; the fixed one is taken by name 1.
    slot(0, {"IPAPGothic", "IPAGothic"});
    size(0, 20, 10);
    FONTrebuildAll();
    ASSERT_GE(FontFaceIndex[0][0], 0);
    char name[PLAT_FONT_NAME_BYTES];
    PLATfontFaceName(FontFaceIndex[0][0], PLAT_FONT_NAME_EN, name, sizeof name);
    EXPECT_STREQ(name, "IPAGothic");
    PlatFontMetrics m{};
    ASSERT_EQ(PLATfontMetrics(FontTable[0][0].normal, &m), 1);
    EXPECT_EQ(m.height, 20);
    EXPECT_LE(m.maxWidth, 20);
    ASSERT_EQ(PLATfontMetrics(FontTable[0][0].dbl, &m), 1);
    EXPECT_EQ(m.height, 40);
    EXPECT_LE(m.maxWidth, 40);
    // The columns are 10 wide: the widest glyph may fill two of them, 20 pixels, and a single-byte
    // letter must advance by exactly one.
    EXPECT_EQ(PLATfontAdvance(FontTable[0][0].normal, "A", 1), 10);
}

}  // namespace
