// Menus driven by the runner's input file: a compiled script waits in Menu
// while mouse moves, buttons and keys reach it frame by frame; the registers
// and the page it leaves show what was decided and which highlights are up.
#include <gtest/gtest.h>
#include <string>
#include "lib/testlib.h"

namespace {

// A dark blue scene; three red highlights (cells 10..12, 100 x 50 at x 100,
// 300 and 500, y 100), hidden until the menu shows them; hit surface 30 is
// solid, so the whole rectangle of an item hits. Register 200 gets the
// result (77 while the menu waits), register 201 turns 1 once Menu is done.
std::string menuScript(const std::string& before, const std::string& menu)
{
    return ":Start\n"
           "SMake 20, 800, 600\n"
           "SFillR 20, 0, 0, -1, -1, 0xFF000040\n"
           "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
           "CShow 0, 1\n"
           "SMake 21, 100, 50\n"
           "SFillR 21, 0, 0, -1, -1, 0xFFFF0000\n"
           "SMake 22, 40, 40\n"
           "SFillR 22, 0, 0, -1, -1, 0xFF00C000\n"
           "SMake 30, 100, 50\n"
           "SFillR 30, 0, 0, -1, -1, 0xFFFFFFFF\n"
           "CMake 10, 21, 0, 0, 100, 50, 100, 100, 0, 10\n"
           "CMake 11, 21, 0, 0, 100, 50, 300, 100, 0, 10\n"
           "CMake 12, 21, 0, 0, 100, 50, 500, 100, 0, 10\n"
           "MenuInit\n"
           "SetMenu 0, 10, 1\n"
           "SetMenu 1, 11, 1\n"
           "SetMenu 2, 12, 1\n"
           "@200 = 77\n"
           "@201 = 0\n" +
           before + menu +
           "@201 = 1\n"
           ":Idle\n"
           "Wait 1\n"
           "Jump \"Idle\"\n";
}

const std::string kMenu = "Menu 3, 200, 0x0F, 30\n";

constexpr uint32_t kScene = 0x000040, kRed = 0xFF0000, kGreen = 0x00C000;
// A point inside each item.
constexpr int kItemX[3] = {150, 350, 550};
constexpr int kItemY = 125;

struct InputRun {
    TestPage page;
    bool ok = false;
};

// Writes the input lines and runs the script for frames steps.
InputRun runWith(const std::string& src, const std::string& input, int frames, const char* tag)
{
    InputRun r;
    const std::string dir = TESTmakeTempDir(tag);
    if (dir.empty() || !TESTwriteFile(dir + "/input.txt", input))
        return r;
    r.page = TESTrunScriptGame(src, frames, tag, "--input " + TESTquote(dir + "/input.txt"));
    TESTremoveDir(dir);
    r.ok = r.page.status == (0x6820 & 0xFF) && r.page.regs.size() >= 300 && r.page.w == 800 && r.page.h == 600;
    return r;
}

// Which of the three highlights the page shows, one bit per item.
int highlights(const TestPage& p)
{
    int bits = 0;
    for (int i = 0; i < 3; i++) {
        const uint32_t c = p.at(kItemX[i], kItemY);
        EXPECT_TRUE(c == kRed || c == kScene) << "item " << i << " shows 0x" << std::hex << c;
        if (c == kRed)
            bits |= 1 << i;
    }
    return bits;
}

std::string moveTo(int frame, int item)
{
    return std::to_string(frame) + " mouse move " + std::to_string(kItemX[item]) + " " + std::to_string(kItemY) + "\n";
}
std::string click(int down, int up, int button = 0)
{
    return std::to_string(down) + " button down " + std::to_string(button) + "\n" + std::to_string(up) +
           " button up " + std::to_string(button) + "\n";
}
std::string press(int down, int up, int code)
{
    return std::to_string(down) + " key down " + std::to_string(code) + "\n" + std::to_string(up) + " key up " +
           std::to_string(code) + "\n";
}

// The OK sound goes to the sound layer, which a headless run cannot show
// (the game folder holds no sound to play); the unit tests hook it.
TEST(MenuInputEndToEnd, HoverShowsTheHighlightAndOkOverItDecides)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const std::string src = menuScript("", kMenu);
    const InputRun hover = runWith(src, moveTo(2, 1), 6, "menu_e2e_hover");
    ASSERT_TRUE(hover.ok);
    EXPECT_EQ(hover.page.regs[200], 77) << "the menu waits";
    EXPECT_EQ(hover.page.regs[201], 0);
    EXPECT_EQ(highlights(hover.page), 0b010) << "only the hovered item shows";

    const InputRun ok = runWith(src, moveTo(2, 1) + click(5, 6), 10, "menu_e2e_ok");
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(ok.page.regs[200], 1);
    EXPECT_EQ(ok.page.regs[201], 1);
    EXPECT_EQ(highlights(ok.page), 0) << "a decided menu hides its highlights";

    const InputRun none = runWith(src, moveTo(2, 1), 10, "menu_e2e_none");
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.page.regs[201], 0) << "no button, no decision";
}

