// Ruby, emphasis and name escapes from compiled message blocks. The
// rasteriser's stub draws each unit as the edge of a box as wide as its
// advance in the font, small here so that no two units overlap: the top
// row of a box shows where its unit was drawn.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "base/reset.h"
#include "base/surface.h"
#include "escfixture.h"
#include "lib/testlib.h"
#include "plat/font.h"
#include "text/escruby.h"
#include "text/font.h"

namespace {

constexpr uint32_t BG = 0xFF101010u, INK = 0xFFFFFFFFu, RUBY = 0xFF00FF00u;
constexpr int CANVAS = 20, W = 320, H = 100;
constexpr int32_t PEN_X = 10, PEN_Y = 50;

// Shift-JIS: two kanji for bases, kana for readings.
const std::string A = "\x88\x9f", KANA = "\x82\xa0";

std::string times(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

class EscRuby : public EscTest {
protected:
    void SetUp() override
    {
        TESTbackend().fontStub = 1;
        EscTest::SetUp();
        FONTdeleteAll();
        ASSERT_GT(PLATfontEnumFaces(), 0);
        // Double-byte units 4 pixels wide, 8 high; twice that in the double font.
        FontTable[0][0].normal = PLATfontCreate(0, 8, 2, 400, 0, 0);
        FontTable[0][0].dbl = PLATfontCreate(0, 16, 4, 400, 0, 0);
        ASSERT_NE(FontTable[0][0].normal, 0);
        ASSERT_NE(FontTable[0][0].dbl, 0);
        TextColourSets[0][1] = INK;
        TextColourSets[0][2] = RUBY;
        ASSERT_EQ(DXGLcreateSurf(CANVAS, W, H, 0), 1);
        DXGLfillRect(CANVAS, nullptr, BG);
        CellRec* c = CELLget(kCell);
        c->srcSurf = CANVAS;
        c->colourKey = BG;
        win->size = 0;
        win->advance = 24;
        win->lineHeight = 24;
        win->colour = 1;
        win->backColour = -1;
        win->outlineFirst = win->outlineLast = -1;
        win->rubySize = 12;  // 16 high in the size table
        win->rubyAdvance = 12;
        win->rubyRaise = 10;
        win->rubyColour = 2;
        win->rubyBackColour = -1;
        win->rubyOutlineFirst = win->rubyOutlineLast = -1;
        win->penX = PEN_X;
        win->penY = PEN_Y;
    }
    void TearDown() override
    {
        DXGLfreeSurf(CANVAS);
        EscTest::TearDown();
        BASEreset();
        TESTbackend().fontStub = 0;
        PLATfontReset();
    }
    void doubled()
    {
        CELLget(kCell)->effect = 18;
        smoothOffFlag = 0;
        ASSERT_EQ(MSGwinScale(win), 2);
    }
    static uint32_t pixel(int x, int y)
    {
        const SurfRec* r = DXGLgetSurf(CANVAS);
        return reinterpret_cast<const uint32_t*>(r->pixels + int64_t(y) * r->pitch)[x];
    }
    // The first row holding colour c, -1 when none does.
    static int topRow(uint32_t c)
    {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (pixel(x, y) == c)
                    return y;
        return -1;
    }
    // Where each box in colour c starts, read from its top row.
    static std::vector<int> starts(uint32_t c)
    {
        std::vector<int> v;
        const int y = topRow(c);
        for (int x = 0; y >= 0 && x < W; x++)
            if (pixel(x, y) == c && (x == 0 || pixel(x - 1, y) != c))
                v.push_back(x);
        return v;
    }
    static std::vector<int> from(int x0, std::vector<int> offsets)
    {
        for (int& o : offsets)
            o += x0;
        return offsets;
    }
};

TEST_F(EscRuby, RubyLayoutsSpreadTheNarrowerTextOrCentreAShortOne)
{
    struct Case {
        const char* what;
        std::string base, reading;
        std::vector<int> baseAt, readingAt;  // at scale 1
        int moved;
    };
    const Case cases[] = {
        // 48 against 48: the reading spreads at ((48 - 12) * 2) / 6 = 12.
        {"even", times(A, 2), times(KANA, 4), {0, 24}, {0, 12, 24, 36}, 48},
        // 24 against 36: the base is centred at (36 - 24) / 2 = 6.
        {"wider reading", A, times(KANA, 3), {6}, {0, 12, 24}, 36},
        // 72 against 12: the reading is centred at (72 - 12) / 2 = 30.
        {"wider base", times(A, 3), KANA, {0, 24, 48}, {30}, 72},
        // 48 against 60: the base spreads at ((60 - 24) * 2) / 2 = 36.
        {"spread base", times(A, 2), times(KANA, 5), {0, 36}, {0, 12, 24, 36, 48}, 60},
        // Single-byte units are half an advance wide and one byte each: 48
        // against 12 in two bytes centres the pair, each at its own step.
        {"single bytes", "abcd", "xy", {0, 12, 24, 36}, {18, 24}, 48},
        {"single-byte pair over three", times(A, 3), "ab", {0, 24, 48}, {30, 36}, 72},
        {"one single byte", times(A, 3), "a", {0, 24, 48}, {30}, 72},
        // 24 against 48: the pair of bases is centred at (48 - 24) / 2 = 12.
        {"single-byte base pair", "ab", times(KANA, 4), {12, 24}, {0, 12, 24, 36}, 48},
    };
    for (int s = 1; s <= 2; s++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " x" << s);
            fresh();
            if (s == 2)
                doubled();
            const MsgWinRec before = *win;
            run("\\R(\"" + c.base + "\",\"" + c.reading + "\")");
            std::vector<int> baseAt, readingAt;
            for (int o : c.baseAt)
                baseAt.push_back(PEN_X + o * s);
            for (int o : c.readingAt)
                readingAt.push_back(PEN_X + o * s);
            EXPECT_EQ(starts(INK), baseAt);
            EXPECT_EQ(starts(RUBY), readingAt);
            EXPECT_EQ(topRow(INK), PEN_Y);
            EXPECT_EQ(topRow(RUBY), PEN_Y - 16 * s);  // a ruby size's height above the pen
            EXPECT_EQ(win->penX, PEN_X + c.moved * s);
            EXPECT_EQ(win->penY, PEN_Y);
            // The style comes back; the columns of both texts are counted.
            EXPECT_EQ(win->advance, 24);
            EXPECT_EQ(win->size, 0);
            EXPECT_EQ(win->colour, 1);
            EXPECT_EQ(win->lineHeight, 24);
            EXPECT_EQ(win->column, int32_t(c.base.size() + c.reading.size()));
            EXPECT_EQ(std::memcmp(win->face, before.face, sizeof before.face), 0);
            EXPECT_EQ(CELLget(kCell)->changed, 1);
        }
    }
}

