/*
 * Starts the game, owns its main window and ends it. WinMain opens the packs, reads the global
 * file, creates the window and then alternates between one window message and one pacing step
 * until the quit message. The window procedure turns messages into state changes in AppState,
 * gameRunning and the register file. A change between window and full screen comes in two halves:
 * modeSwitch does the work and posts WM_MODE_SWITCHED, and modeSwitched finishes when that message
 * arrives, with AppState.modeSwitching set in between. Global flag 21 and global values 11 and 12
 * carry the screen mode and the window position to the next start.
 */
#include "engine/shell.h"
#include "engine/install.h"
#include "plat/codepage.h"
#include "plat/debug.h"
#include <cstdio>
#include <cstring>
#include <string>
#include "base/display.h"
#include "base/file.h"
#include "base/resolve.h"
#include "engine/drawlist.h"
#include "engine/frame.h"
#include "engine/spin.h"
#include "base/ime.h"
#include "base/input.h"
#include "base/movie.h"
#include "base/pacing.h"
#include "base/pack.h"
#include "base/picture.h"
#include "base/scramble.h"
#include "base/sound.h"
#include "base/surface.h"
#include "game/appinfo.h"
#include "game/globalstore.h"
#include "game/layer.h"
#include "plat/instance.h"
#include "plat/msgbox.h"
#include "plat/signals.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "plat/xerror.h"
#include "script/image.h"
#include "script/vm.h"
#include "text/msgwin.h"

int sysNoInstanceLock = 0;

namespace {
// The NT family, release 6 or later: what the picture cache and the scripts expect of a modern desktop.
constexpr uint32_t kWinVersion = 0x30501;
// There is no sizing border or maximize box, as the client area is fixed at 800 by 600.
// SYSsetWindowStyle strips the caption, menu and minimize bits again for full screen.
constexpr uint32_t kWindowedStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;


// Copies a Shift-JIS text into 260 bytes, cut at 259 without splitting a double-byte character.
void copyCutA(char* out, const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        // A lead byte at the very end of the text counts as one byte. With 258 bytes taken, a
        // two-byte character would make 260, so the copy stops at 258 and the terminator still
        // fits.
        size_t n = CPisLeadByte((unsigned char)s[i]) && i + 1 < s.size() ? 2 : 1;
        if (i + n > 259) break;
        i += n;
    }
    std::memcpy(out, s.data(), i);
    out[i] = 0;
}

// The same for UTF-16 without splitting a surrogate pair.
void copyCutW(char16_t* out, const std::u16string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        // A high surrogate takes the unit after it along; one that ends the text counts alone.
        size_t n = (s[i] >= 0xD800 && s[i] <= 0xDBFF) && i + 1 < s.size() ? 2 : 1;
        if (i + n > 259) break;
        i += n;
    }
    for (size_t k = 0; k < i; k++) out[k] = s[k];
    out[i] = 0;
}

