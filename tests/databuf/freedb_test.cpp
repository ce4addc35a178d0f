// FreeDB tables: the one text reader, loading with dimensions, row words
// against registers, element addressing and the float lists.
#include <cmath>
#include "databuf_fixture.h"

namespace {
using FreeDb = DataBufTest;

// Copies the bytes with memcpy, so float results can be compared as the raw words a row stores,
// without breaking the aliasing rules.
uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float floatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Returns one vector of raw words per row. A format without fields gives an empty result before
// the reader runs; otherwise the reader must return 1, even for a text that holds no rows. The
// rows arrive in one block, rowWords words each, which is copied out and then freed here.
std::vector<std::vector<uint32_t>> parse(const char* format, const std::string& text)
{
    static FdbFormat f;
    std::vector<std::vector<uint32_t>> out;
    if (!FDBparseFormat(format, &f))
        return out;
    uint32_t* rows = nullptr;
    uint64_t count = 0;
    EXPECT_EQ(FDBparseRows(text.data(), text.size(), &f, DBUF_MAX_BYTES, &rows, &count), 1);
    for (uint64_t r = 0; r < count; r++) out.emplace_back(rows + r * f.rowWords, rows + (r + 1) * f.rowWords);
    std::free(rows);
    return out;
}

using Rows = std::vector<std::vector<uint32_t>>;

TEST(FreeDbText, OneReaderTable)
{
    // Each want row lists words, not fields, so %8s fills two of them. Missing values come from
    // the row above: with %d%d, "1 2 3 4 5" gives {1,2}, {3,4} and then {5,4}. The byte cases
    // guard the line structure: were 0x81 paired with the newline after it, the row starting with
    // 2 would vanish. The zero-byte case passes its length, because a plain literal would end at
    // that byte.
    struct Case {
        const char* what;
        const char* format;
        std::string text;
        Rows want;
    } cases[] = {
        {"star copies the row above", "%d%d%d", "1 2 3\n4 *\n", {{1, 2, 3}, {4, 2, 3}}},
        {"star in the first row is 0", "%d%d%d", "* 5\n", {{0, 5, 0}}},
        {"short rows from the row above", "%d%d%d", "1 2 3\n4\n\n5 6\n", {{1, 2, 3}, {4, 2, 3}, {5, 6, 3}}},
        {"commas and a comment", "%d%d%d", "1, 2,3 // note, 4\n", {{1, 2, 3}}},
        {"an empty value is 0", "%d%d%d", "1,,3\n", {{1, 0, 3}}},
        {"no final newline", "%d%d", "5 6\n7", {{5, 6}, {7, 6}}},
        {"a row ends after its last field", "%d%d", "1 2 3 4 5\n", {{1, 2}, {3, 4}, {5, 4}}},
        {"hex and octal", "%d%d%d%d", "0x1F 017 -0x10 0", {{31, 15, 0xFFFFFFF0u, 0}}},
        {"past INT_MAX reads unsigned, past u32 saturates", "%d%d%d%d%d", "2147483648 4294967295 4294967296 -2147483648 -99999999999",
         {{0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x80000000u}}},
        {"a word that is no number is 0", "%d%d", "abc 12x\n", {{0, 12}}},
        {"blank lines, comment lines and CR LF", "%d%d", "\r\n  \t\r\n// all comment\r\n1 2\r\n\r\n3 4", {{1, 2}, {3, 4}}},
        {"floats", "%f%d", "1.5 2\n-0.25, 3", {{bitsOf(1.5f), 2}, {bitsOf(-0.25f), 3}}},
        {"string fields keep zero words", "%d%8s%d", "1 \"a,b c\" 2\n", {{1, 0, 0, 2}}},
        {"a backslash escapes a quote", "%d%4s%d", "5 \"x\\\"y\" 6", {{5, 0, 6}}},
        {"a 0x5C trail byte escapes nothing", "%d%4s%d", "3 \"\x95\x5C\" 4", {{3, 0, 4}}},
        {"an unquoted string runs to the comma", "%d%4s%d", "7 abc def, 8", {{7, 0, 8}}},
        {"a lead byte before a line end is one byte", "%d%4s%d", "1 ab\x81\n2 // \x9F\n3", {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
        {"an unclosed quote ends with its line", "%d%4s%d", "1 \"abc\n2 x, 3", {{1, 0, 0}, {2, 0, 3}}},
        {"a zero byte ends the text", "%d%d", std::string("1 2\n\0 3 4\n", 10), {{1, 2}}},
        {"nothing but comments", "%d", "// a\n//b", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.format, c.text), c.want) << c.what;
}

TEST(FreeDbText, Formats)
{
    // One object is refilled for each case, so the expected counts of 0 also show that a refused
    // format leaves nothing of the previous one behind.
    static FdbFormat f;
    // String widths are bytes rounded up to whole words and follow C number prefixes: %0x10s is 16
    // bytes or 4 words, %010s is 8 bytes or 2 words, %5S takes 2 words. A row holds 16384 words,
    // so %65000s uses 16250, %4000s is cut to the 134 left, and the %d after it is dropped.
    struct Case {
        const char* format;
        int fields;
        uint32_t words;
    } cases[] = {
        {"%d%D%f%F", 4, 4},
        {"%0x10s%d", 2, 5},
        {"%010s", 1, 2},
        {"%5S", 1, 2},
        {"%8s%d", 2, 3},
        {"x %d, y %d %% %q", 2, 2},
        {"\x81%d%d", 1, 1},  // the first '%' is a trail byte
        {"abc%q%", 0, 0},
        {"%12x", 0, 0},
        {"%99999999999999999999999s%d", 1, 16384},  // a row stops at 64 KB
        {"%65000s%4000s%d", 2, 16384},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FDBparseFormat(c.format, &f), c.fields > 0) << c.format;
        EXPECT_EQ(f.count, c.fields) << c.format;
        EXPECT_EQ(f.rowWords, c.words) << c.format;
    }
    std::string many;
    for (int i = 0; i < 1100; i++) many += "%d";
    FDBparseFormat(many.c_str(), &f);
    EXPECT_EQ(f.count, 1024) << "a row has at most 1024 fields";
    EXPECT_EQ(parse("%d", "1 2"), (Rows{{1}, {2}}));
    EXPECT_EQ(parse("none", "1 2"), Rows{}) << "a format without fields reads nothing";
}

std::string tenRows()
{
    std::string t;
    for (int i = 1; i <= 10; i++) t += std::to_string(i) + " " + std::to_string(100 + i) + "\n";
    return t;
}

// A last size of 0 is computed from the row count, rounded up to whole groups. Ten rows in groups
// of 4 need 3 groups, so 12 rows are stored and the two extra ones repeat the last row read.
TEST_F(FreeDb, LoadPadsToWholeGroupsLooseAndPacked)
{
    put("Dat/ten.txt", tenRows());
    run("FreeDBCtrl 100, 4, 1, \"ten.txt\", 77, \"%d%d\", 2, 4, 0\n");
    EXPECT_EQ(RegisterFile[100], 12);
    // The header is three words (the caller's value, the row size in bytes, the number of
    // dimensions) and then one word per dimension. With two dimensions the rows start at byte 20.
    ASSERT_EQ(DataBufTable[4].size, 12u + 8 + 12 * 8);
    EXPECT_EQ(u32At(4, 0), 77u);
    EXPECT_EQ(u32At(4, 4), 8u);
    EXPECT_EQ(u32At(4, 8), 2u);
    EXPECT_EQ(u32At(4, 12), 4u);
    EXPECT_EQ(u32At(4, 16), 3u) << "the last size is computed";
    for (int r = 9; r < 12; r++) {
        EXPECT_EQ(u32At(4, 20 + 8 * r), 10u) << r;
        EXPECT_EQ(u32At(4, 24 + 8 * r), 110u) << r;
    }
    // The first index runs fastest: 3 + 4 * 2 = 11, the last padded row.
    const int32_t at[2] = {3, 2};
    EXPECT_EQ(FDBelementAt(4, at), DataBufTable[4].block + 20 + 8 * 11);

    std::string seven;
    for (int i = 1; i <= 7; i++) seven += std::to_string(i) + ", " + std::to_string(100 + i) + "\n";
    // The loose copy lies outside Dat, so the load has to find the table through the pack's
    // prefix.
    put("src/seven.txt", seven);
    pack("ZEV_Dat.fpk", "Dat\\", "src/seven.txt");
    call(FDBcmdFreeDBCtrl, {101, 5, 1, text(1000, "seven.txt"), 0, text(1100, "%d%d"), 1, 0});
    EXPECT_EQ(RegisterFile[101], 7);
    EXPECT_EQ(u32At(5, 12), 7u);
    // One field a row turns the seven lines of two numbers into 14 rows. Groups of 2 x 2 hold 4
    // rows, so the last size becomes 4, stored at byte 20 as the third dimension.
    call(FDBcmdFreeDBCtrl, {102, 6, 1, text(1000, "seven.txt"), 0, text(1100, "%d"), 3, 2, 2, 0});
    EXPECT_EQ(RegisterFile[102], 16) << "14 rows of one field padded to groups of 2 x 2";
    EXPECT_EQ(u32At(6, 20), 4u);
    // Without dimensions the header is only 12 bytes, so byte 12 is already the first word of the
    // first row.
    call(FDBcmdFreeDBCtrl, {103, 7, 1, text(1000, "seven.txt"), 0, text(1100, "%d"), 0});
    EXPECT_EQ(RegisterFile[103], 1) << "no dimensions: one row is addressed";
    EXPECT_EQ(u32At(7, 12), 1u);
}

// A failed load must write 0 to the result register and leave the old block byte for byte as it
// was, which is why the slot is filled and copied before the cases run.
TEST_F(FreeDb, LoadFailuresKeepTheSlot)
{
    put("Dat/ten.txt", tenRows());
    call(FDBcmdFreeDBCtrl, {-1, 8, 0, 1, 4, 1, 2});
    const std::string before = bytesOf(8);
    struct Case {
        const char* what;
        const char* file;
        const char* format;
        std::vector<int32_t> dims;
    } cases[] = {
        {"missing file", "none.txt", "%d", {1, 0}},
        {"format without fields", "ten.txt", "%q", {1, 0}},
        {"a size of 0 before the last", "ten.txt", "%d", {3, 2, 0, 0}},
        {"a negative size", "ten.txt", "%d", {2, -2, 0}},
        {"D past 16", "ten.txt", "%d", {17, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"more sizes than arguments", "ten.txt", "%d", {3, 2}},
        {"negative D", "ten.txt", "%d", {-1}},
    };
    for (const Case& c : cases) {
        // The preset 5 shows that the 0 is really written, not left over.
        RegisterFile[110] = 5;
        std::vector<int32_t> args = {110, 8, 1, text(1000, c.file), 0, text(1100, c.format)};
        args.insert(args.end(), c.dims.begin(), c.dims.end());
        call(FDBcmdFreeDBCtrl, args);
        EXPECT_EQ(RegisterFile[110], 0) << c.what;
        EXPECT_EQ(bytesOf(8), before) << c.what;
    }
    // The missing-file case above has printed already, so the list is emptied to count the lines
    // of this one call.
    debugLines().clear();
    call(FDBcmdFreeDBCtrl, {110, 8, 1, text(1000, "none.txt"), 0, text(1100, "%d"), 1, 0});
    ASSERT_EQ(debugLines().size(), 1u);
    EXPECT_EQ(debugLines()[0], "GLine Load Error:[none.txt]\n");
}

// Mode 0 makes an empty table of given sizes and replaces whatever the slot held. Unlike in a
// load, a last size of 0 is taken literally here: the block is then just its 20-byte header.
TEST_F(FreeDb, AllocAndFree)
{
    call(FDBcmdFreeDBCtrl, {120, 9, 0, 5, 10, 2, 3, 4});
    EXPECT_EQ(RegisterFile[120], 12);
    EXPECT_EQ(DataBufTable[9].size, 12u + 8 + 12 * 12) << "rows of 10 bytes take 12";
    call(FDBcmdFreeDBCtrl, {121, 9, 0, 5, 8, 0});
    EXPECT_EQ(RegisterFile[121], 1) << "no dimensions: one row";
    call(FDBcmdFreeDBCtrl, {122, 9, 0, 5, 8, 2, 3, 0});
    EXPECT_EQ(RegisterFile[122], 0) << "a size 0 makes no rows";
    EXPECT_EQ(DataBufTable[9].size, 20u);
    // Mode 0xFFFF frees the slot and answers -1, the same answer an unknown mode gives below.
    call(FDBcmdFreeDBCtrl, {123, 9, 0xFFFF});
    EXPECT_EQ(RegisterFile[123], -1);
    EXPECT_EQ(DataBufTable[9].block, nullptr);
    EXPECT_EQ(DataBufTable[9].size, 0u) << "a freed table keeps no size";
    call(FDBcmdFreeDBCtrl, {124, 9, 0x4242});
    EXPECT_EQ(RegisterFile[124], -1);
}

// The table is 3 x 2, so element (i, j) is row i + 3 * j. Each index is checked against its own
// dimension: (3, 0) would land on row 3, inside the block, and still must give null.
TEST_F(FreeDb, ElementAtBounds)
{
    call(FDBcmdFreeDBCtrl, {-1, 10, 0, 0, 4, 2, 3, 2});
    uint8_t* rows = DataBufTable[10].block + 20;
    struct Case {
        int32_t i, j;
        int64_t row;  // -1: none
    } cases[] = {{0, 0, 0}, {2, 1, 5}, {1, 1, 4}, {3, 0, -1}, {0, 2, -1}, {-1, 0, -1}, {0, -1, -1}, {INT32_MAX, 0, -1}};
    for (const Case& c : cases) {
        const int32_t at[2] = {c.i, c.j};
        EXPECT_EQ(FDBelementAt(10, at), c.row < 0 ? nullptr : rows + 4 * c.row) << c.i << "," << c.j;
    }
    const int32_t at[2] = {0, 0};
    EXPECT_EQ(FDBelementAt(11, at), nullptr) << "an empty slot";
    EXPECT_EQ(FDBelementAt(32, at), nullptr);
    // A block whose header claims more rows than it holds is no table.
    setU32(10, 12, 1000);
    EXPECT_EQ(FDBelementAt(10, at), nullptr);
}

// Mode 0x101 copies registers into a row and 0x100 copies a row into registers. The arguments are
// first register, first word, word count and then the indices; the result is the number of words
// really copied.
TEST_F(FreeDb, RowWordsAgainstRegisters)
{
    call(FDBcmdFreeDBCtrl, {-1, 12, 0, 0, 16, 2, 3, 2});
    for (int k = 0; k < 4; k++) RegisterFile[200 + k] = 10 + k;
    call(FDBcmdFreeDBCtrl, {130, 12, 0x101, 200, 0, 4, 2, 1});
    EXPECT_EQ(RegisterFile[130], 4);
    const int32_t at[2] = {2, 1};
    uint8_t* row = FDBelementAt(12, at);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(u32At(12, uint64_t(row - DataBufTable[12].block) + 12), 13u);

    // Register and word advance together, and a pair is skipped while either is negative. From
    // register -1 and word 0 with count 3, word 0 is dropped, word 1 (value 11) goes to register 0
    // and word 2 to register 1, so 2 are copied.
    struct Case {
        const char* what;
        int32_t r, w, c;
        int32_t copied;
        int32_t firstReg, firstValue;
    } cases[] = {
        {"stops at register 5000", 4998, 0, 4, 2, 4999, 11},
        {"stops at the row end", 300, 2, 10, 2, 301, 13},
        {"skips a negative register", -1, 0, 3, 2, 0, 11},
        {"skips a negative word", 310, -2, 4, 2, 312, 10},
        {"count 0", 320, 0, 0, 0, 320, 0},
        {"huge count", 330, 0, INT32_MAX, 4, 333, 13},
        {"all skipped", INT32_MIN, 0, INT32_MAX, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Register 0 receives 11 in the negative-register case and must be 0 again for the last
        // one, which expects no write.
        RegisterFile[0] = RegisterFile[320] = 0;
        call(FDBcmdFreeDBCtrl, {131, 12, 0x100, c.r, c.w, c.c, 2, 1});
        EXPECT_EQ(RegisterFile[131], c.copied) << c.what;
        EXPECT_EQ(RegisterFile[c.firstReg], c.firstValue) << c.what;
    }
    RegisterFile[400] = 5;
    call(FDBcmdFreeDBCtrl, {131, 12, 0x100, 400, 0, 4, 3, 0});
    EXPECT_EQ(RegisterFile[131], 0) << "index past its dimension";
    EXPECT_EQ(RegisterFile[400], 5);
    call(FDBcmdFreeDBCtrl, {131, 13, 0x100, 400, 0, 4});
    EXPECT_EQ(RegisterFile[131], 0) << "an empty slot";
}

// Gives the tests slot 14 with six rows of 8 bytes, a float and a second word each, behind a
// 16-byte header, and cell 5 with a 40 x 20 source as the shape to measure.
class FloatList : public FreeDb {
protected:
    void SetUp() override
    {
        FreeDb::SetUp();
        // Six pairs, each word preset so that every write shows.
        call(FDBcmdFreeDBCtrl, {-1, 14, 0, 0, 8, 1, 6});
        for (int k = 0; k < 12; k++) setU32(14, 16 + 4 * k, 0xEEEEEEEE);
        CellRec* c = CELLalloc(5);
        ASSERT_NE(c, nullptr);
        c->srcW = 40;
        c->srcH = 20;
    }
    static uint32_t word(int pair, int half) { return u32At(14, 16 + 8 * pair + 4 * half); }
    static float value(int pair) { return floatOf(word(pair, 0)); }
};

TEST_F(FloatList, FitModeAndDistancesOfZero)
{
    // With the origin at (10, 5) the distances to the cell's edges are 10, 30, 5 and 15. At scale
    // 1 the largest, 30, capped to 15 gives 0.5, and the smallest, 5, raised to 10 gives 2.0. An
    // origin on an edge has distance 0, which no factor can raise, so the scale stays.
    struct Case {
        const char* what;
        int32_t ox, oy, b, c;
        float want;
    } cases[] = {
        {"s fits", 10, 5, 1, 1000, 1.0f},
        {"largest distance capped by c", 10, 5, 1, 15, 0.5f},
        {"smallest distance raised to b", 10, 5, 10, 1000, 2.0f},
        {"a distance of 0 keeps s", 0, 10, 50, 1000, 1.0f},
    };
    for (const Case& c : cases) {
        CELLget(5)->originX = c.ox;
        CELLget(5)->originY = c.oy;
        call(FDBcmdFreeDBCtrl, {-1, 14, 0x8000, 0, 0, 24, 5, 100, c.b, c.c});
        for (int p = 0; p < 6; p++) {
            EXPECT_EQ(value(p), c.want) << c.what;
            EXPECT_EQ(word(p, 1), 0u);
        }
    }
}

TEST_F(FloatList, WritesOnlyPairsInsideTheBlock)
{
    // Pairs 2..9 asked; 2..5 exist. The guard word after the block stays.
    call(FDBcmdFreeDBCtrl, {-1, 14, 0x8000, 0, 2, 8, 5, 50, 0, 1000});
    EXPECT_EQ(word(1, 0), 0xEEEEEEEEu);
    for (int p = 2; p < 6; p++) EXPECT_EQ(value(p), 0.5f) << p;
    call(FDBcmdFreeDBCtrl, {-1, 14, 0x8000, 0, -3, 16, 5, 200, 0, 1000});
    EXPECT_EQ(value(0), 2.0f) << "pairs before the first are skipped, the rest written";
    // A start at INT32_MAX lies past the block for the whole request, and adding to it would
    // overflow 32 bits. This call and the next ask for 3.0, so the 2.0 checked below shows that
    // neither wrote pair 0.
    call(FDBcmdFreeDBCtrl, {-1, 14, 0x8000, 0, INT32_MAX, 16, 5, 300, 0, 1000});
    call(FDBcmdFreeDBCtrl, {-1, 14, 0x8000, 0, 0, 24, 6, 300, 0, 1000});
    EXPECT_EQ(value(0), 2.0f) << "a missing cell writes nothing";
}

TEST_F(FloatList, RoundedForms)
{
    // Mode 16, q = 6 pairs a side over one side: corners of width 1.
    call(FDBcmdFreeDBCtrl, {-1, 14, 0x8000, 16, 0, 24, 5, 100, 1});
    // About 0.414, expected only at the corner pair; the other five keep the full scale of 1.
    const double k = 1.0 / (1.0 + 1.4142135);
    EXPECT_FLOAT_EQ(value(0), float(k));
    for (int p = 1; p < 6; p++) EXPECT_FLOAT_EQ(value(p), 1.0f) << p;
    // Mode 32 at j = 0: r - 1 = s.
    call(FDBcmdFreeDBCtrl, {-1, 14, 0x8000, 32, 0, 24, 5, 100, 20});
    EXPECT_NEAR(value(0), 1.0, 1e-5);
    // The step is a quarter turn over 6 pairs, so 4t is 60 degrees and the bulge factor is 0.5 *
    // 20 * 0.01 * 0.5 + 1 = 1.05. With r about 2.449 the expected value is about 1.572. At pair 0
    // the factor is 1 and r is 2, hence the 1.0 above.
    const double t = 1.5707964 / 6;
    const double r = std::cos(t - 0.7853982) * 2 * 1.4142135;
    EXPECT_FLOAT_EQ(value(1), float(((1 - std::cos(4 * t)) * 20 * 0.01 * 0.5 + 1) * r - 1));
}
}  // namespace
