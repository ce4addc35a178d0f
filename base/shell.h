// Process shell: start-up, the main window, the message box and shut-down.
#pragma once
#include <cstdint>
#include "plat/window.h"

// The game title in Shift-JIS: the window caption and every box's caption.
extern const char SYS_GAME_TITLE[];

struct AppStateRec {
    void* instance;
    WinHandle window;
    int32_t fullScreen;
    int32_t running;
    int32_t quitting;
    int32_t modeSwitching;
    int32_t appActive;
    int32_t altEnterCoolDown;
    int32_t wheelAccum;
    uint32_t wheelMsgId;
    int32_t screenWidth, screenHeight;
    int32_t desktopWidth, desktopHeight;
    uint32_t winVersion;
    char savedCursorName[260];
};
extern AppStateRec AppState;

// 1 while frames may run and the window may be painted.
extern int gameRunning;
// Chosen at start-up: nonzero when the path routines take UTF-16.
extern int sysUnicode;
// The program folder and the alternate folder (kept empty), in both forms.
extern char16_t programFolderW[260];
extern char programFolderA[260];
extern char16_t altFolderW[260];
extern char altFolderA[260];

// Message-box types and results, as the scripts and callers know them.
enum : uint32_t {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
    MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40,
};
enum : int {
    IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
};

// Shows a modal box (text and caption in Shift-JIS); returns the button chosen.
int SYSmessageBox(WinHandle owner, const char* text, const char* caption, uint32_t type);

int WinMain(void* instance, void* previous, const char* commandLine, int showCommand);
