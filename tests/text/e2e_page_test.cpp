// A message page from a compiled system script, run by the game's own main
// loop headless, with the advance key pressed through SDL's event queue: the
// page wait holds the script until the press, and the end of message clears
// the canvas for the next one. Checked on the registers and the display page.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "base/display.h"
#include "engine/frame.h"
#include "engine/reset.h"
#include "engine/shell.h"
#include "lib/testlib.h"
#include "plat/clock.h"
#include "plat/msgbox.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "script/compiler.h"
#include "script/vm.h"
#include "text/e2e_window.h"

namespace {

// A white 800x200 window (cell 6) at (0, 400) over a blue sky. The first
// message types two lines of 24-pixel text in black (colour number 0 of the
// empty colour sets) and waits at \p; the second starts with \e, which
// clears the canvas's top-left quarter, and writes one short line.
const std::string kScript =
    ":Start\n" + kTextWindowScene +
    "CShow 6, 1\n"
    "TSet 6, 18, 0, 0, 0, 0, 0, 0\n"
    "@100 = 1\n"
    "{6 \\ms(0,18,12,24,24,30)\x88\x9f\x88\x9f\\n\x88\x9f\x88\x9f\\p}\n"
    "@100 = 2\n"
    "{6 \\e\x88\x9f}\n"
    "@100 = 3\n"
    ":Loop\n"
    "@101 = @101 + 1\n"
    "Wait 1\n"
    "Jump \"Loop\"\n";

struct Shot {
    int32_t r100 = 0;
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
    // Dark pixels in a rectangle of the page.
    int ink(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint32_t c = at(x, y);
                n += ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 3 * 96;
            }
        return n;
    }
};

struct PageRun {
    std::string dir;
    int steps = 0;
    int pressAt = 0;
    std::vector<int> shotAt;
    std::vector<Shot> shots;
};
PageRun* current = nullptr;

void pushKey(SDL_Scancode sc, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(PLATsdlWindow(AppState.window));
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&e);
}

void probe(int stage)
{
    if (stage != PROBE_STEP_DONE || !current)
        return;
    PageRun& r = *current;
    r.steps++;
    for (int at : r.shotAt)
        if (at == r.steps) {
            const std::string path = r.dir + "/page" + std::to_string(at) + ".png";
            Shot s;
            s.r100 = RegisterFile[100];
            if (DXGLdumpPage(0, path.c_str()))
                s.px = TESTreadPng(path, &s.w, &s.h);
            r.shots.push_back(s);
        }
    // The OK key (the default advance key) goes down, and up two steps later.
    if (r.steps == r.pressAt)
        pushKey(SDL_SCANCODE_RETURN, true);
    if (r.steps == r.pressAt + 2)
        pushKey(SDL_SCANCODE_RETURN, false);
    if (r.steps >= 60)
        RegisterFile[10] = 1;
}

}  // namespace

TEST(PageEndToEnd, AdvanceKeyEndsThePageWaitAndTheNextMessageClearsTheCanvas)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    PageRun run;
    run.dir = TESTmakeTempDir("page_e2e");
    ASSERT_FALSE(run.dir.empty());
    const std::string runtime = TESTprivateRuntimeDir();
    ScriptCompileResult img;
    ASSERT_EQ(SCRcompileSource(kScript.data(), kScript.size(), &img), 1);
    ASSERT_TRUE(TESTwriteFile(run.dir + "/ScrBin/_system.gkx",
        std::string(reinterpret_cast<const char*>(img.image.data()), img.image.size())));
    run.pressAt = 20;
    run.shotAt = {5, 19, 30};
    ENGreset();
    PLATsetProgramFolder(run.dir.c_str());
    PLATsetFakeClock(1, 0);
    PLATsetMessageBoxHeadless(1);
    current = &run;
    TESTbackend().probe = probe;
    const int status = WinMain(nullptr, nullptr, "", 1);
    TESTbackend().probe = nullptr;
    current = nullptr;
    PLATsetFakeClock(0);
    PLATsetProgramFolder(nullptr);
    TESTremoveDir(run.dir);
    TESTremoveDir(runtime);

    EXPECT_EQ(status, SYS_EXIT_NORMAL);
    ASSERT_EQ(run.shots.size(), 3u);
    for (const Shot& s : run.shots) {
        ASSERT_EQ(s.w, 800);
        ASSERT_EQ(s.h, 600);
    }
    const Shot &early = run.shots[0], &waiting = run.shots[1], &after = run.shots[2];
    // Held at the page wait until the key: both lines typed, 30 pixels apart,
    // and nothing of the window's right half touched.
    EXPECT_EQ(early.r100, 1);
    EXPECT_EQ(waiting.r100, 1);
    EXPECT_GT(waiting.ink(0, 400, 48, 430), 100);
    EXPECT_GT(waiting.ink(0, 430, 48, 460), 100);
    EXPECT_EQ(waiting.ink(0, 460, 800, 600), 0);
    EXPECT_EQ(waiting.ink(48, 400, 800, 600), 0);
    // After the press the script went on past both messages: \e cleared
    // the second line and the new one stands at the origin, one character wide.
    EXPECT_EQ(after.r100, 3);
    EXPECT_GT(after.ink(0, 400, 24, 430), 100);
    EXPECT_EQ(after.ink(24, 400, 800, 600), 0);
    EXPECT_EQ(after.ink(0, 430, 800, 600), 0);
    // The sky around the window is untouched.
    EXPECT_EQ(after.at(10, 10), 0x203080u);
    EXPECT_EQ(after.at(790, 390), 0x203080u);
}
