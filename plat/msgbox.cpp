#include "plat/msgbox.h"
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "plat/sysinfo.h"

namespace {
int setAnswer = 0;
int forceHeadless = 0;
int shown = 0;
std::string lastText;

struct BoxKind {
    int count;
    int ids[3];
    const char* labels[3];
    int safe;
};
// Button results: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No.
const BoxKind kinds[6] = {
    {1, {1}, {"OK"}, 1},
    {2, {1, 2}, {"OK", "Cancel"}, 2},
    {3, {3, 4, 5}, {"Abort", "Retry", "Ignore"}, 3},
    {3, {6, 7, 2}, {"Yes", "No", "Cancel"}, 2},
    {2, {6, 7}, {"Yes", "No"}, 7},
    {2, {4, 2}, {"Retry", "Cancel"}, 2},
};

bool headless()
{
    if (forceHeadless || setAnswer) return true;
    const char* drv = SDL_GetCurrentVideoDriver();
    if (!drv) drv = std::getenv("SDL_VIDEODRIVER");
    return drv && (std::strcmp(drv, "dummy") == 0 || std::strcmp(drv, "offscreen") == 0);
}
}

void PLATsetMessageBoxAnswer(int answer) { setAnswer = answer; }
void PLATsetMessageBoxHeadless(int on) { forceHeadless = on; }
int PLATmessageBoxCount() { return shown; }
const char* PLATlastMessageBoxText() { return lastText.c_str(); }

int PLATmessageBox(WinHandle owner, const char* text, const char* caption, uint32_t type)
{
    uint32_t k = type & 0xF;
    const BoxKind& kind = kinds[k < 6 ? k : 0];
    std::string body = PLATsjisToUtf8(text ? text : "");
    std::string title = PLATsjisToUtf8(caption ? caption : "");
    shown++;
    lastText = body;
    if (headless()) {
        for (int i = 0; i < kind.count; i++)
            if (kind.ids[i] == setAnswer) return setAnswer;
        return kind.safe;
    }
    SDL_MessageBoxButtonData buttons[3];
    // SDL lays buttons out in its own order; give them in the Windows order.
    for (int i = 0; i < kind.count; i++) {
        buttons[i].flags = 0;
        if (i == 0) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (kind.ids[i] == kind.safe && kind.count > 1) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i].buttonid = kind.ids[i];
        buttons[i].text = kind.labels[i];
    }
    uint32_t icon = type & 0xF0;
    SDL_MessageBoxData data{};
    data.flags = icon == 0x10 ? SDL_MESSAGEBOX_ERROR : icon == 0x30 ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    data.window = PLATsdlWindow(owner);
    data.title = title.c_str();
    data.message = body.c_str();
    data.numbuttons = kind.count;
    data.buttons = buttons;
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) != 0 || hit < 0) return kind.safe;
    return hit;
}
