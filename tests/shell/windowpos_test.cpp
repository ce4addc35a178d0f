/*
 * Checks how the window position is read from global values 11 and 12, and how it and the style
 * are applied to a window. Both values hold a coordinate plus 0x10000, so a stored 0x10000 means
 * position 0. Each test starts with a new window on a faked desktop and an emptied global store,
 * stores its values, calls the position or style functions and reads back the window or the store.
 * The store, AppState and the desktop override are shared by the whole process, so a change to
 * them can reach the next test.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include "engine/shell.h"
#include "game/globalstore.h"
#include "plat/sysinfo.h"
#include "plat/window.h"

namespace {
// Answers 0 to every message, so moving the window here runs none of SYSwindowProc, which can
// write values 11 and 12 itself.
intptr_t quietProc(WinHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

// A captioned window on a 1920x1080 desktop with a 40-pixel panel at the
// bottom; the frame is 4 pixels with a 20-pixel caption, so the window is
// 808 by 628 and its client starts 4 pixels in from the left edge.
class WindowPos : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        int desk[2] = {1920, 1080};
        PlatRect work{0, 0, 1920, 1040};
        // The frame adds 4 + 4 to the 800 wide client and 24 + 4 to the 600 high one, hence 808 by
        // 628.
        PlatFrameMetrics frame{4, 24, 4, 4, 20};
        PLATsetDesktopOverride(desk, &work, &frame);
        ASSERT_TRUE(PLATregisterClass("pos", quietProc));
        AppState.window = PLATcreateWindow("pos", "t", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN);
        ASSERT_NE(AppState.window, nullptr);
        SAVEclearGlobalStore();
    }
    void TearDown() override
    {
        PLATdestroyWindow(AppState.window);
        AppState.window = nullptr;
        PLATsetDesktopOverride(nullptr, nullptr, nullptr);
    }
};

struct PosCase {
    const char* name;
    int storedX, storedY; // 0x10000 added when stored; INT32_MIN = nothing stored
    int x, y;             // the position to use
    bool rewritten;
};

TEST_F(WindowPos, RulesOfTheStoredPosition)
{
    const int none = INT32_MIN;
    // The client middle is x + 4 + 400: -404 gives 0 and is pulled in, -403 gives 1 and stays,
    // 1516 gives 1920 and is pulled in. The caption middle is y + 4 + 10: -14 gives 0 and 1026
    // gives 1040, the end of the work area. Centring uses the full height of 1080, while pulling
    // up uses the work area's 1040.
    const PosCase cases[] = {
        {"nothing stored centres", none, none, (1920 - 808) / 2, (1080 - 628) / 2, true},
        {"one value missing centres", 100, none, (1920 - 808) / 2, (1080 - 628) / 2, true},
        {"inside stays", 100, 200, 100, 200, false},
        {"client middle on the left edge is pulled in", -404, 200, 0, 200, true},
        {"client middle just inside the left edge stays", -403, 200, -403, 200, false},
        {"client middle on the right edge is pulled in", 1516, 200, 1920 - 808, 200, true},
        {"client middle just inside the right edge stays", 1515, 200, 1515, 200, false},
        {"far outside both ways", -5000, 9000, 0, 1040 - 628, true},
        {"caption middle on the top is pulled down", 100, -14, 100, 0, true},
        {"caption middle just below the top stays", 100, -13, 100, -13, false},
        {"caption middle on the bottom is pulled up", 100, 1026, 100, 1040 - 628, true},
        {"caption middle just above the bottom stays", 100, 1025, 100, 1025, false},
    };
    for (const PosCase& c : cases) {
        SCOPED_TRACE(c.name);
        SAVEclearGlobalStore();
        if (c.storedX != none) SAVEsetGlobalValue(11, c.storedX + 0x10000);
        if (c.storedY != none) SAVEsetGlobalValue(12, c.storedY + 0x10000);
        int x = 12345, y = 12345;
        SAVEsetGlobalValue(13, 777); // a neighbour that must not move
        EXPECT_EQ(SYSloadWindowPos(&x, &y), 1);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        // A corrected position is written back as a pair: with only x = 100 stored, value 11
        // becomes 556 + 0x10000.
        if (c.rewritten) {
            EXPECT_EQ(SAVEgetGlobalValue(11), c.x + 0x10000);
            EXPECT_EQ(SAVEgetGlobalValue(12), c.y + 0x10000);
        } else {
            EXPECT_EQ(SAVEgetGlobalValue(11), c.storedX + 0x10000);
            EXPECT_EQ(SAVEgetGlobalValue(12), c.storedY + 0x10000);
        }
        EXPECT_EQ(SAVEgetGlobalValue(13), 777);
    }
}

TEST_F(WindowPos, NullOutputStillStoresThePulledPosition)
{
    SAVEsetGlobalValue(11, -5000 + 0x10000);
    SAVEsetGlobalValue(12, 100 + 0x10000);
    EXPECT_EQ(SYSloadWindowPos(nullptr, nullptr), 1);
    EXPECT_EQ(SAVEgetGlobalValue(11), 0x10000);
}

TEST_F(WindowPos, PlacingMovesTheWindowThere)
{
    AppState.fullScreen = 0;
    SAVEsetGlobalValue(11, 300 + 0x10000);
    SAVEsetGlobalValue(12, 100 + 0x10000);
    SYSplaceWindow();
    PlatRect r;
    ASSERT_TRUE(PLATgetWindowRect(AppState.window, &r));
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 808);
    EXPECT_EQ(r.bottom - r.top, 628);
    int cw, ch;
    PLATgetClientSize(AppState.window, &cw, &ch);
    EXPECT_EQ(cw, 800);
    EXPECT_EQ(ch, 600);
    // Full screen covers the desktop without a frame.
    AppState.fullScreen = 1;
    AppState.desktopWidth = 1920;
    AppState.desktopHeight = 1080;
    SYSsetWindowStyle(1);
    SYSplaceWindow();
    ASSERT_TRUE(PLATgetWindowRect(AppState.window, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(r.bottom, 1080);
    // AppState outlives the test, and this fixture does not reset the field.
    AppState.fullScreen = 0;
}

TEST_F(WindowPos, StyleSwitchKeepsTheOtherBits)
{
    // Bit 0x1 is none of the styles being switched, so it is lost if the whole style word is
    // overwritten instead of single bits.
    uint32_t before = PLATgetWindowStyle(AppState.window) | 0x1;
    PLATsetWindowStyle(AppState.window, before);
    EXPECT_EQ(SYSsetWindowStyle(1), 1);
    uint32_t full = PLATgetWindowStyle(AppState.window);
    EXPECT_EQ(full & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), 0u);
    EXPECT_EQ(full & (WS_POPUP | WS_CLIPCHILDREN | 0x1), WS_POPUP | WS_CLIPCHILDREN | 0x1);
    EXPECT_EQ(SYSsetWindowStyle(0), 0);
    EXPECT_EQ(PLATgetWindowStyle(AppState.window), before);
}
}

// The global file is outside input: stored values at the ends of the range
// place the window at the work area's edges, without overflow on the way.
TEST_F(WindowPos, StoredValuesAtTheEndsOfTheRange)
{
    // Subtracting 0x10000 from anything below INT32_MIN + 0x10000 does not fit in 32 bits, and
    // INT32_MIN + 0xFFFF is the last such value. At the upper end the subtraction fits, and the
    // position is pulled in to 1112, 412.
    const struct {
        int32_t stored11, stored12;
        int x, y;
    } cases[] = {
        {INT32_MIN, INT32_MIN, 0, 0},
        {INT32_MIN + 0xFFFF, INT32_MIN + 1, 0, 0},
        {INT32_MAX, INT32_MAX, 1920 - 808, 1040 - 628},
        {INT32_MIN + 5, INT32_MAX, 0, 1040 - 628},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored11);
        SAVEclearGlobalStore();
        SAVEsetGlobalValue(11, c.stored11);
        SAVEsetGlobalValue(12, c.stored12);
        int x = 12345, y = 12345;
        EXPECT_EQ(SYSloadWindowPos(&x, &y), 1);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(SAVEgetGlobalValue(11), c.x + 0x10000);
        EXPECT_EQ(SAVEgetGlobalValue(12), c.y + 0x10000);
    }
}
