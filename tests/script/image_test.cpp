/*
 * Checks the script image loader on images built in memory: which ones it accepts, where their
 * labels resolve, and how loaded images share a cache of slots. Many tests take one small good
 * image, change its builder or its bytes, then parse it alone or load it into the cache. A loaded
 * image is known by a slot number from 1 up, and 0 stands for failure. The cache is global and
 * keyed by script name, so a test that loads again under the same name first frees the slot.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <random>
#include "imgbuild.h"
#include "script/cell.h"
#include "script/image.h"
#include "script/vm.h"

namespace {

// Every test begins with an empty cache and fresh cells, because the eviction and order checks
// depend on exactly which slots are filled and who holds them.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SCRreset();
        CELLstartup();
        // Slot 0 is no slot, so the main task protects nothing from eviction until a test gives it
        // a slot.
        CELLget(TASK_MAIN)->taskSlot = 0;
    }
    void TearDown() override
    {
        SCRreset();
        CELLshutdown();
    }
};

// Two statements of four cells each (register, number, assignment, end), 8 bytes a cell: 64 bytes
// of code, with the labels at byte offsets 0 and 32. The byte positions and cell numbers used in
// the tests below rest on this layout, so a change here means changing them too.
TestImage simpleImage()
{
    TestImage t;
    t.label("Start").reg(1).num(5).kw(KW_ASSIGN, 1).end();
    t.label("Next").reg(2).num(6).kw(KW_ASSIGN, 1).end();
    return t;
}

// Returns the slot number or 0. The name is the cache key: when it is already loaded, the bytes
// are not needed and the old slot comes back.
int32_t load(const char* name, const std::vector<uint8_t>& b)
{
    return SCRloadScriptFromMemory(name, b.data(), b.size());
}

}  // namespace

TEST_F(ImageTest, ValidImageLoadsWithItsParts)
{
    TestImage t = simpleImage();
    t.blocks.push_back({1, 1, 0});
    // A block entry may carry GSX_NONE in place of a code offset, and it still counts as a block.
    t.blocks.push_back({1, 4, GSX_NONE});
    auto b = t.bytes();
    int32_t s = load("Foo.gks", b);
    ASSERT_GT(s, 0);
    ScriptSlot* slot = SCRslot(s);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->name, "Foo");
    EXPECT_STREQ(slot->file, "Foo.gks");
    EXPECT_EQ(slot->image.cellCount, 8u);
    EXPECT_EQ(slot->image.labelCount, 2u);
    EXPECT_EQ(slot->image.blockCount, 2u);
    // Addresses are offsets, never pointers.
    EXPECT_EQ(SCRfindLabel(s, "Start", 0), 1u);
    // Labels resolve to cell numbers counted from 1, which leaves 0 for not found: byte offset 32
    // is 32 / 8 + 1 = 5.
    EXPECT_EQ(SCRfindLabel(s, "Next", 0), 5u);
    EXPECT_EQ(SCRfindLabel(s, nullptr, 0), 1u);
    // The loader closes the code with its own sentinel.
    EXPECT_EQ(slot->image.code[8].kind, KW_END_OF_CODE);
}

TEST_F(ImageTest, LabelLookupUsesTheIdentifierOnly)
{
    int32_t s = load("a", simpleImage().bytes());
    ASSERT_GT(s, 0);
    // The name ends at the first character that cannot belong to an identifier, here the space, so
    // the words after it are ignored. The rest must match whole: neither a shorter nor a longer
    // name will do.
    EXPECT_EQ(SCRfindLabel(s, "Next and more words", 0), 5u);
    EXPECT_EQ(SCRfindLabel(s, "Next", 0), 5u);
    EXPECT_EQ(SCRfindLabel(s, "next", 0), 0u);  // case counts
    EXPECT_EQ(SCRfindLabel(s, "Nex", 0), 0u);
    EXPECT_EQ(SCRfindLabel(s, "NextX", 0), 0u);
    EXPECT_EQ(SCRfindLabel(s + 1, "Next", 0), 0u);  // no script in that slot
}

TEST_F(ImageTest, NoLabelsMeansCodeStartAndLabelAtTheEndIsAccepted)
{
    TestImage t;
    t.num(1).kw(121, 1).end();
    int32_t s = load("nolabel", t.bytes());
    ASSERT_GT(s, 0);
    EXPECT_EQ(SCRfindLabel(s, nullptr, 0), 1u);

    TestImage u = simpleImage();
    u.label("End");  // after the last cell: lands on the sentinel
    int32_t s2 = load("endlabel", u.bytes());
    ASSERT_GT(s2, 0);
    // The eight cells are numbers 1 to 8, so 9 is the sentinel that the loader adds.
    EXPECT_EQ(SCRfindLabel(s2, "End", 0), 9u);
}

TEST_F(ImageTest, MalformedImagesAreRefused)
{
    const std::vector<uint8_t> good = simpleImage().bytes();
    // Two bytes of the offset are enough for an image this small. Within a cell, byte 1 holds the
    // argument count, bytes 2 and 3 the kind, and bytes 4 to 7 the value; the edits below address
    // cells by this.
    const uint32_t codeOff = good[32] | good[33] << 8;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Each edit breaks one rule of the format. In the wrapping case, 0xFFFFFFF8 + 16 comes to 8 in
    // 32 bits, so a bounds check done in 32 bits would take the code for part of the file. The
    // label code of 72 lies past the 64 bytes of code, while 64 itself would be allowed as a label
    // at the end.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"short header", [](auto& b) { b.resize(39); }},
        {"magic", [](auto& b) { b[3] = '2'; }},
        {"signature", [](auto& b) { TESTput32(b, 4, 0x04C40198); }},
        {"pool beyond file", [](auto& b) { TESTput32(b, 12, 0x1000); }},
        {"offset wraps 32 bits", [](auto& b) { TESTput32(b, 32, 0xFFFFFFF8); TESTput32(b, 36, 16); }},
        {"code beyond file", [](auto& b) { b.resize(b.size() - 4); }},
        {"label size not a multiple", [](auto& b) { TESTput32(b, 20, 17); }},
        {"code size not a multiple", [](auto& b) { TESTput32(b, 36, 60); }},
        {"no code", [](auto& b) { TESTput32(b, 36, 0); }},
        {"code not ended", [codeOff](auto& b) { b[codeOff + 7 * 8 + 2] = 121; }},
        {"keyword beyond table", [codeOff](auto& b) { b[codeOff + 2 * 8 + 2] = 0x97; b[codeOff + 2 * 8 + 3] = 1; }},
        {"sentinel kind in image", [codeOff](auto& b) { b[codeOff + 2 * 8 + 2] = 0x97; b[codeOff + 2 * 8 + 3] = 1; }},
        {"string without pool flag", [codeOff](auto& b) { b[codeOff + 2] = 0x02; b[codeOff + 3] = 0x80; }},
        {"pool offset outside", [codeOff](auto& b) { b[codeOff] = 1; TESTput32(b, codeOff + 4, 4000); }},
        {"label name outside pool", [](auto& b) { TESTput32(b, 56 + 4, 999); }},
        {"label code unaligned", [](auto& b) { TESTput32(b, 56 + 12, 3); }},
        {"label code beyond code", [](auto& b) { TESTput32(b, 56 + 12, 72); }},
        // 255 right operands and the left one: past what an argument cursor counts.
        {"argument count too large", [codeOff](auto& b) { b[codeOff + 2 * 8 + 1] = 255; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = good;
        c.spoil(b);
        ScriptImage img;
        EXPECT_EQ(SCRparseImage(b.data(), b.size(), &img), 0);
        EXPECT_EQ(load("bad", b), 0);
        // A slot left behind under this name would turn the next case's load into a cache hit, and
        // its bytes would not be looked at.
        EXPECT_EQ(SCRfindSlot(-1, "bad"), 0);
    }
    // The unspoilt image passes, so each case above fails for its own reason.
    EXPECT_GT(load("good", good), 0);
}

// Operand kinds that the machine never makes are no reason to refuse an
// image: they read as nothing where they stand.
TEST_F(ImageTest, OperandKindsOfNoMeaningAreAccepted)
{
    const std::vector<uint8_t> good = simpleImage().bytes();
    const uint32_t codeOff = good[32] | good[33] << 8;
    for (uint16_t kind : {uint16_t(0x8003), uint16_t(OPK_PLACEHOLDER), uint16_t(0x8555), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(kind);
        std::vector<uint8_t> b = good;
        b[codeOff + 2] = uint8_t(kind);
        b[codeOff + 3] = uint8_t(kind >> 8);
        ScriptImage img;
        ASSERT_EQ(SCRparseImage(b.data(), b.size(), &img), 1);
        // The loader keeps the odd kind as it is and does not rewrite it.
        EXPECT_EQ(img.code[0].kind, kind);
        SCRfreeImage(&img);
        EXPECT_GT(load("odd", b), 0);
        // Without this the next kind would hit the cached image and its own bytes would go
        // untested.
        SCRfreeSlot(SCRfindSlot(-1, "odd"));
    }
}

// A keyword cell takes its arguments and left operands from what the code
// of its statement pushed before it; more than that is refused.
TEST_F(ImageTest, KeywordsTakeNoMoreThanTheCodePushedBeforeThem)
{
    struct Case {
        const char* what;
        std::function<void(TestImage&)> build;
        bool loads;
    };
    // The parser counts operands through each statement: an operand adds one, and an operator
    // takes its right and left ones and leaves a value. So 2, 3 and one operator leave a single
    // operand, enough for a command of one argument but not for a second operator. At a label or
    // block entry the count is not known, so the claim is let through, until the statement end
    // starts the count afresh.
    const Case cases[] = {
        {"assignment with both operands", [](TestImage& t) { t.reg(1).num(5).kw(KW_ASSIGN, 1).end(); }, true},
        {"assignment without its left operand", [](TestImage& t) { t.num(5).kw(KW_ASSIGN, 1).end(); }, false},
        {"command without its argument", [](TestImage& t) { t.kw(121, 1).end(); }, false},
        {"claim of 127 with nothing pushed", [](TestImage& t) { t.kw(121, 127).end(); }, false},
        {"claim of 255 with 254 pushed",
            [](TestImage& t) {
                for (int i = 0; i < 254; i++)
                    t.num(i);
                // One more than was pushed, at the top of the range a count byte can hold.
                t.kw(314, 255).end();
            },
            false},
        {"operands of the statement before", [](TestImage& t) { t.num(1).end().kw(121, 1).end(); }, false},
        {"an operator's value is an operand", [](TestImage& t) { t.num(2).num(3).kw(16, 1).kw(121, 1).end(); }, true},
        {"an operator takes both its operands", [](TestImage& t) { t.num(2).num(3).kw(16, 1).kw(16, 1).end(); }, false},
        {"the stack keeps at most its size",
            [](TestImage& t) {
                for (int i = 0; i < 300; i++)
                    t.num(i);
                // The stack keeps 256 of the 300 operands, which still covers the 127 claimed.
                t.kw(121, 127).end();
            },
            true},
        {"a labelled statement may use what a jump left", [](TestImage& t) { t.label("L").kw(121, 1).end(); }, true},
        {"a block entry may too",
            [](TestImage& t) {
                t.num(1).end();
                // The offset is taken before the next cell is added, so the entry points at the
                // command that follows: two cells of 8 bytes, offset 16.
                t.blocks.push_back({1, BlockEndIf, uint32_t(t.code.size() * GSX_CELL_SIZE)});
                t.kw(121, 1).end();
            },
            true},
        {"counted again after the statement end", [](TestImage& t) { t.label("L").kw(121, 1).end().kw(121, 1).end(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestImage t;
        c.build(t);
        std::vector<uint8_t> b = t.bytes();
        ScriptImage img;
        EXPECT_EQ(SCRparseImage(b.data(), b.size(), &img), c.loads ? 1 : 0);
        // Runs for refused images too, so a failed parse must leave img in a state that can be
        // freed.
        SCRfreeImage(&img);
    }
}

// Argument counts of 128 to 255 are a statement's own: its keyword cell
// keeps the count whole, its record's left operands added.
TEST_F(ImageTest, ArgumentCountsUpTo255Load)
{
    // Arguments and left operands together reach at most 255: the assignment has 254 and 1. One
    // argument more would be the count that the malformed images above are refused for.
    struct Case {
        uint16_t kw;
        int argc;
        int left;
    } cases[] = {{314, 128, 0}, {314, 200, 0}, {314, 255, 0}, {KW_ASSIGN, 254, 1}, {4, 255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kw << " with " << c.argc);
        TestImage t;
        for (int i = 0; i < c.argc + c.left; i++)
            t.num(i);
        t.kw(c.kw, uint8_t(c.argc)).end();
        std::vector<uint8_t> b = t.bytes();
        ScriptImage img;
        ASSERT_EQ(SCRparseImage(b.data(), b.size(), &img), 1);
        // The operands fill the cells before it, so the keyword cell's index equals their number.
        // For the assignment, cell 255 holds a count of 255.
        EXPECT_EQ(img.code[c.argc + c.left].argc, c.argc + c.left);
        SCRfreeImage(&img);
        EXPECT_GT(load("wide", b), 0);
        SCRfreeSlot(SCRfindSlot(-1, "wide"));
    }
}

TEST_F(ImageTest, PoolOffsetsNeedATerminator)
{
    TestImage t;
    t.text("abc").kw(101, 1).end();
    std::vector<uint8_t> b = t.bytes();
    // Pool "abc\0" padded to 8; drop the padding and the NUL from the pool size.
    TESTput32(b, 12, 3);
    EXPECT_EQ(load("unterminated", b), 0);
    // Four bytes take in the NUL but not the padding, so the pool size need not be a padded one.
    TESTput32(b, 12, 4);
    EXPECT_GT(load("terminated", b), 0);
}

TEST_F(ImageTest, BlockEntriesAreChecked)
{
    TestImage t = simpleImage();
    // An offset of 12 falls inside a cell, and 72 lies one cell past the end. The end itself, 64,
    // is allowed, as it is for labels.
    t.blocks.push_back({1, 1, 12});
    EXPECT_EQ(load("b1", t.bytes()), 0);
    t.blocks.back().code = 64 + 8;
    EXPECT_EQ(load("b2", t.bytes()), 0);
    t.blocks.back().code = 64;
    EXPECT_GT(load("b3", t.bytes()), 0);
}

TEST_F(ImageTest, CaseAndExtensionVariantsHitTheCache)
{
    const auto b = simpleImage().bytes();
    int32_t a = load("Foo.gks", b);
    int32_t other = load("Bar.gks", b);
    ASSERT_GT(a, 0);
    ASSERT_GT(other, 0);
    // The list runs from the most recently used slot to the least, and a 0 ends it.
    EXPECT_EQ(ScriptSlotCache.mruList[0], other);
    EXPECT_EQ(SCRfindSlot(-1, "foo"), a);
    // Folder, extension and letter case play no part in the match, so the source name and the
    // compiled name share one slot.
    EXPECT_EQ(SCRfindSlot(-1, "FOO.GKX"), a);
    EXPECT_EQ(SCRfindSlot(-1, "sub\\foo.gks"), a);
    // A hit needs no data and moves the slot to the front.
    EXPECT_EQ(SCRloadScriptFromMemory("foo", nullptr, 0), a);
    EXPECT_EQ(ScriptSlotCache.mruList[0], a);
    EXPECT_EQ(ScriptSlotCache.mruList[1], other);
    EXPECT_EQ(ScriptSlotCache.mruList[2], 0);
}

TEST_F(ImageTest, SixtyFourthLoadEvictsTheLeastRecentFreeSlot)
{
    const auto b = simpleImage().bytes();
    char name[32];
    int32_t first = 0, second = 0;
    for (int i = 0; i < SLOT_COUNT; i++) {
        std::snprintf(name, sizeof(name), "s%02d", i);
        int32_t s = load(name, b);
        ASSERT_GT(s, 0) << i;
        if (i == 0) first = s;
        if (i == 1) second = s;
    }
    // The least recent one runs the main task, so the next one goes.
    CELLget(TASK_MAIN)->taskSlot = first;
    int32_t s = load("new", b);
    EXPECT_EQ(s, second);
    EXPECT_EQ(SCRfindSlot(-1, "s01"), 0);
    EXPECT_EQ(SCRfindSlot(-1, "s00"), first);
    EXPECT_EQ(ScriptSlotCache.mruList[0], s);
}

TEST_F(ImageTest, EvictionSparesEverySlotThatATaskRuns)
{
    // The main task and 50 cell tasks can hold at most 51 of the 63 slots;
    // hold the 51 least recent ones and the victim is the next one.
    const auto b = simpleImage().bytes();
    char name[32];
    int32_t slots[SLOT_COUNT];
    for (int i = 0; i < SLOT_COUNT; i++) {
        std::snprintf(name, sizeof(name), "t%02d", i);
        slots[i] = load(name, b);
        ASSERT_GT(slots[i], 0);
    }
    CELLget(TASK_MAIN)->taskSlot = slots[0];
    for (int i = 0; i < ACTIVE_TASK_MAX; i++) {
        ASSERT_NE(CELLalloc(i), nullptr);
        CELLget(i)->taskSlot = slots[1 + i];
        // No script is started here. The cell, its slot and its place in the active list are
        // filled in by hand, which is enough for the slot to count as in use.
        activeTasks.task[i] = i;
    }
    activeTasks.count = ACTIVE_TASK_MAX;
    // Slots 0 to 50 of the array are held, so the choice falls on index 51. The load that follows
    // must arrive at the same slot.
    EXPECT_EQ(SCRchooseVictimSlot(-1, "extra"), slots[1 + ACTIVE_TASK_MAX]);
    int32_t s = load("extra", b);
    EXPECT_EQ(s, slots[1 + ACTIVE_TASK_MAX]);
    for (int i = 0; i <= ACTIVE_TASK_MAX; i++)
        EXPECT_NE(SCRfindSlot(-1, (std::snprintf(name, sizeof(name), "t%02d", i), name)), 0) << i;
    for (int i = 0; i < ACTIVE_TASK_MAX; i++)
        CELLfree(i);
}

TEST_F(ImageTest, LoadFailsWhenNoSlotCanBeHad)
{
    // A refused image frees the slot it took, so a failed load leaves no trace.
    const auto b = simpleImage().bytes();
    std::vector<uint8_t> bad = b;
    bad[0] = 'X';
    EXPECT_EQ(load("x", bad), 0);
    // Slots are numbered from 1, so the loop includes SLOT_COUNT itself. An empty name marks a
    // free slot.
    for (int i = 1; i <= SLOT_COUNT; i++)
        EXPECT_EQ(ScriptSlotCache.slot[i].name[0], 0);
    EXPECT_EQ(ScriptSlotCache.mruList[0], 0);
    // The image is good, but an empty name cannot be a cache key.
    EXPECT_EQ(load("", b), 0);
}

TEST_F(ImageTest, FuzzedImagesNeverCrashTheLoader)
{
    TestImage t = simpleImage();
    t.blocks.push_back({1, 1, 0});
    t.blocks.push_back({1, 4, 32});
    t.text("some text").kw(101, 1).end();
    const std::vector<uint8_t> good = t.bytes();
    // The fixed seed gives the same series of edits on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    int accepted = 0;
    for (int iter = 0; iter < 200000; iter++) {
        std::vector<uint8_t> b = good;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; e++) {
            switch (rng() % 4) {
            case 0: b[rng() % b.size()] = uint8_t(rng()); break;
            case 1: b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8)); break;
            // The edit overwrites an aligned 32-bit word, as the header fields are. Below four
            // bytes there is no such word, and the remainder would be taken by zero.
            case 2: if (b.size() >= 4) TESTput32(b, (rng() % (b.size() / 4)) * 4, uint32_t(rng())); break;
            // The cut may leave nothing, and a later edit in the same round takes a remainder by
            // the size, so one byte is put back.
            case 3: b.resize(rng() % (b.size() + 1)); if (b.empty()) b.push_back(0); break;
            }
        }
        int32_t s = load("fuzz", b);
        if (s) {
            accepted++;
            SCRfindLabel(s, nullptr, 0);
            SCRfindLabel(s, "Start", 0);
            SCRfindLabel(s, "Next", 0);
            // Keeps the next round from hitting the cache and skipping its own bytes.
            SCRfreeSlot(s);
        }
    }
    // If every image were refused, the label lookups above would not have been exercised at all.
    EXPECT_GT(accepted, 0);
}

TEST(ScriptNames, NormalisationAndTail)
{
    char p[64] = "dir:sub/file.gks";
    SCRnormalizePath(p);
    EXPECT_STREQ(p, "dir\\sub\\file.gks");
    EXPECT_STREQ(SCRfileNameTail(p), "file.gks");
    EXPECT_STREQ(SCRfileNameTail("plain"), "plain");
    // A double-byte character whose second byte is '\' is not a separator.
    char sj[64] = "\x95\x5c/x";
    SCRnormalizePath(sj);
    EXPECT_STREQ(sj, "\x95\x5c\\x");
    // The second byte belongs to the character before it, so the tail is the whole string and not
    // an empty one.
    EXPECT_STREQ(SCRfileNameTail("\x95\x5c"), "\x95\x5c");
    EXPECT_EQ(SCRidentLength("Start more"), 5u);
    // The double-byte character counts as two bytes, then '_' and '1' make 4, and ':' ends the
    // identifier.
    EXPECT_EQ(SCRidentLength("\x82\xa0_1:x"), 4u);
    EXPECT_EQ(SCRhashName("", 0), 0u);
    EXPECT_EQ(SCRhashName("A", 1), 65u);
    // Each step multiplies by 137, adds the byte and keeps the remainder by 4014: 65 * 137 + 66 =
    // 8971, which leaves 943.
    EXPECT_EQ(SCRhashName("AB", 2), (65u * 137u + 66u) % 4014u);
    // Bytes count as signed characters.
    EXPECT_EQ(SCRhashName("\xff", 1), uint32_t(-1) % 4014u);
}