// The outer size that gives an 800 by 600 client area under the window's present style, so the
// window must exist first.
void windowSize(int* width, int* height)
{
    PlatRect r{0, 0, 800, 600};
    PLATadjustWindowRect(&r, PLATgetWindowStyle(AppState.window));
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

// The first half of a mode change. AppState.modeSwitching and surfSaveSuppress stay set on return
// and are cleared by modeSwitched, so a second request made in between returns without doing
// anything.
void modeSwitch(int full)
{
    WinHandle w = AppState.window;
    AppState.modeSwitching = 1;
    surfSaveSuppress = 1;
    MOVpushState(1);  // the movies' sound plays on through the switch
    DXGLsaveSurfaces();
    const char* name = INPcursorName();
    std::string keep = name ? name : "";
    // The name is copied before the cursor is unloaded, and into AppState because modeSwitched
    // loads it again after this function has returned.
    copyCutA(AppState.savedCursorName, keep);
    INPloadCursor(nullptr);
    PLATshowWindow(w, 0);
    int flags = DXGLgetDisplayFlags();
    // Bit 0x4 of the display flags stands for full screen; the other bits keep their values.
    flags = full ? (flags | 0x4) : (flags & ~0x4);
    DXGLsetDisplayFlags(flags);
    DXGLchangeMode(w, AppState.screenWidth, AppState.screenHeight, 32, flags);
    AppState.fullScreen = full;
    SYSsetWindowStyle(full);
    MOVpopState();
    INPrecreate(w);
    STRMresendHost();
    // Posted, so the second half runs from the message loop after the present message has been
    // dealt with. The window stays hidden until then.
    PLATpostMessage(w, WM_MODE_SWITCHED, uintptr_t(full), 0);
}

void modeSwitched(uintptr_t wParam)
{
    WinHandle w = AppState.window;
    // A game that is quitting keeps its window hidden.
    if (!AppState.quitting) PLATshowWindow(w, 1);
    SYSplaceWindow();
    INPloadCursor(AppState.savedCursorName);
    PLATinvalidate(w);
    if (!AppState.quitting) {
        // Flag 21 is what WinMain reads as the start mode. It is left alone while quitting, since
        // closePath sets it after its own switch to a window and this message would otherwise
        // clear it.
        if (wParam == 1) SAVEsetGlobalFlag(21);
        else SAVEclearGlobalFlag(21);
        RegisterFile[31] = 1;
    }
    surfSaveSuppress = 0;
    if (AppState.running) SYSpresent(nullptr);
    AppState.modeSwitching = 0;
}

void closePath()
{
    // Cleared first, so paint and move messages that arrive during the shutdown neither draw nor
    // store a position.
    gameRunning = 0;
    // Set before the switch below, because modeSwitched and the WM_ACTIVATEAPP case both test it.
    AppState.quitting = 1;
    if (AppState.fullScreen) {
        SYSenterWindowed();
        // The next start is full screen again.
        SAVEsetGlobalFlag(21);
    }
    cursorHandle = nullptr;
    // The stop comes after flag 21 is set, as it writes the global file. Clearing AppState.running
    // afterwards keeps a later WM_DESTROY from coming through here again.
    SYSstop(0);
    AppState.running = 0;
}

// The window menu's Close: the scripts' layer 1 decides whether the game ends.
void closeRequest()
{
    // A nonzero register 10 drops the request; the F4 case of the window procedure sets that
    // register.
    if (RegisterFile[10] != 0) return;
    if (MOVanyActive()) MOVclose(-1);
    int32_t word = 0;
    // If the answer has LayerFlagOpen set, 0x1F1 is sent ahead of 0x101; otherwise 0x101 goes
    // alone. Nothing here closes the window itself.
    if (LAYERcommand(2, 1, 0, &word) & int32_t(LayerFlagOpen)) {
        int32_t e = 0x1F1;
        LAYERcommand(0x13, -1, -1, &e);
    }
    int32_t e = 0x101;
    LAYERcommand(0x13, -1, -1, &e);
}
}

