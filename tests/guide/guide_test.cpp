// The author's guide (docs/authoring.md) run as an author would: its shell
// blocks in order, its script blocks appended to the system script and its
// input block saved as the input file, then what the run left is checked.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>
#include "lib/testlib.h"

namespace {

struct Block {
    std::string kind;  // the fence's word: sh, gks, input, console ...
    std::string text;
};

std::vector<Block> fencedBlocks(const std::string& doc)
{
    std::vector<Block> out;
    std::istringstream in(doc);
    std::string line;
    Block* open = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            if (open) {
                open = nullptr;
            } else {
                out.push_back({line.substr(3), ""});
                open = &out.back();
            }
            continue;
        }
        if (open) open->text += line + "\n";
    }
    return out;
}

std::vector<int32_t> readRegs(const std::string& path)
{
    std::vector<int32_t> r(5000, 0);
    std::ifstream f(path, std::ios::binary);
    f.read(reinterpret_cast<char*>(r.data()), 5000 * 4);
    if (!f) r.clear();
    return r;
}

int dark(uint32_t rgb) { return ((rgb >> 16) & 0xFF) < 0x80 && ((rgb >> 8) & 0xFF) < 0x80; }

// The dark pixels of the window's two text lines in the frame a run of the
// guide's game stops at, with the input given.
std::vector<int> lineInk(const std::string& game, const std::string& input, int frames)
{
    if (!TESTwriteFile(game + "/ink-input.txt", input))
        return {};
    const TestRunResult r = TESTrunRunner(
        "game --input ink-input.txt --frames " + std::to_string(frames) + " --save-dir ink-saves --page ink.png", game);
    int w = 0, h = 0;
    const std::vector<uint32_t> page = TESTreadPng(game + "/ink.png", &w, &h);
    if (r.exitCode != 0x20 || w != 800 || h != 600)
        return {};
    std::vector<int> ink(2, 0);
    for (int k = 0; k < 2; k++)
        for (int y = 482 + 30 * k; y < 508 + 30 * k; y++)
            for (int x = 96; x < 704; x++) ink[k] += dark(page[size_t(y) * w + x] & 0xFFFFFF);
    return ink;
}

}  // namespace

