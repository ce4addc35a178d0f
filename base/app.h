// The process as the services see it: the application record, the program
// folders, exit statuses, message boxes.
#pragma once
#include <atomic>
#include <cstdint>
#include "plat/window.h"

// The game title in Shift-JIS: the window caption and every box's caption.
extern const char SYS_GAME_TITLE[];
// The window class and the single-instance lock share this name.
extern const char SYS_CLASS_NAME[];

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

// Exit statuses of the process. Bit 0x2000 releases the packs and bit
// 0x4000 uninitialises COM at the end of WinMain; the low bytes differ, so
// the shell's view of the status tells them apart.
enum : int {
    SYS_EXIT_OTHER_INSTANCE = 0x0001,
    SYS_EXIT_COM_FAILED = 0x8010,
    SYS_EXIT_ENVIRONMENT = 0xC011,
    SYS_EXIT_NO_WINDOW = 0xE812,
    SYS_EXIT_START_FAILED = 0xE813,
    SYS_EXIT_NORMAL = 0x6820,
    SYS_EXIT_FREE_PACKS = 0x2000,
    SYS_EXIT_UNINIT_COM = 0x4000,
};
// The clean-up bits WinMain carried out at its end (tests).
extern int sysCleanupDone;

// Message-box types and results, as the scripts and callers know them.
enum : uint32_t {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
    MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40,
};
enum : int {
    IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
};

// Posted when a window/full-screen switch completes; wParam 1 = full screen.
constexpr uint32_t WM_MODE_SWITCHED = WM_USER + 256;

// Shows a modal box (text and caption in Shift-JIS); returns the button chosen.
int SYSmessageBox(WinHandle owner, const char* text, const char* caption, uint32_t type);
// When the frame step under way began, or a box it showed was last answered
// (PLATperfCounter, nanoseconds); 0 between steps. A step that waited for a
// person was not spinning: the spin watch (engine/spin.h) reads it from its
// own thread.
extern std::atomic<int64_t> sysStepBusySince;
