// A saved cell's words at the ends of their range, written into a slot file
// the engine made and loaded by a second run that draws the cells: values
// the engine can hold load and draw, one that it never puts there makes the
// slot read as empty, and play goes on as if there were none.
#include <gtest/gtest.h>
#include <climits>
#include <ostream>
#include <string>
#include <vector>
#include "engine/reset.h"
#include "game/saveset.h"
#include "game/slotfile.h"
#include "game/snapshot.h"
#include "runner_run.h"

namespace {

// Cells 5 to 8 show surface 20 (kept across the load), each running a task
// with a wait and a loop of its own; they are the save list's first four
// entries. The second run loads slot 3 before it makes the cells again: the
// list names them before the load, as the restore takes them from there.
const std::string kScript = std::string(":Start\n") +
    "SMake 20, 64, 48\n"
    "SFillR 20, 0, 0, -1, -1, 0xFFC04000\n"
    "ISSurfSet(20)\n"
    "IChrSet(5)\nIChrSet(6)\nIChrSet(7)\nIChrSet(8)\n" +
    kLoadSlot3IfFound +
    "CMake 5, 20, 0, 0, 64, 48, 100, 80, 0, 10\n"
    "CMake 6, 20, 0, 0, 64, 48, 300, 80, 0, 10\n"
    "CMake 7, 20, 0, 0, 64, 48, 100, 300, 0, 10\n"
    "CMake 8, 20, 0, 0, 64, 48, 300, 300, 0, 10\n"
    "CShow 5, 1\nCShow 6, 1\nCShow 7, 1\nCShow 8, 1\n"
    "CAnime 5, \"Anim\"\nCAnime 6, \"Anim\"\nCAnime 7, \"Anim\"\nCAnime 8, \"Anim\"\n"
    "IPageStart(1)\n"
    "@12 = @12 + 1\n"
    "ISave(3)\n"
    ":L\nWait 1\nJump \"L\"\n"
    ":Anim\nWait 1\nLoop 3, \"Anim\"\nJump \"Anim\"\n";
constexpr int kCells = 4;

constexpr int64_t kAny = INT64_MIN;  // no narrower range than the word's own

struct WordCase {
    const char* name;
    int word;
    int64_t lo = kAny, hi = kAny;  // what the engine can put there
    std::vector<std::pair<int, uint32_t>> also = {};  // other words of every cell
    std::vector<uint32_t> extra = {};  // a value beyond the three extremes
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kInf = 0x7F800000u;  // a float word's infinity
const std::vector<std::pair<int, uint32_t>> kRotated = {{25, 3 + 1}, {26, 1}};

const WordCase kWords[] = {
    {"drawSurf", 0},
    {"srcSurf", 3},
    {"drawMode", 4},
    {"x", 6},
    {"y", 7},
    {"z", 8},
    {"priority", 9},
    {"ratio", 10, kAny, kAny, {}, {kInf}},
    {"srcX", 11},
    {"srcY", 12},
    {"srcW", 13},
    {"srcH", 14},
    {"originX", 15},
    {"originY", 16},
    {"scaleX", 17, kAny, kAny, {}, {kInf}},
    {"scaleY", 18, kAny, kAny, {}, {kInf}},
    {"scaleZ", 19, kAny, kAny, {}, {kInf}},
    {"shown", 23},
    {"effect", 25, 0, 48},
    {"extSlot", 26},
    {"clipIndex", 27, 0, 15},
    {"tone", 28},
    {"alpha", 29},
    {"alphaMode", 30, 0, 3},
    {"toneColour", 31},
    {"colourKey", 32},
    {"work", 33},
    {"taskSlot", 47, 0, 63},
    {"msgWin", 51, 0, 31},
    {"waitCount", 52},
    {"loopPc", 53},
    {"loopCount", 54},
    {"showDepth", 55, 0, 3},
    {"showStack", 56},
    {"kind", 60, 0, 3},
    {"captureSrc", 61},
    {"captureSrcOfACaptureCell", 61, kAny, kAny, {{60, 3}}},
    {"xOfARotatedCell", 6, kAny, kAny, kRotated},
    {"scaleXOfARotatedCell", 17, kAny, kAny, kRotated, {kInf}},
};

// The first run's slot file as words, its registers and its page; then
// second runs that load words written back as a slot file.
class CellWords : public RunnerGame {
protected:
    std::string firstRegs;
    std::vector<uint32_t> firstPage, words;