TEST(Guide, ItsGameRunsAsItSays)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    std::string doc = TESTreadFile(std::string(TEST_SOURCE_DIR) + "/docs/authoring.md");
    ASSERT_FALSE(doc.empty());
    std::vector<Block> blocks = fencedBlocks(doc);

    std::string dir = TESTmakeTempDir("guide");
    // The guide's commands, in its order; the script and input blocks are
    // written where they stand.
    std::string script = "set -u\n";
    int gks = 0, sh = 0, input = 0;
    std::string inputText;
    for (size_t i = 0; i < blocks.size(); i++) {
        const Block& b = blocks[i];
        if (b.kind == "sh") {
            script += b.text;
            sh++;
        } else if (b.kind == "gks" || b.kind == "input") {
            std::string part = dir + "/block" + std::to_string(i);
            ASSERT_TRUE(TESTwriteFile(part, b.text));
            // The source starts with the byte-order mark some editors write.
            if (b.kind == "gks" && gks == 0) script += "printf '\\357\\273\\277' > src/_system.gks\n";
            if (b.kind == "input") inputText = b.text;
            script += std::string(b.kind == "gks" ? "cat " : "cp ") + TESTquote(part) +
                      (b.kind == "gks" ? " >> src/_system.gks\n" : " input.txt\n");
            (b.kind == "gks" ? gks : input)++;
        }
    }
    ASSERT_GE(sh, 4);
    ASSERT_GE(gks, 6);
    ASSERT_EQ(input, 1);
    ASSERT_TRUE(TESTwriteFile(dir + "/guide.sh", script));

    std::string build = std::string(TEST_TOOLS_DIR) + "/..";
    std::string cmd = "cd " + TESTquote(dir) + " && B=" + TESTquote(build) + " bash guide.sh > log.txt 2>&1";
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    std::string log = TESTreadFile(dir + "/log.txt");
    SCOPED_TRACE(log);

    // The compiler said nothing, and both runs, loose and packed, ended
    // normally, before their frame limit.
    EXPECT_EQ(log.find("Error"), std::string::npos);
    EXPECT_EQ(log.find("warning"), std::string::npos);
    EXPECT_EQ(log.find("sorano:"), std::string::npos);
    size_t first = log.find("status 0x6820");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("status 0x6820", first + 1), std::string::npos);
    EXPECT_EQ(log.find("steps 2000"), std::string::npos);

    std::string game = dir + "/mygame";
    std::vector<int32_t> regs = readRegs(game + "/regs.bin");
    std::vector<int32_t> packed = readRegs(game + "/packed-regs.bin");
    ASSERT_EQ(regs.size(), 5000u);
    // As the guide reads them: the pick, the load, the movie closed and the
    // sound's position read as it started, before any of it was mixed.
    EXPECT_EQ(regs[100], 0);
    EXPECT_EQ(regs[101], 1);
    EXPECT_EQ(regs[102], 0);
    EXPECT_EQ(regs[103], 0);
    EXPECT_EQ(packed, regs);
    EXPECT_EQ(TESTreadFile(game + "/saves/Save/ZEV_s01.dat").size(), 228484u);

    // The last frame: the last page's text in the window over the sky, and
    // the sky again where the movie played.
    int w = 0, h = 0, sw = 0, sh2 = 0;
    std::vector<uint32_t> page = TESTreadPng(game + "/page.png", &w, &h);
    std::vector<uint32_t> sky = TESTreadPng(game + "/game/Graph/sky.png", &sw, &sh2);
    ASSERT_EQ(w, 800);
    ASSERT_EQ(sw, 800);
    auto at = [&](int x, int y) { return page[size_t(y) * w + x] & 0xFFFFFF; };
    EXPECT_EQ(at(700, 570), 0xFFF8E8u);
    int ink = 0;
    for (int y = 482; y < 508; y++)
        for (int x = 96; x < 240; x++) ink += dark(at(x, y));
    EXPECT_GT(ink, 100);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            int px = 250 + x * 25, py = 130 + y * 19;
            ASSERT_EQ(at(px, py), sky[size_t(py) * sw + px] & 0xFFFFFF) << px << ", " << py;
        }
    // The converted source lost the mark.
    EXPECT_NE(TESTreadFile(game + "/game/Script/_system.gks").rfind("//", 0), std::string::npos);

    // Skip ends where the game waits without a page: Ctrl held from page 4
    // (after the pick) into the movie and let go there. At twice the pace
    // the movie of three seconds, about 190 frames at the game's, would
    // still play at frame 500.
    std::string skipInput;
    std::istringstream lines(inputText);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#' && std::atoi(line.c_str()) < 200) skipInput += line + "\n";
    ASSERT_TRUE(TESTwriteFile(game + "/skip.txt", skipInput + "230 key down Ctrl\n260 key up Ctrl\n"));
    for (const int frames : {300, 500}) {
        SCOPED_TRACE(frames);
        const TestRunResult r = TESTrunRunner(
            "game --input skip.txt --frames " + std::to_string(frames) + " --save-dir skip-saves --regs skip.bin", game);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const std::vector<int32_t> skip = readRegs(game + "/skip.bin");
        ASSERT_EQ(skip.size(), 5000u);
        EXPECT_EQ(skip[101], 1) << "the load happened";
        EXPECT_EQ(skip[102], frames == 300 ? 1 : 0) << "the movie plays, then has closed";
    }
    // The text is typed at the guide's speed: ten frames into the first
    // page part of its first line shows, at thirty that line is whole and
    // the second one comes.
    const std::vector<int> at10 = lineInk(game, "", 10), at30 = lineInk(game, "", 30), at59 = lineInk(game, "", 59);
    ASSERT_TRUE(at10.size() == 2 && at30.size() == 2 && at59.size() == 2);
    EXPECT_TRUE(at10[0] > 0 && at10[0] < at59[0]) << at10[0] << " of " << at59[0];
    EXPECT_EQ(at10[1], 0);
    EXPECT_EQ(at30[0], at59[0]);
    EXPECT_TRUE(at30[1] > 0 && at30[1] < at59[1]) << at30[1] << " of " << at59[1];
    // The auto key, tapped at the first page's end, turns it as an advance
    // key does and starts auto mode: the second page, typed by frame 120,
    // still shows 80 frames on, and auto has turned it by frame 300. Also
    // pressed and let go inside one frame, as a quick tap often is: auto
    // started by the release took the press, in the same frame, for a key
    // that stops it, and the page waited for the advance key.
    const std::vector<int> advanced = lineInk(game, "60 key down Return\n61 key up Return\n", 120);
    for (const char* autoKey : {"60 key down D\n61 key up D\n", "60 key down D\n60 key up D\n",
             "60 key down Delete\n60 key up Delete\n", "60 key down KpMinus\n60 key up KpMinus\n"}) {
        SCOPED_TRACE(autoKey);
        const std::vector<int> page2 = lineInk(game, autoKey, 120), later = lineInk(game, autoKey, 200),
                               turned = lineInk(game, autoKey, 300);
        ASSERT_TRUE(page2.size() == 2 && later.size() == 2 && turned.size() == 2);
        EXPECT_EQ(page2, advanced) << "the second page does not show";
        EXPECT_NE(page2, at59);
        EXPECT_EQ(later, page2) << "auto turned the page before a reader could read it";
        EXPECT_NE(turned[0], page2[0]) << "auto never turned the page";
    }
    TESTremoveDir(dir);
}
