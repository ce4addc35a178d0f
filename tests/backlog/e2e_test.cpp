// A backlog screen run by a compiled script through the headless runner:
// the runner's input file moves the mouse and presses its buttons, and the
// page and the registers show the close button's pictures, the close and
// the thumb dragged along its track.
#include <gtest/gtest.h>
#include <string>
#include "lib/testlib.h"

namespace {

// A dark blue scene. The close button (cell 10, 20 x 20 at (100, 100))
// shows grey when off, red when normal and yellow when hovered (entries 0-2
// of surface 21). The thumb (cell 11, blue) runs on the track at (700, 100),
// 16 x 400, over 8 pages, and is hit anywhere on the track (surface 23's
// entry as its hit picture, tested at its source position). Register 301
// gathers the status words of every frame.
const std::string kScript =
    ":Start\n"
    "SMake 20, 800, 600\n"
    "SFillR 20, 0, 0, -1, -1, 0xFF000040\n"
    "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
    "CShow 0, 1\n"
    "SMake 21, 60, 20\n"
    "SFillR 21, 0, 0, 20, 20, 0xFF808080\n"
    "SFillR 21, 20, 0, 20, 20, 0xFFFF0000\n"
    "SFillR 21, 40, 0, 20, 20, 0xFFFFFF00\n"
    "CellTSet 21, \"Pics\"\n"
    "SMake 22, 16, 400\n"
    "SFillR 22, 0, 0, -1, -1, 0xFF0000FF\n"
    "SMake 23, 4, 4\n"
    "CellTSet 23, \"Track\"\n"
    "CMake 10, 21, 0, 0, 20, 20, 100, 100, 0, 10\n"
    "CShow 10, 1\n"
    "CMake 11, 22, 0, 0, 16, 400, 0, 0, 0, 10\n"
    "CShow 11, 1\n"
    "@180 = 8\n"
    "@181 = 0\n"
    "@301 = 0\n"
    "HistoryCtrl 0, 300\n"
    "HistoryCtrl 1, 300, 2, 0x121, 10, 21, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
    "HistoryCtrl 1, 300, 0, 0xB01, 11, -1, -1, 23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
    "HistoryCtrl 0xf, 300\n"
    ":Loop\n"
    "HistoryCtrl 0x40, 300\n"
    "@301 = @301 | @300\n"
    "Wait 1\n"
    "Jump \"Loop\"\n"
    ":Pics\n"
    "CellI 0, 0, 20, 20, 0, 0\n"
    "CellI 20, 0, 20, 20, 0, 0\n"
    "CellI 40, 0, 20, 20, 0, 0\n"
    "CellI 0, 0, 0, 0, 0, 0\n"
    ":Track\n"
    "CellI 700, 100, 16, 400, 0, 0\n"
    "CellI 0, 0, 0, 0, 0, 0\n";

constexpr uint32_t kScene = 0x000040, kGrey = 0x808080, kRed = 0xFF0000, kYellow = 0xFFFF00, kBlue = 0x0000FF;

struct InputRun {
    TestPage page;
    bool ok = false;
};

InputRun runWith(const std::string& input, const char* tag)
{
    InputRun r;
    const std::string dir = TESTmakeTempDir(tag);
    if (dir.empty() || !TESTwriteFile(dir + "/input.txt", input))
        return r;
    r.page = TESTrunScriptGame(kScript, 10, tag, "--input " + TESTquote(dir + "/input.txt"));
    TESTremoveDir(dir);
    r.ok = r.page.status == (0x6820 & 0xFF) && r.page.regs.size() >= 302 && r.page.w == 800 && r.page.h == 600;
    return r;
}

TEST(BacklogEndToEnd, CloseButtonHoversAndCloses)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    struct Case {
        const char* what;
        std::string input;
        uint32_t picture;
        bool close;
    } cases[] = {
        {"away", "", kRed, false},
        {"hovered", "2 mouse move 110 110\n", kYellow, false},
        {"clicked", "2 mouse move 110 110\n4 button down 0\n5 button up 0\n", kYellow, true},
        {"left button away", "2 mouse move 400 500\n4 button down 0\n5 button up 0\n", kRed, false},
        {"right button away", "2 mouse move 400 500\n4 button down 1\n5 button up 1\n", kRed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InputRun r = runWith(c.input, "backlog_e2e_close");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.page.at(110, 110), c.picture);
        EXPECT_NE(r.page.at(110, 110), kGrey);
        const uint32_t status = uint32_t(r.page.regs[301]);
        EXPECT_EQ((status & 0x10000) != 0, c.close);
        EXPECT_EQ(status & 0xFFFF, 0x1u) << "laid out";
    }
}

TEST(BacklogEndToEnd, DraggingTheThumbScrolls)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const InputRun still = runWith("", "backlog_e2e_still");
    ASSERT_TRUE(still.ok);
    EXPECT_EQ(still.page.regs[181], 0);
    EXPECT_EQ(still.page.at(705, 120), kBlue) << "the thumb covers the first of 8 pages";
    EXPECT_EQ(still.page.at(705, 160), kScene);

    const InputRun drag = runWith("2 mouse move 705 120\n3 button down 0\n5 mouse move 705 390\n7 button up 0\n",
                                  "backlog_e2e_drag");
    ASSERT_TRUE(drag.ok);
    EXPECT_EQ(drag.page.regs[181], 5);
    EXPECT_NE(uint32_t(drag.page.regs[301]) & 0x40000000u, 0u);
    EXPECT_EQ(drag.page.at(705, 375), kBlue) << "the thumb follows to page 5";
    EXPECT_EQ(drag.page.at(705, 120), kScene);
}

}  // namespace