namespace {
std::string startFailure;

// A pack that is missing is no fault; one that is there and refused is
// named with why, and the game goes on without it.
int openPack(const char* name, int alternate, int first)
{
    const int n = FPKopen(name, alternate, first);
    // A refusal text is what tells a refused pack from an absent one, which passes without a note.
    if (!n && FPKrefusal()[0]) PLATauthorNote("pack \"%s\" refused: %s", name, FPKrefusal());
    return n;
}

// Why the system script did not start, found as its loader finds it: in
// any of the forms a script is stored in. It names the form found, where,
// and what became of it.
std::string systemScriptFailure()
{
    char path[FILE_PATH_A];
    uint32_t info = 0;
    // Where a file the search found lies.
    auto placeOf = [](const char* found, uint32_t bits) {
        int slot = 0;
        if (bits & RESOLVE_IN_PACK)
            return "in " + CPshownAnsi(FPKlookupA(found, &slot, nullptr) ? PackSlotTable[slot].pathA : "a pack");
        return std::string(bits & RESOLVE_ALT_FOLDER ? "a loose file" : "a loose file in the game folder");
    };
    if (!FILEresolvePath(path, sizeof path, &info, "_system.gks", "ScrBin", RESOLVE_REQ_DEFAULT)) {
        std::string none = std::string("no system script: ScrBin\\_system.gkx is in no pack (ZEV_Sys.fpk and the others) "
                                       "and not under ") + PLATprogramFolder();
        // The search never takes a source under ScrBin\; one left there was
        // meant to be the image.
        if (FILEresolvePath(path, sizeof path, &info, "ScrBin\\_system.gks", "", RESOLVE_REQ_DEFAULT))
            none += "; " + CPshownAnsi(path) + " (" + placeOf(path, info) +
                    ") is a script source, which the game does not run: compile it with gsc into ScrBin\\_system.gkx";
        return none;
    }
    const std::string shown = CPshownAnsi(path);
    const std::string where = placeOf(path, info);
    const std::string head = std::string("the system script ") + shown + " (" + where + ") was refused: ";
    // Read again without a box: the cap is held against the size its
    // header gives before anything is unpacked.
    uint32_t size = 0;
    // When the read fails with FILE_ERR_CAPACITY, size already holds the size from the header, and
    // the message below quotes it.
    void* data = FILEreadAllocMax(path, 1, 1, 0, &size, 0, 0, FILE_CAP_SCRIPT);
    if (!data) {
        switch (FileError) {
        case FILE_ERR_CAPACITY:
            return head + "it unpacks to " + std::to_string(size) + " bytes, more than the " +
                   std::to_string(FILE_CAP_SCRIPT) + " a script may take";
        case FILE_ERR_FBX: return head + "it is a damaged FBX container";
        case FILE_ERR_NOMEM: return head + "there is no memory to read it";
        case FILE_ERR_OPEN: return head + "it cannot be opened";
        default: return head + "it cannot be read";
        }
    }
    ScriptImage image;
    // Parsed just for the yes or no. The image is freed at once, ahead of the data it was parsed
    // from.
    const int parsed = SCRparseImage(data, size, &image);
    if (parsed) SCRfreeImage(&image);
    FILEfree(data);
    FileTime stamp;
    if (!parsed)
        return head + "it is not a compiled script this engine runs (compile its source with gsc into ScrBin\\_system.gkx)";
    // The checks follow the order of loading, so the first that fails names the cause. If all of
    // them pass, the file is sound and the script failed after it was loaded.
    if (!FILEgetTime(&stamp, path)) return head + "its time stamp cannot be read";
    return std::string("the system script ") + shown + " (" + where + ") loaded but did not start";
}

// What stopped the start, told to the person who started the game.
void noteStartFailure(int status)
{
    // WinMain uses SYS_EXIT_NO_WINDOW both for a window that was never made and for one destroyed
    // later, so the destroyed case is tested first. A status without a branch here leaves the text
    // empty.
    if (status == SYS_EXIT_OTHER_INSTANCE) {
        startFailure = std::string("another instance of the game is running (it holds ") + PLATruntimeFolder() + "/" +
                       SYS_CLASS_NAME + ")";
    } else if (status == SYS_EXIT_NO_WINDOW && PLATwindowGone(AppState.window)) {
        startFailure = "the game's window was destroyed by another program; the game ends";
    } else if (status == SYS_EXIT_NO_WINDOW) {
        const char* why = PLATvideoFailure();
        startFailure = std::string("the main window could not be created: ") + (why[0] ? why : "the window system refused it");
    } else if (status == SYS_EXIT_START_FAILED) {
        // SYSstart reports one status for several failures; DisplayState.ready tells whether it
        // got past the display.
        if (!DisplayState.ready)
            startFailure = "the display could not be set up";
        else
            startFailure = systemScriptFailure();
    }
}
}

// The pointer leads into startFailure, so it holds until the next WinMain clears or replaces the
// text.
const char* SYSstartFailure() { return startFailure.c_str(); }

namespace {
// The packs the start opens, in its order: the add-ons from the last down,
// then the game's own with their alternates.
struct StartPack {
    const char* name;
    int alternate;
};
// WinMain walks this table from the top and hands out slots as it goes, so an add-on that is
// present sits below the game's own packs in slot number.
const StartPack startPacks[] = {
    {"ZEV_AD9.fpk", 0}, {"ZEV_AD8.fpk", 0}, {"ZEV_AD7.fpk", 0}, {"ZEV_AD6.fpk", 0}, {"ZEV_AD5.fpk", 0},
    {"ZEV_AD4.fpk", 0}, {"ZEV_AD3.fpk", 0}, {"ZEV_AD2.fpk", 0}, {"ZEV_AD1.fpk", 0}, {"ZEV_Sys.fpk", 1},
    {"ZEV_Grp.fpk", 1}, {"ZEV_Snd.fpk", 1}, {"ZEV_Vo1.fpk", 1}, {"ZEV_Bgm.fpk", 1},
};
}

