// Pictures a script loads under the headless runner: a BMP of a depth whose
// rows are not read is its header's size to the script, blank, and named
// once on standard error.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "picmake.h"
#include "saves/runner_run.h"

namespace {

class PictureRun : public RunnerGame {};

TEST_F(PictureRun, ABmpOfAnUnreadDepthIsItsHeadersSizeAndNamedOnce)
{
    ASSERT_TRUE(TESTwriteFile(game + "/Graph/four.bmp", [] {
        Bytes f = TESTmakeBmp(4, 127, 64, std::vector<Bytes>(64, Bytes(64, 0x5A)), std::vector<uint32_t>(16, 0xFFFFFFFF));
        return std::string(f.begin(), f.end());
    }()));
    ASSERT_TRUE(TESTwriteFile(game + "/Graph/one.bmp", [] {
        Bytes f = TESTmakeBmp(1, 33, 5, std::vector<Bytes>(5, Bytes(5, 0xA5)), {0, 0xFFFFFFFF});
        return std::string(f.begin(), f.end());
    }()));
    // Surface 1 is 7 x 9 before the load; a white cell is made at the size
    // the script reads back, and the picture is loaded again every frame.
    ASSERT_TRUE(writeScript(game,
        ":Start\n"
        "SMake 1, 7, 9\n"
        "LoadPic 1, \"four\"\n"
        "SSize 1, 100, 101\n"
        "LoadPic 2, \"four\"\n"
        "LoadPic 3, \"one\"\n"
        "SSize 3, 102, 103\n"
        "SMake 4, @100, @101\n"
        "SFillR 4, 0, 0, -1, -1, 0xFFFFFFFF\n"
        "CMake 0, 4, 0, 0, @100, @101, 10, 10, 0, 0\n"
        "CShow 0, 1\n"
        ":L\n"
        "LoadPic 1, \"four\"\n"
        "Wait 1\n"
        "Jump \"L\"\n"));
    const std::string page = here + "/page.png", regs = here + "/regs.bin";
    TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 6 --page " + TESTquote(page) + " --regs " +
        TESTquote(regs), here);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    std::vector<std::string> notes;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("sorano: ", 0) == 0) notes.push_back(line.substr(8));
    EXPECT_EQ(notes, (std::vector<std::string>{
        "picture \"four\" is a BMP with bit count 4, which is not read (8, 16, 24 and 32 are): it loads blank at 127x64",
        "picture \"one\" is a BMP with bit count 1, which is not read (8, 16, 24 and 32 are): it loads blank at 33x5",
    })) << r.out;
    const std::string rb = TESTreadFile(regs);
    EXPECT_EQ(regAt(rb, 100), 127);
    EXPECT_EQ(regAt(rb, 101), 64);
    EXPECT_EQ(regAt(rb, 102), 33);
    EXPECT_EQ(regAt(rb, 103), 5);
    int w = 0, h = 0;
    const std::vector<uint32_t> px = TESTreadPng(page, &w, &h);
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    auto at = [&](int x, int y) { return px[size_t(y) * 800 + x] & 0xFFFFFF; };
    EXPECT_EQ(at(10, 10), 0xFFFFFFu);
    EXPECT_EQ(at(136, 73), 0xFFFFFFu);
    EXPECT_EQ(at(137, 73), 0u);
    EXPECT_EQ(at(136, 74), 0u);
}

}  // namespace