    std::string slotPath() const { return here + "/saves/Save/ZEV_s03.dat"; }
    // The first run is the same for every case: a program that runs the
    // cases one after another runs it once.
    void runFirst()
    {
        ASSERT_TRUE(writeScript(game, kScript.c_str()));
        static std::string keptRegs;
        static std::vector<uint32_t> keptPage, keptWords;
        if (keptWords.empty()) {
            takeFirst();
            if (HasFatalFailure()) return;
            keptRegs = firstRegs;
            keptPage = firstPage;
            keptWords = words;
        }
        firstRegs = keptRegs;
        firstPage = keptPage;
        words = keptWords;
    }
    void takeFirst()
    {
        const TestRunResult r =
            TESTrunRunner(TESTquote(game) + " --frames 6 --save-dir saves --regs first.bin --page first.png", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        firstRegs = TESTreadFile(here + "/first.bin");
        ASSERT_EQ(regAt(firstRegs, 3000), 0) << "no slot before the first save";
        int w = 0, h = 0;
        firstPage = TESTreadPng(here + "/first.png", &w, &h);
        ASSERT_EQ(w, 800);
        ASSERT_EQ(h, 600);
        std::string file = TESTreadFile(slotPath());
        ASSERT_EQ(file.size(), size_t(SLOT_FILE_SIZE));
        // The key and magic the runner wrote the file with.
        ENGreset();
        words.assign(SNAPSHOT_WORDS, 0);
        ASSERT_EQ(SAVEparseSlotFile(reinterpret_cast<uint8_t*>(file.data()), file.size(), SaveFileSets[1].magic,
                                    words.data(), nullptr), 1);
        for (int k = 0; k < kCells; k++) {
            ASSERT_EQ(cellWord(words, k, 3), 20u) << "cell " << 5 + k << " is entry " << k << " of the save list";
            ASSERT_NE(cellWord(words, k, 48), 0xFFFFFFFFu) << "its task is saved";
        }
    }
    static uint32_t& cellWord(std::vector<uint32_t>& w, int entry, int word)
    {
        return w[SNAP_CELLS + entry * SNAP_CELL_BLOCK + word];
    }
    // A second run that finds w in slot 3; its registers and page.
    void runSecond(const std::vector<uint32_t>& w, std::string* regs, std::vector<uint32_t>* page)
    {
        std::string file(SLOT_FILE_SIZE, '\0');
        const SaveTimeRec t{2023, 12, 0, 24, 23, 59, 58, 0};
        ASSERT_EQ(SAVEbuildSlotFile(reinterpret_cast<uint8_t*>(file.data()), w.data(), t, SaveFileSets[1].magic), 1);
        ASSERT_TRUE(TESTwriteFile(slotPath(), file));
        const TestRunResult r =
            TESTrunRunner(TESTquote(game) + " --frames 6 --save-dir saves --regs second.bin --page second.png", here);
        // A sanitizer's report ends the run at once in the sanitizer build.
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        EXPECT_EQ(r.out.find("runtime error"), std::string::npos) << r.out;
        *regs = TESTreadFile(here + "/second.bin");
        int pw = 0, ph = 0;
        *page = TESTreadPng(here + "/second.png", &pw, &ph);
    }
    // Cell entry k of the save list gets values[k]; the run loads the slot
    // (held) or finds it empty, and goes on as the first run did.
    void loadWith(const WordCase& c, const std::vector<uint32_t>& values, bool held)
    {
        std::vector<uint32_t> forged = words;
        for (size_t k = 0; k < values.size(); k++) {
            for (const auto& [word, value] : c.also) cellWord(forged, int(k), word) = value;
            cellWord(forged, int(k), c.word) = values[k];
        }
        std::string regs;
        std::vector<uint32_t> page;
        runSecond(forged, &regs, &page);
        if (HasFatalFailure()) return;
        EXPECT_EQ(regAt(regs, 3000) != 0, held) << (held ? "the slot read as empty" : "the slot loaded");
        for (int n = 0; n < 2000; n++) ASSERT_EQ(regAt(regs, n), regAt(firstRegs, n)) << "register " << n;
        if (!held) {
            EXPECT_TRUE(page == firstPage) << "play changed";
        }
    }
};

// The file as the engine wrote it loads, and the restored cells are drawn
// as the first run drew them.
TEST_F(CellWords, TheSlotAsSavedLoadsAndDrawsTheCells)
{
    if (!TESTtoolsBuilt()) GTEST_SKIP() << "tools not built";
    runFirst();
    if (HasFatalFailure()) return;
    for (int k = 0; k < kCells; k++) {
        const int x = 120 + 200 * (k % 2), y = 100 + 220 * (k / 2);
        ASSERT_EQ(firstPage[size_t(y) * 800 + x] & 0xFFFFFF, 0xC04000u) << "the first run drew cell " << 5 + k;
    }
    std::string regs;
    std::vector<uint32_t> page;
    runSecond(words, &regs, &page);
    if (HasFatalFailure()) return;
    EXPECT_NE(regAt(regs, 3000), 0) << "the slot read as empty";
    EXPECT_TRUE(page == firstPage) << "the display page differs";
}

class CellWordAtExtremes : public CellWords, public ::testing::WithParamInterface<WordCase> {};

// A word of any value: one cell at each extreme, in one load. A bounded
// word: its two ends load together; each extreme and the first value past
// the end load alone and are refused.
TEST_P(CellWordAtExtremes, LoadsAndDrawsOnlyWithinItsRange)
{
    if (!TESTtoolsBuilt()) GTEST_SKIP() << "tools not built";
    const WordCase& c = GetParam();
    runFirst();
    if (HasFatalFailure()) return;
    std::vector<uint32_t> extremes = {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    if (c.lo == kAny) {
        extremes.insert(extremes.end(), c.extra.begin(), c.extra.end());
        ASSERT_LE(extremes.size(), size_t(kCells));
        SCOPED_TRACE(c.name);
        loadWith(c, extremes, true);
        return;
    }
    {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.lo << " and " << c.hi);
        loadWith(c, {uint32_t(int32_t(c.lo)), uint32_t(int32_t(c.hi))}, true);
        if (HasFatalFailure()) return;
    }
    extremes.push_back(uint32_t(int32_t(c.hi + 1)));
    for (uint32_t v : extremes) {
        SCOPED_TRACE(testing::Message() << c.name << " = 0x" << std::hex << v);
        loadWith(c, {v}, false);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Saved, CellWordAtExtremes, ::testing::ValuesIn(kWords),
                         [](const testing::TestParamInfo<WordCase>& i) { return std::string(i.param.name); });

}  // namespace