const char* SYSstartPackName(int i)
{
    // The sign is tested before the cast, which would turn -1 into a huge index. With fourteen
    // entries, 13 is the last valid number and 14 gives null.
    return i >= 0 && size_t(i) < std::size(startPacks) ? startPacks[i].name : nullptr;
}

namespace {
// The X server is gone, and the process with it: what the stop would
// write is written (the display and the rest are past saving).
void lostServer() { SAVEflushGlobalFile(1); }
}

int SYSclearAltFolders()
{
    altFolderW[0] = 0;
    altFolderA[0] = 0;
    return 1;
}

int SYSinitEnvironment()
{
    AppState.winVersion = kWinVersion;
    sysUnicode = 1;
    const char* folder = PLATprogramFolder();
    // The folder is kept in two encodings, UTF-16 and Shift-JIS, each cut to 259 units.
    copyCutW(programFolderW, PLATutf8ToUtf16(folder));
    copyCutA(programFolderA, PLATutf8ToSjis(folder));
    SYSclearAltFolders();
    PLATsetCurrentFolder(folder);
    PLATgetDesktopSize(&AppState.desktopWidth, &AppState.desktopHeight);
    return 1;
}

int SYSsaveWindowPos(int x, int y)
{
    // The offset leaves 0 free to mean that nothing is stored: x = 0 is kept as 65536 and x = -8
    // as 65528.
    SAVEsetGlobalValue(11, x + 0x10000);
    SAVEsetGlobalValue(12, y + 0x10000);
    return 1;
}

int SYSloadWindowPos(int* outX, int* outY)
{
    int width, height;
    windowSize(&width, &height);
    // If either value is missing the window is centred and both are stored. On a 1920 by 1080
    // desktop, an outer size of 800 by 600 gives 560 and 240.
    if (SAVEgetGlobalValue(11) == 0 || SAVEgetGlobalValue(12) == 0) {
        int sw, sh;
        PLATgetDesktopSize(&sw, &sh);
        SYSsaveWindowPos((sw - width) / 2, (sh - height) / 2);
    }
    // The global file is outside input: a stored value near the bottom of
    // the range would overflow as it loses its 0x10000.
    const int64_t x = int64_t(SAVEgetGlobalValue(11)) - 0x10000;
    const int64_t y = int64_t(SAVEgetGlobalValue(12)) - 0x10000;
    PlatRect client{0, 0, 800, 600};
    PLATadjustWindowRect(&client, PLATgetWindowStyle(AppState.window));
    // Adjusting moves the left edge outwards from 0, so a left of -4 means a border of 4.
    int border = -client.left;
    PlatFrameMetrics frame;
    PLATgetFrameMetrics(&frame);
    int caption = frame.caption;
    PlatRect work;
    PLATgetWorkArea(&work);
    // What is left unmoved lies within half a window of the work area.
    int64_t nx = x, ny = y;
    // The middle of the client area decides sideways. With border 4 and a work area starting at 0,
    // x = -404 puts the middle on the edge and moves the window to 0, while x = -403 stays.
    if (x + border + 400 <= work.left) nx = work.left;
    else if (x + border + 400 >= work.right) nx = int64_t(work.right) - width;
    // Up and down, the middle of the caption decides, so the title bar stays within reach. With
    // border 4, caption 23 and top 0, y = -16 gives -16 + 4 + 12 = 0 and moves to 0, while -15
    // stays.
    if (y + border + (caption - caption / 2) <= work.top) ny = work.top;
    else if (y + border + caption / 2 >= work.bottom) ny = int64_t(work.bottom) - height;
    // A corrected position is stored too, so the next load starts from it.
    if (nx != x || ny != y) SYSsaveWindowPos(int(nx), int(ny));
    // outY is written only when outX is given as well.
    if (outX) {
        *outX = int(nx);
        if (outY) *outY = int(ny);
    }
    return 1;
}