TEST_F(EscRuby, RubyTextsAreReadWithTheirBound)
{
    // A text from the registers longer than the bound is cut to 255 bytes.
    const std::string longText(300, 'a');
    std::memcpy(&RegisterFile[300], longText.c_str(), longText.size() + 1);
    run("\\R(300,\"b\")");
    EXPECT_EQ(win->penX, PEN_X + 255 * 12);
    EXPECT_EQ(win->column, 256);
}

TEST_F(EscRuby, EmphasisKeepsOneCharacter)
{
    struct Case {
        std::string sign;
        std::string want;
    };
    const Case cases[] = {
        {times(A, 2), A},
        {"ab", "a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sign);
        fresh();
        std::memcpy(win->emphasis, "\x81\x45", 3);
        run("\\RA(\"" + c.sign + "\")");
        EXPECT_EQ(std::string(win->emphasis), c.want);
        EXPECT_EQ(std::memcmp(win->emphasis + c.want.size(), "\0\0\0\0", sizeof win->emphasis - c.want.size()), 0);
    }
}

TEST_F(EscRuby, NamePrintsTheStringEscapedAndMovesByItsWidth)
{
    struct Case {
        const char* text;
        std::vector<int> inkAt;
        int moved;
    };
    const Case cases[] = {
        {"\\Name(0,7)", {0}, 24},
        {"\\Name(1,7)", {0, 24, 48}, 72},  // the reading: string 1
        // '#' and '\\' print as themselves, each half an advance wide.
        {"\\Name(2,7)", {0, 12, 24}, 36},
        {"\\Name(7,127)", {0, 12}, 24},
        {"\\Name(3,7)", {}, 0},  // an empty string
        {"\\Name(8,7)", {}, 0},
        {"\\Name(-1,7)", {}, 0},
        {"\\Name(0,128)", {}, 0},
        {"\\Name(0,-1)", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        std::strcpy(CharNameTable[7].names[0].name, A.c_str());
        std::strcpy(CharNameTable[7].names[0].reading, times(KANA, 3).c_str());
        std::strcpy(CharNameTable[7].names[1].name, "#1\\");  // typed by the player
        std::strcpy(CharNameTable[127].names[3].reading, "ab");
        run(c.text);
        EXPECT_EQ(starts(INK), from(PEN_X, c.inkAt));
        EXPECT_EQ(win->penX, PEN_X + c.moved);
        EXPECT_EQ(win->advance, 24);
        EXPECT_EQ(win->penY, PEN_Y);
    }
}

TEST_F(EscRuby, NameWithReadingUsesTheRubyLayoutOnTheRawStrings)
{
    std::strcpy(CharNameTable[7].names[0].name, A.c_str());
    std::strcpy(CharNameTable[7].names[0].reading, times(KANA, 3).c_str());
    run("\\NameR(0,7)");
    EXPECT_EQ(starts(INK), from(PEN_X, {6}));
    EXPECT_EQ(starts(RUBY), from(PEN_X, {0, 12, 24}));
    EXPECT_EQ(win->penX, PEN_X + 36);

    // '#' in both: measured as one byte (12 against 24, so no offset),
    // drawn as itself.
    fresh();
    std::strcpy(CharNameTable[7].names[2].name, "#");
    std::strcpy(CharNameTable[7].names[2].reading, "ab#c");
    run("\\NameR(4,7)");
    EXPECT_EQ(starts(RUBY), from(PEN_X, {0, 6, 12, 18}));
    EXPECT_EQ(starts(INK), from(PEN_X, {0}));
    EXPECT_EQ(win->penX, PEN_X + 24);

    // An odd string number takes the next name as its reading; 7 has none after it.
    for (const char* text : {"\\NameR(7,7)", "\\NameR(-1,7)", "\\NameR(0,128)"}) {
        SCOPED_TRACE(text);
        fresh();
        std::strcpy(CharNameTable[7].names[0].name, A.c_str());
        run(text);
        EXPECT_EQ(topRow(INK), -1);
        EXPECT_EQ(topRow(RUBY), -1);
        EXPECT_EQ(win->penX, PEN_X);
    }
}

TEST_F(EscRuby, NameGetCutsOnACharacterBoundary)
{
    struct Case {
        std::string name;
        int32_t n;
        std::string want;  // the bytes of the n registers
    };
    const std::string AA = times(A, 2);
    const Case cases[] = {
        {"abc", 1, std::string("abc\0", 4)},
        {"abcdefg", 2, std::string("abcdefg\0", 8)},
        {"abcdefgh", 2, std::string("abcdefg\0", 8)},  // 7 bytes and the NUL
        {AA, 1, A + std::string(2, '\0')},  // the second character would lose its trail byte
        {AA, 2, AA + std::string("\0\x55\x55\x55", 4)},  // whole, with its NUL only
        // A trail byte in the lead range is no lead byte.
        {"a" + AA, 1, "a" + A + std::string(1, '\0')},
        {"a" + times(A, 3) + "b", 2, "a" + times(A, 3) + std::string(1, '\0')},
        {"abcd" + AA, 2, "abcd" + A + std::string(2, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.n);
        fresh();
        std::strcpy(CharNameTable[7].names[1].reading, c.name.c_str());
        std::memset(&RegisterFile[100], 0x55, 16);
        run("\\NameGet(3,7,100," + std::to_string(c.n) + ")");
        const char* regs = reinterpret_cast<const char*>(&RegisterFile[100]);
        EXPECT_EQ(std::string(regs, c.want.size()), c.want);
        EXPECT_EQ(std::string(regs + c.n * 4, 4), std::string(4, '\x55'));  // the next register
    }
}

TEST_F(EscRuby, NameGetStaysInTheRegisterFile)
{
    std::strcpy(CharNameTable[7].names[0].name, "abcdefgh");
    // The last register takes what fits of it.
    RegisterFile[REG_COUNT - 2] = 0x55555555;
    run("\\NameGet(0,7,4999,3)");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&RegisterFile[REG_COUNT - 1]), 4), std::string("abc\0", 4));
    EXPECT_EQ(RegisterFile[REG_COUNT - 2], 0x55555555);

    for (const char* text : {"\\NameGet(0,7,5000,1)", "\\NameGet(0,7,-1,2)", "\\NameGet(0,7,100,0)",
             "\\NameGet(0,7,100,-3)", "\\NameGet(8,7,100,2)", "\\NameGet(0,128,100,2)"}) {
        SCOPED_TRACE(text);
        fresh();
        std::strcpy(CharNameTable[7].names[0].name, "abcdefgh");
        RegisterFile[99] = RegisterFile[100] = RegisterFile[101] = RegisterFile[0] = 0x55555555;
        run(text);
        EXPECT_EQ(RegisterFile[0], 0x55555555);
        EXPECT_EQ(RegisterFile[99], 0x55555555);
        EXPECT_EQ(RegisterFile[100], 0x55555555);
        EXPECT_EQ(RegisterFile[101], 0x55555555);
    }
}

}  // namespace
