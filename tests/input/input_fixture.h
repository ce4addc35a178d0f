// Helpers of the input tests: synthetic events and a fake joystick pair.
#pragma once
#include "base/reset.h"
#include "plat/reset.h"
#include "script/vm.h"
#include "text/reset.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include "base/input.h"
#include "base/app.h"
#include "game/page.h"
#include "game/pagekeys.h"
#include "plat/input.h"
#include "plat/joystick.h"
#include "text/msgkeys.h"

// Drives the input layer without real devices. The send helpers pass synthetic SDL events to
// PLATinputEvent, while one shared table of sixteen pads answers both joystick interfaces.
// InputTest resets the layers, installs the fake driver, poller and clock, and then calls Start; a
// test changes events or pads, runs a frame and checks the result. The pads and the clock are
// function statics, so their contents carry over from one test to the next.
inline void sendKey(SDL_Scancode sc, bool down)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    PLATinputEvent(&e);
}

inline void sendButton(int sdlButton, bool down, int x = 10, int y = 10)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = uint8_t(sdlButton);
    e.button.x = x;
    e.button.y = y;
    PLATinputEvent(&e);
}

inline void sendMotion(int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    PLATinputEvent(&e);
}

inline void sendWheel(int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    PLATinputEvent(&e);
}

// Controllers the fake interfaces report, shared by both; the polling
// thread reads them too, hence the lock.
struct FakePad {
    bool attached = false;
    PlatJoyState state{};
    PlatJoyRecord recs[64];
    int recCount = 0;
    PlatJoyCaps caps{0, 65535, 0, 65535, 0, 65535, 0, 65535, 16, 4};
};
struct FakeJoys {
    std::mutex lock;
    FakePad pad[16];
    // Counts successful opens per pad and is not cleared between tests, so a rescan shows as a
    // rise over an earlier reading.
    int opened[16] = {};
};
inline FakeJoys& fakeJoys()
{
    static FakeJoys f;
    return f;
}

// Puts the axes at the middle of 0 to 65535 and lets go of all buttons; attachment and queued
// records stay. It takes no lock, because pad() may run it with the mutex already held.
inline void centrePad(FakePad& p)
{
    p.state.x = p.state.y = p.state.z = p.state.rz = 32768;
    std::memset(p.state.buttons, 0, sizeof p.state.buttons);
}

inline const PlatJoyDriver* fakeDriver()
{
    static const PlatJoyDriver d = {
        [] {
            std::lock_guard<std::mutex> g(fakeJoys().lock);
            // Counts up to the first gap: with pads 0 and 2 attached the result is 1.
            int n = 0;
            while (n < 16 && fakeJoys().pad[n].attached) n++;
            return n;
        },
        [](int i) -> void* {
            std::lock_guard<std::mutex> g(fakeJoys().lock);
            if (i < 0 || i >= 16 || !fakeJoys().pad[i].attached) return nullptr;
            fakeJoys().opened[i]++;
            // The handle points into the static table, so it stays valid after an unplug and
            // closing has nothing to free. Later reads notice the unplug through the attached
            // flag.
            return &fakeJoys().pad[i];
        },
        [](void*) {},
        [](void* d, PlatJoyState* out) {
            std::lock_guard<std::mutex> g(fakeJoys().lock);
            FakePad* p = static_cast<FakePad*>(d);
            if (!p->attached) return 0;
            *out = p->state;
            return 1;
        },
        [](void* d, PlatJoyRecord* out, int max) {
            std::lock_guard<std::mutex> g(fakeJoys().lock);
            FakePad* p = static_cast<FakePad*>(d);
            // Tells an unplugged pad apart from an attached one with no records, which gives 0.
            if (!p->attached) return -1;
            int n = p->recCount < max ? p->recCount : max;
            std::memcpy(out, p->recs, sizeof(PlatJoyRecord) * size_t(n));
            // Records are handed out once, whereas the state persists until a test changes it.
            p->recCount = 0;
            return n;
        },
    };
    return &d;
}

inline const PlatJoyPoller* fakePoller()
{
    static const PlatJoyPoller p = {
        [] { return 16; },
        [](int id, PlatJoyPos* out) {
            std::lock_guard<std::mutex> g(fakeJoys().lock);
            if (id < 0 || id >= 16 || !fakeJoys().pad[id].attached) return 0;
            const PlatJoyState& s = fakeJoys().pad[id].state;
            out->x = uint32_t(s.x);
            out->y = uint32_t(s.y);
            out->z = uint32_t(s.z);
            out->r = uint32_t(s.rz);
            // Packs the button bytes into bits: a nonzero buttons[4] becomes 0x10.
            out->buttons = 0;
            for (int k = 0; k < 16; k++)
                if (s.buttons[k]) out->buttons |= 1u << k;
            return 1;
        },
        [](int id, PlatJoyCaps* out) {
            std::lock_guard<std::mutex> g(fakeJoys().lock);
            if (id < 0 || id >= 16 || !fakeJoys().pad[id].attached) return 0;
            *out = fakeJoys().pad[id].caps;
            return 1;
        },
    };
    return &p;
}

inline uint32_t& fakeNow()
{
    // Time stands still until a test adds to it through the returned reference.
    static uint32_t now = 1000;
    return now;
}

// A fresh input layer on fake joysticks and a fake clock, window active.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLATreset();
        BASEreset();
        TEXTreset();
        SCRreset();
        tapsLetGo = 0;
        for (FakePad& p : fakeJoys().pad) centrePad(p);
        PLATjoySetDriver(fakeDriver());
        PLATjoySetPoller(fakePoller());
        INPsetClock([] { return fakeNow(); });
        AppState.desktopWidth = 1920;
        AppState.desktopHeight = 1080;
        Start();
    }
    // Runs last in SetUp, with the fakes already installed, so an override can force the fallback
    // path or unplug pads before INPinit looks for joysticks.
    virtual void Start()
    {
        INPinit(nullptr);
        INPacquire(1);
    }
    // Also ends the polling thread where one runs, so it does not reach into the next test's
    // setup.
    void TearDown() override { INPrelease(); }
    void frame() { INPupdateFrame(); }
    void frames(int n)
    {
        for (int i = 0; i < n; i++) INPupdateFrame();
    }
    void plug(int i, bool on)
    {
        std::lock_guard<std::mutex> g(fakeJoys().lock);
        fakeJoys().pad[i].attached = on;
    }
    template <class F>
    void pad(int i, F change)
    {
        // The change runs under the lock, so the polling thread sees all of it or none. It must
        // not call plug() or pad() itself, since the mutex is not recursive.
        std::lock_guard<std::mutex> g(fakeJoys().lock);
        change(fakeJoys().pad[i]);
    }
};