int SYScenterChildWindow(WinHandle window, intptr_t delta)
{
    // Only the main window's own children are touched, and only if it really moved. The delta
    // serves as a yes or no: the child is centred on the desktop, not shifted by it.
    if (PLATgetParent(window) == AppState.window && delta != 0) {
        PlatRect r;
        PLATgetWindowRect(window, &r);
        int sw, sh;
        PLATgetDesktopSize(&sw, &sh);
        int w = r.right - r.left, h = r.bottom - r.top;
        PLATmoveWindow(window, (sw - w) / 2, (sh - h) / 2, w, h, 1);
        PLATsetFocus(window);
    }
    return 1;
}

void SYSplaceWindow()
{
    WinHandle w = AppState.window;
    PlatRect old{0, 0, 0, 0};
    PLATgetWindowRect(w, &old);
    int x, y, width, height;
    // In full screen the desktop size counts and the stored position is neither read nor changed.
    if (AppState.fullScreen) {
        PlatRect r{0, 0, AppState.desktopWidth, AppState.desktopHeight};
        PLATadjustWindowRect(&r, PLATgetWindowStyle(w));
        x = r.left;
        y = r.top;
        width = r.right - r.left;
        height = r.bottom - r.top;
    } else {
        windowSize(&width, &height);
        SYSloadWindowPos(&x, &y);
    }
    PLATmoveWindow(w, x, y, width, height, 1);
    int dx = x - old.left, dy = y - old.top;
    // dy goes into the high 16 bits and dx into the low 16. The mask keeps a negative dx out of
    // dy's half: dx = -1 and dy = 2 give 0x2FFFF. A window that did not move gives 0.
    PLATenumWindows(SYScenterChildWindow, intptr_t((uint32_t(dy) << 16) | (uint32_t(dx) & 0xFFFF)));
}

