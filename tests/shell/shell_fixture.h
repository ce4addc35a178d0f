// A fresh engine state per test, and a probe that drives WinMain's loop.
#pragma once
#include "engine/reset.h"
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>
#include <functional>
#include <string>
#include "engine/frame.h"
#include "base/input.h"
#include "base/pacing.h"
#include "engine/shell.h"
#include "game/globalstore.h"
#include "game/layer.h"
#include "plat/clock.h"
#include "plat/instance.h"
#include "plat/msgbox.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "script/image.h"
#include "script/vm.h"
#include "lib/testlib.h"

class ShellTest : public ::testing::Test {
protected:
    std::string runtimeDir, gameDir;
    static inline int steps = 0;
    static inline int stepLimit = 0;
    static inline bool hitLimit = false;
    static inline std::function<void(int step)> onStep;

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        runtimeDir = TESTprivateRuntimeDir();
        gameDir = TESTmakeTempDir("game");
        // Every module as at process start: nothing another test of this
        // process left (scripts, registers, layers, the global store) is seen.
        ENGreset();
        PLATsetProgramFolder(gameDir.c_str());
        PLATsetFakeClock(1, 0);
        PLATsetMessageBoxHeadless(1);
        steps = 0;
        stepLimit = 200;
        hitLimit = false;
        onStep = nullptr;
        TESTbackend().probe = probe;
    }
    void TearDown() override
    {
        TESTbackend().probe = nullptr;
        onStep = nullptr;
        // A failed start leaves its services running; this process goes on, so stop them.
        if (!AppState.running) INPrelease();
        PLATreleaseInstanceLock();
        PLATsetFakeClock(0);
        PLATsetProgramFolder(nullptr);
        TESTremoveDir(gameDir);
        TESTremoveDir(runtimeDir);
    }

    // Counts the main loop's frame steps; ends a run that goes on too long.
    static void probe(int stage)
    {
        if (stage != PROBE_STEP_DONE) return;
        steps++;
        if (onStep) onStep(steps);
        if (steps >= stepLimit && PLATisWindow(AppState.window) && !hitLimit) {
            hitLimit = true;
            RegisterFile[10] = 1;
        }
    }

    static void pushKey(SDL_Keycode key, uint16_t mod)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = SDL_GetWindowID(PLATsdlWindow(AppState.window));
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    static void pushWindowEvent(uint8_t ev, int d1 = 0, int d2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(PLATsdlWindow(AppState.window));
        e.window.event = ev;
        e.window.data1 = d1;
        e.window.data2 = d2;
        SDL_PushEvent(&e);
    }
    static bool layerOpen(int layer)
    {
        int32_t word = 0;
        return (LAYERcommand(2, layer, 0, &word) & int32_t(LayerFlagOpen)) != 0;
    }
};
