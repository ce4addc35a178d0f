/*
 * Keeps one system cursor and decides whether the pointer shows it. Loading finds a cursor file by
 * name, swaps the handle and records the name, but does not apply it; the caller does that next.
 * Applying weighs the switches against the hide words and touches the platform only when the
 * choice changes or the caller forces it. The animation tables are only filled and cleared here.
 */
#include "base/cursor.h"
#include <cstring>
#include <strings.h>
#include "base/file.h"
#include "base/picture.h"
#include "base/app.h"
#include "plat/cursor.h"
#include "plat/input.h"

uint32_t cursorHideWord = 0;
int32_t msgHidden = 0;
int (*INPglobalFlagHook)(int flag) = nullptr;
void (*INPsheetReloadHook)() = nullptr;

void* cursorHandle = nullptr;
char cursorName[CURSOR_NAME_SIZE];
int32_t mouseOn = 0, mouseForce = 0;
// Minus one matches neither 0 nor 1, so the next INPapplyCursor acts even without force.
int32_t cursorShown = -1, cursorOverFrame = -1;
CursorFrameRec CursorAnimTable[CURSOR_KINDS * CURSOR_FRAMES];
int32_t CursorKindTable[CURSOR_KINDS];

namespace {

// Copies with the terminator always inside the buffer.
void copyName(char* dst, size_t cap, const char* src)
{
    size_t n = 0;
    // A null src gives an empty string. cap must be at least 1; a longer name is cut, so with cap
    // 4 "arrow" becomes "arr".
    if (src)
        while (n + 1 < cap && src[n]) n++;
    if (src) std::memcpy(dst, src, n);
    dst[n] = 0;
}

void appendName(char* dst, size_t cap, const char* src)
{
    size_t n = std::strlen(dst);
    if (n < cap) copyName(dst + n, cap - n, src);
}

// Cursors read from files belong to us; the arrow to the platform.
void dropHandle()
{
    PlatCursor* c = static_cast<PlatCursor*>(cursorHandle);
    cursorHandle = nullptr;
    // Taken off the screen before it is freed, so the platform is not left showing a freed cursor.
    if (c && PLATcurrentCursor() == c) {
        // The next apply must show whatever replaces it.
        PLATsetCursor(nullptr);
        cursorShown = -1;
    }
    PLATcursorFree(c);
}

PlatCursor* loadCursorFile(const char* path)
{
    uint32_t size = 0;
    void* data = FILEreadAlloc(path, 0, 0, 0, &size, 0, 0);
    if (!data) return nullptr;
    PlatCursor* c = PLATcursorFromMemory(static_cast<const uint8_t*>(data), size);
    FILEfree(data);
    return c;
}

// Tries the candidate where cursor files may lie; 1 with the path found,
// else 0 with the last path tried.
int findCandidate(const char* candidate, char* path)
{
    // For hand.OVL the tries run hand.OVL, Cursor\hand.OVL, then both again under the alternate
    // folder if one is set.
    copyName(path, FILE_PATH_A, candidate);
    if (FILEexistsA(path, 0, 0)) return 1;
    copyName(path, FILE_PATH_A, "Cursor\\");
    appendName(path, FILE_PATH_A, candidate);
    if (FILEexistsA(path, 0, 0)) return 1;
    const char* alt = altFolderA;
    if (alt[0]) {
        copyName(path, FILE_PATH_A, alt);
        appendName(path, FILE_PATH_A, "\\");
        appendName(path, FILE_PATH_A, candidate);
        if (FILEexistsA(path, 0, 0)) return 1;
        copyName(path, FILE_PATH_A, alt);
        appendName(path, FILE_PATH_A, "\\Cursor\\");
        appendName(path, FILE_PATH_A, candidate);
        if (FILEexistsA(path, 0, 0)) return 1;
    }
    return 0;
}

// Where the extension starts (after the dot), in the file-name part only.
char* extensionOf(char* name)
{
    char* dot = nullptr;
    for (char* p = name; *p; p++) {
        if (*p == '.') dot = p;
        else if (*p == '\\' || *p == '/') dot = nullptr;
    }
    return dot ? dot + 1 : nullptr;
}

void setExtension(char* candidate, size_t cap, const char* ext)
{
    // Replaces an extension that is there, else adds one: hand.cur and hand both become hand.OVL.
    // e stays inside the buffer, so room is at least 1.
    char* e = extensionOf(candidate);
    if (!e) {
        appendName(candidate, cap, ".");
        e = candidate + std::strlen(candidate);
    }
    size_t room = cap - size_t(e - candidate);
    copyName(e, room, ext);
}

}  // namespace

const char* INPcursorName() { return cursorName; }

int INPloadCursor(const char* name)
{
    if (!name || !name[0]) {
        dropHandle();
        cursorName[0] = 0;
        return 1;
    }
    // The name may come from a script or a save: copy it bounded first.
    char given[CURSOR_NAME_SIZE];
    copyName(given, sizeof given, name);
    char candidate[FILE_PATH_A];
    copyName(candidate, sizeof candidate, given);

    static const char* const order[3] = {"ANI", "CUR", "OVL"};
    // With flag 11 set all three extensions are tried in order; otherwise the loop starts at index
    // 2 and looks for OVL alone.
    int first = INPglobalFlagHook && INPglobalFlagHook(11) ? 0 : 2;
    char path[FILE_PATH_A];
    for (int i = first; i < 3; i++) {
        setExtension(candidate, sizeof candidate, order[i]);
        if (findCandidate(candidate, path)) break;
    }
    // The same path as the current name, letter case aside, keeps the handle. After a miss, path
    // holds the last place tried.
    if (strcasecmp(path, cursorName) == 0) return 1;

    PlatCursor* loaded = loadCursorFile(path);
    dropHandle();
    if (loaded) {
        cursorHandle = loaded;
        copyName(cursorName, sizeof cursorName, path);
    } else if (strcasecmp(given, "_arrow_") == 0) {
        cursorHandle = PLATcursorArrow();
        copyName(cursorName, sizeof cursorName, "_arrow_");
    } else {
        // The name is recorded even though there is no handle; INPapplyCursor then hides the
        // pointer.
        copyName(cursorName, sizeof cursorName, candidate);
    }
    return 1;
}