int SYSsetWindowStyle(int full)
{
    WinHandle w = AppState.window;
    // Starts from the present style, so bits not named below survive the change.
    uint32_t style = PLATgetWindowStyle(w);
    if (full) {
        style &= ~(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
        style |= WS_POPUP | WS_CLIPCHILDREN;
    } else {
        style &= ~WS_POPUP;
        style |= kWindowedStyle;
    }
    PLATsetWindowStyle(w, style);
    PLATapplyWindowStyle(w);
    return full;
}

int SYScreateWindow(void*, void* previous, int)
{
    // The window class is registered only when there is no previous instance to have done it.
    if (previous == nullptr && !PLATregisterClass(SYS_CLASS_NAME, SYSwindowProc)) return 0;
    WinHandle w = PLATcreateWindow(SYS_CLASS_NAME, SYS_GAME_TITLE, kWindowedStyle);
    if (!w) return 0;
    // Stored before the calls below, which take the window from AppState.
    AppState.window = w;
    // A start in full screen where the desktop gives none stays in a window.
    if (AppState.fullScreen && !PLATfullScreenOffered(w)) AppState.fullScreen = 0;
    SYSplaceWindow();
    SYSsetWindowStyle(AppState.fullScreen);
    return 1;
}

int SYSenterWindowed()
{
    // Answers 1 when there is nothing to do and also while a switch is under way; that switch is
    // then not reversed.
    if (!AppState.fullScreen || AppState.modeSwitching) return 1;
    modeSwitch(0);
    return 1;
}

int SYSenterFullScreen()
{
    if (AppState.fullScreen || AppState.modeSwitching) return 1;
    if (!PLATfullScreenOffered(AppState.window)) return 0;
    PlatRect r;
    // The position is saved while the window still has it, as SYSloadWindowPos needs it on the way
    // back.
    if (PLATgetWindowRect(AppState.window, &r)) SYSsaveWindowPos(r.left, r.top);
    modeSwitch(1);
    return 1;
}

// Sets the display up again in the mode it has. The window stays visible and nothing is posted, so
// unlike modeSwitch it does both halves itself and clears its two guards before it returns.
int SYSrestartDisplay()
{
    WinHandle w = AppState.window;
    AppState.modeSwitching = 1;
    surfSaveSuppress = 1;
    MOVpushState(1);
    DXGLsaveSurfaces();
    const char* name = INPcursorName();
    std::string keep = name ? name : "";
    INPloadCursor(nullptr);
    DXGLchangeMode(w, AppState.screenWidth, AppState.screenHeight, 32, DXGLgetDisplayFlags());
    SYSplaceWindow();
    MOVpopState();
    INPloadCursor(keep.c_str());
    PLATinvalidate(w);
    surfSaveSuppress = 0;
    SYSpresent(nullptr);
    AppState.modeSwitching = 0;
    return 1;
}

intptr_t SYSwindowProc(WinHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The id is 0 until WinMain registers the message; without the first test a message numbered 0
    // would count as wheel movement.
    if (AppState.wheelMsgId != 0 && message == AppState.wheelMsgId) AppState.wheelAccum += int32_t(wParam);
    switch (message) {
    case WM_DESTROY:
        // Reached with AppState.running still set when the window is destroyed without a WM_CLOSE
        // before it.
        if (AppState.running) closePath();
        PLATpostQuitMessage(1);
        return 0;
    case WM_CLOSE:
        // A close that arrives before the main loop is ready is ignored. The window is not
        // destroyed here; the quit message ends the loop.
        if (AppState.running) {
            closePath();
            PLATpostQuitMessage(1);
        }
        return 0;
    case WM_MOVE:
        if (gameRunning && !AppState.fullScreen) {
            int cw = 0, ch = 0;
            PLATgetClientSize(window, &cw, &ch);
            PlatRect r;
            // Any client size but 800 by 600 belongs to a window that is minimized or changing,
            // and its position is not worth keeping.
            if (cw == 800 && ch == 600 && PLATgetWindowRect(window, &r)) SYSsaveWindowPos(r.left, r.top);
        }
        break;
    case WM_ACTIVATE:
        INPacquire((wParam & 0xFFFF) != 0 ? 1 : 0);
        break;
    case WM_PAINT: {
        PlatRect r;
        // Begin and end run even while the game does not, so the paint request is still answered.
        PLATbeginPaint(window, &r);
        if (gameRunning) {
            SurfRect s{r.left, r.top, r.right, r.bottom};
            SYSpresent(&s);
        }
        PLATendPaint(window);
        return 0;
    }
    case WM_ACTIVATEAPP:
        AppState.appActive = int32_t(wParam);
        // Losing the focus leaves full screen, unless the display is being restored, the game is
        // quitting or a movie is closing.
        if (AppState.fullScreen && !DXGLisRestoring() && !AppState.quitting && wParam == 0 && !movieClosingFlag)
            SYSenterWindowed();
        break;
    case WM_SETCURSOR:
        INPapplyCursor(1);
        return 1;
    case WM_SYSKEYDOWN:
        switch (wParam) {
        case VK_RETURN:
            // Off during the switch, so WM_PAINT and WM_MOVE do nothing, and on again afterwards
            // even if full screen was refused.
            gameRunning = 0;
            if (AppState.fullScreen) SYSenterWindowed();
            else SYSenterFullScreen();
            INPclearLatches(1, 1, 0, 0);
            AppState.altEnterCoolDown = 1;
            gameRunning = 1;
            return 0;
        case VK_F4:
            // The key only sets register 10. Returning 0 keeps the default handling from closing
            // the window.
            RegisterFile[10] = 1;
            return 0;
        // Swallowed, because the default handling would enter the window menu and hold up the
        // loop.
        case VK_MENU:
        case VK_F10:
            return 0;
        default:
            break;
        }
        break;
    case WM_SYSCOMMAND:
        // The low four bits are the system's own: 0xF063 has to be read as SC_CLOSE, 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_SIZE:
        case SC_MAXIMIZE:
            return 0;
        case SC_CLOSE:
            closeRequest();
            return 0;
        default:
            break;
        }
        break;
    case WM_INITMENU:
        PLATgrayMenuItem(window, 2);
        PLATgrayMenuItem(window, 4);
        return 0;
    case WM_MOUSEWHEEL:
        // The movement is the signed upper word: 0xFF88 there counts as -120.
        AppState.wheelAccum += int16_t(uint16_t(wParam >> 16));
        break;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_CONTROL:
    case WM_IME_COMPOSITIONFULL:
    case WM_IME_SELECT:
    case WM_IME_CHAR:
    case WM_IME_KEYDOWN:
    case WM_IME_KEYUP: {
        intptr_t result = 0;
        // The handler gets addresses, so whatever it changes goes on to the default procedure when
        // it does not take the message.
        if (IMEhandleMessage(&window, &message, &wParam, &lParam, &result)) return result;
        break;
    }
    case WM_MODE_SWITCHED:
        modeSwitched(wParam);
        break;
    default:
        break;
    }
    return PLATdefWindowProc(window, message, wParam, lParam);
}

