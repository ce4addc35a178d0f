// A window whose procedure hands the input-method messages to the layer,
// and SDL text events pushed as the platform's input method sends them.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "base/ime.h"
#include "base/reset.h"
#include "plat/reset.h"
#include "plat/window.h"

// What reached the default procedure last (after the layer changed it).
inline intptr_t& imeSeenLParam()
{
    static intptr_t v = 0;
    return v;
}

inline intptr_t imeTestProc(WinHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    intptr_t result = 0;
    // The layer answers 0 for every message that is not its own.
    if (IMEhandleMessage(&w, &m, &wp, &lp, &result)) return result;
    imeSeenLParam() = lp;
    return PLATdefWindowProc(w, m, wp, lp);
}

inline bool pushEditing(const char* utf8, int start, int length)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, utf8, sizeof e.edit.text);
    e.edit.start = start;
    e.edit.length = length;
    return SDL_PushEvent(&e) == 1;
}

// The long form: SDL hands over text it allocated, which the pump frees.
inline bool pushEditingExt(const std::string& utf8, int start, int length)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTEDITING_EXT;
    e.editExt.text = SDL_strdup(utf8.c_str());
    e.editExt.start = start;
    e.editExt.length = length;
    if (SDL_PushEvent(&e) == 1) return true;
    SDL_free(e.editExt.text);
    return false;
}

inline bool pushText(const char* utf8)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    return SDL_PushEvent(&e) == 1;
}

// Dispatches every queued message, as the shell's loop does between frames.
inline void dispatchAll()
{
    PlatMsg m;
    for (int guard = 0; guard < 10000 && PLATpeekMessage(&m); guard++) {
        if (!PLATgetMessage(&m)) break;
        PLATdispatchMessage(&m);
    }
}

class ImeWindow : public ::testing::Test {
protected:
    WinHandle window = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        PLATreset();
        BASEreset();
        ASSERT_TRUE(PLATregisterClass("imetest", imeTestProc));
        window = PLATcreateWindow("imetest", "t", WS_CAPTION | WS_SYSMENU);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        IMEdetach();
        PLATdestroyWindow(window);
        PLATreset();
        BASEreset();
    }
    // The layer attached in an encoding, enabled and open, as a field asks.
    void open(int unicode)
    {
        ImeState.unicode = 0;
        ASSERT_EQ(IMEattach(window), 1);
        ImeState.unicode = unicode;
        IMEclearRequests();
        ImeState.enableReq = ImeState.openReq = 1;
        IMEapplyRequests();
        ASSERT_EQ(IMEgetOpen(), 1);
    }
};