TEST(MenuInputEndToEnd, PressOnOneItemReleaseOnAnother)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    struct Case {
        int flags;
        int result, done, shown;
    } cases[] = {
        {0x40, -1, 1, 0b010},  // the release flag cancels; the hovered highlight stays up
        {0x00, 77, 0, 0b010},  // without it the menu goes on waiting
    };
    const std::string input = moveTo(2, 0) + "4 button down 0\n" + moveTo(5, 1) + "6 button up 0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const InputRun r = runWith(menuScript("", "Menu 3, 200, " + std::to_string(c.flags) + ", 30\n"), input, 10,
                              "menu_e2e_release");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.page.regs[200], c.result);
        EXPECT_EQ(r.page.regs[201], c.done);
        EXPECT_EQ(highlights(r.page), c.shown);
    }
}

// Register 94 turns the OK button off; buttons 14 and 15 (W and E) still decide.
TEST(MenuInputEndToEnd, Register94TurnsOkOffButNotButtons14And15)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    constexpr int kW = 0x11, kE = 0x12, kEnter = 0x1C;
    struct Case {
        int reg94;
        std::string decide;
        int result;
    } cases[] = {
        {0, click(5, 6), 1},      {1, click(5, 6), 77},     {0, press(5, 6, kEnter), 1}, {1, press(5, 6, kEnter), 77},
        {1, press(5, 6, kW), 1},  {1, press(5, 6, kE), 1},  {0, press(5, 6, kW), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reg94 " << c.reg94 << " input " << c.decide);
        const InputRun r = runWith(menuScript("@94 = " + std::to_string(c.reg94) + "\n", kMenu), moveTo(2, 1) + c.decide, 10,
                              "menu_e2e_reg94");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.page.regs[200], c.result);
        EXPECT_EQ(r.page.regs[201], c.result == 1);
    }
}

TEST(MenuInputEndToEnd, PollGivesMinusTwoAtOnce)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    // The button is down over item 1 in the poll's own frame step.
    struct Case {
        int flags;
        int result, done;
    } cases[] = {{0x8000, -2, 1}, {0x800F, -2, 1}, {0x0F, 77, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const InputRun r = runWith(menuScript("", "Menu 3, 200, " + std::to_string(c.flags) + ", 30\n"),
                              moveTo(1, 1) + "1 button down 0\n", 1, "menu_e2e_poll");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.page.regs[200], c.result);
        EXPECT_EQ(r.page.regs[201], c.done) << "the script goes on in the same frame step";
    }
}

// Item 1 disabled: the mouse still highlights it, but a click on it decides
// nothing and the down key from item 0 jumps over it to item 2.
TEST(MenuInputEndToEnd, DisabledItemIsHighlightedButSkippedByKeys)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    constexpr int kDown = 0xD0;
    const std::string src = menuScript("MenuStsSet 1, 0x40000000, 1\n", kMenu);
    const InputRun over = runWith(src, moveTo(2, 1) + click(4, 5), 8, "menu_e2e_disabled");
    ASSERT_TRUE(over.ok);
    EXPECT_EQ(highlights(over.page), 0b010);
    EXPECT_EQ(over.page.regs[200], 77) << "a disabled item is not decided";
    EXPECT_EQ(over.page.regs[201], 0);

    const InputRun keyed = runWith(src, moveTo(2, 0) + press(4, 5, kDown), 8, "menu_e2e_keys");
    ASSERT_TRUE(keyed.ok);
    EXPECT_EQ(highlights(keyed.page), 0b100) << "the pointer went to item 2";

    const InputRun decided = runWith(src, moveTo(2, 0) + press(4, 5, kDown) + click(8, 9), 12, "menu_e2e_keyok");
    ASSERT_TRUE(decided.ok);
    EXPECT_EQ(decided.page.regs[200], 2);
    EXPECT_EQ(decided.page.regs[201], 1);
}

// A hide request reaching a polled menu hides its items, the kept one too,
// and its extra cell; the menu then waits for a show. (A show request can
// only come from the script, which the hidden menu holds; the unit tests
// cover the show.)
TEST(MenuInputEndToEnd, HideRequestHidesItemsAndExtras)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const std::string before = "CMake 13, 22, 0, 0, 40, 40, 700, 500, 0, 10\n"
                               "CShow 13, 1\n"
                               "MenuCSet 13\n"
                               "MenuStsSet 2, 0x8000000, 1\n"
                               "@210 = 0\n";
    // Polled once a frame; the hide request goes out in the sixth.
    const std::string loop = ":Poll\n"
                             "@210 = @210 + 1\n"
                             "If2 @210 == 6\n"
                             "MsgHideSet 1\n"
                             "EndIf\n"
                             "Menu 3, 200, 0x8000, 30\n"
                             "@211 = @210\n"
                             "Wait 1\n"
                             "Jump \"Poll\"\n";
    struct Case {
        int frames;
        int shown;
        uint32_t extra;
        int polls;
    } cases[] = {
        {4, 0b110, kGreen, 4},  // hovered item 1 and kept item 2 up, the extra drawn
        {10, 0b000, kScene, 5},  // the request hid them all; the menu waits since
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const InputRun r = runWith(menuScript(before, loop), moveTo(2, 1), c.frames, "menu_e2e_hide");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(highlights(r.page), c.shown);
        EXPECT_EQ(r.page.at(720, 520), c.extra);
        EXPECT_EQ(r.page.regs[211], c.polls);
    }
}

}  // namespace