int WinMain(void* instance, void* previous, const char*, int showCommand)
{
    ENGinstall();
    // The one clock object of the process is built before anything runs.
    if (frameTimer.kind == 0) SYSframeTimerInit();
    int status = 0;
    sysCleanupDone = 0;
    // Cleared so that a second run does not report the first one's failure.
    startFailure.clear();
    if ((!sysNoInstanceLock && PLATacquireInstanceLock(SYS_CLASS_NAME) == 0) || previous != nullptr) {
        noteStartFailure(SYS_EXIT_OTHER_INSTANCE);
        return SYS_EXIT_OTHER_INSTANCE;
    }
    AppState.instance = instance;
    // COM has no meaning here: the step stands and always succeeds.
    if (!SYSinitEnvironment()) {
        status = SYS_EXIT_ENVIRONMENT;
    } else {
        FILEsetScrambleMode(SCRAMBLE_MODE_VALUE);
        FILEsetScrambleKey(FILEscrambleKeySetting());
        FILEsetStampMode(SCRAMBLE_MODE_CLOCK);
        int slots = 0;
        // Each pack gets the number of slots taken so far. One that does not open adds 0 and
        // leaves no gap.
        for (const StartPack& p : startPacks) slots += openPack(p.name, p.alternate, slots);
        APPINFOreset(SYS_GAME_TITLE);
        AppState.screenWidth = 800;
        AppState.screenHeight = 600;
        // Defaults go in before the global file is read, so they stand where the file brings
        // nothing else.
        SAVEsetGlobalFlag(11);
        SAVEsetGlobalValue(31, 0);
        SAVEsetGlobalValue(32, 1);
        SAVEreadGlobalFile();
        AppState.fullScreen = SAVEtestGlobalFlag(21);
        RegisterFile[9] = SAVEgetGlobalValue(32);
        // The inverse of global value 32: a stored 0 gives 1, and another value gives 0.
        smoothOffPending = SAVEgetGlobalValue(32) == 0 ? 1 : 0;
        RegisterFile[8] = SAVEgetGlobalValue(31);
        textSizeBasePending = SAVEgetGlobalValue(31);
        RegisterFile[11] = 0;
        if (!SYScreateWindow(instance, nullptr, showCommand)) {
            status = SYS_EXIT_NO_WINDOW;
        } else if (!SYSstart(0)) {
            status = SYS_EXIT_START_FAILED;
        } else {
            AppState.wheelMsgId = PLATregisterWindowMessage("MSWHEEL_ROLLMSG");
            AppState.running = 1;
            gameRunning = 1;
            SYSrestartPacingClock();
            PLATsetLostServerHook(lostServer);
            SYSspinWatchStart();
            for (;;) {
                // A stop signal ends the game as the window's close does,
                // also one that came during the start.
                if (AppState.running && PLATtakeStopSignal()) PLATpostMessage(AppState.window, WM_CLOSE, 0, 0);
                PlatMsg msg;
                // At most one message is taken in each turn and the pacing step follows in any
                // case, so a full queue cannot hold back the frames.
                if (PLATpeekMessage(&msg)) {
                    if (!PLATgetMessage(&msg)) {
                        // Another program destroyed the window: the game
                        // stopped as for a window closed, and ends as one
                        // that has no window.
                        status = PLATwindowGone(AppState.window) ? SYS_EXIT_NO_WINDOW : SYS_EXIT_NORMAL;
                        break;
                    }
                    PLATdispatchMessage(&msg);
                }
                SYSpacingStep();
            }
            SYSspinWatchStop();
            PLATsetLostServerHook(nullptr);
        }
    }
    noteStartFailure(status);
    // Ended by the stop already; a start that failed may have left it running.
    DXGLstopLoader();
    // The status is also a set of bits saying which clean-up is due; sysCleanupDone records what
    // was carried out.
    if (status & SYS_EXIT_FREE_PACKS) {
        FPKfreeAll();
        sysCleanupDone |= SYS_EXIT_FREE_PACKS;
    }
    if (status & SYS_EXIT_UNINIT_COM) sysCleanupDone |= SYS_EXIT_UNINIT_COM;
    return status;
}