int INPapplyCursor(int force)
{
    // The window frame belongs to the desktop here: the pointer is never over it.
    int overFrame = 0;
    int shownNow;
    if (mouseForce) shownNow = cursorHandle != nullptr;
    else shownNow = mouseOn && (cursorHideWord & 0xFF) == 0 && msgHidden == 0 && cursorHandle != nullptr;
    // A new handle alone does not change this choice; the -1 that dropHandle puts in cursorShown
    // gets it past this test.
    if (!force && shownNow == cursorShown && overFrame == cursorOverFrame) return 1;
    cursorShown = shownNow;
    cursorOverFrame = overFrame;
    if (overFrame) PLATsetCursor(PLATcursorArrow());
    else if (shownNow) PLATsetCursor(static_cast<PlatCursor*>(cursorHandle));
    else PLATsetCursor(nullptr);
    return 1;
}

uint32_t INPkeyStatus(int what)
{
    switch (what) {
    case 1: return repeatMask1;
    case 2: return pressedMask;
    case 3: return releasedMask;
    case 4: return repeatMask2;
    case 0x80: return heldRaw;
    case 0x81: return repeatRaw1;
    case 0x82: return pressedRaw;
    case 0x83: return releasedRaw;
    case 0x84: return repeatRaw2;
    }
    return heldMask;
}

void INPkeyStatusSet(int which, uint32_t value, int op)
{
    uint32_t* m;
    switch (which) {
    case 1: m = &repeatMask1; break;
    case 2: m = &pressedMask; break;
    case 3: m = &releasedMask; break;
    case 4: m = &repeatMask2; break;
    // Raw selectors such as 0x82 land here too, so they change heldMask and leave the raw words
    // alone.
    default: m = &heldMask; break;
    }
    // With mask 6 and value 2, op 2 leaves 4; an op other than 1 or 2 overwrites the mask.
    if (op == 1) *m |= value;
    else if (op == 2) *m &= ~value;
    else *m = value;
}

void INPmouseCommand(int state, const char* name)
{
    // 255 and -255 touch only mouseForce, so mouseOn keeps its setting for when the force is
    // lifted.
    if (state == 255) mouseForce = 1;
    else if (state == -255) mouseForce = 0;
    else mouseOn = state;
    // A null or empty name keeps the current cursor here, while INPloadCursor itself would drop
    // it.
    if (name && name[0]) INPloadCursor(name);
    INPapplyCursor(0);
}

void INPmouseReset()
{
    dropHandle();
    cursorName[0] = 0;
    mouseOn = mouseForce = 0;
    PLATsetCursor(nullptr);
}

void INPmouseClip(int x, int y, int width, int height)
{
    if (!AppState.fullScreen) return;
    int32_t rect[4] = {x, y, width, height};
    INPsetClipRect(rect, 1);
    // Half way across and 8 below the top: x 100, y 50, width 640 puts the pointer at 420, 58.
    INPmoveCursor(int(int64_t(x) + width / 2), int(int64_t(y) + 8));
}

void INPcursorSheet(const char* name)
{
    INPmouseReset();
    char sheet[CURSOR_NAME_SIZE];
    copyName(sheet, sizeof sheet, name);
    // Surface 999 holds what the cursor covers; the new sheet replaces it.
    if (INPsheetReloadHook)
        INPsheetReloadHook();
    DXGLloadSurf(998, sheet, 0, -1);
    DXGLloadSurf(999, sheet, 0, -1);
    // The reset dropped the handle, so this forced call settles on a hidden system pointer.
    INPapplyCursor(1);
}

void INPcursorFrame(int kind, int frame, int srcX, int srcY, int width, int height, int hotX, int hotY,
                    int duration, int skip)
{
    // Without the frame check, kind 0 frame 16 would overwrite kind 1 frame 0.
    if (kind < 0 || kind >= CURSOR_KINDS || frame < 0 || frame >= CURSOR_FRAMES) return;
    CursorAnimTable[kind * CURSOR_FRAMES + frame] = {duration, skip, srcX, srcY, width, height, hotX, hotY};
    INPapplyCursor(1);
}

void INPcursorKind(int entry, int kind)
{
    if (entry < 0 || entry >= CURSOR_KINDS || kind < 0 || kind >= CURSOR_KINDS) return;
    CursorKindTable[entry] = kind;
}

// Unlike INPmouseReset this also clears the tables and hide words; both hooks stay installed.
void INPresetCursor()
{
    dropHandle();
    std::memset(CursorAnimTable, 0, sizeof CursorAnimTable);
    std::memset(CursorKindTable, 0, sizeof CursorKindTable);
    cursorName[0] = 0;
    cursorHideWord = 0;
    msgHidden = 0;
    cursorShown = -1;
    cursorOverFrame = -1;
    mouseForce = 0;
    mouseOn = 0;
}
