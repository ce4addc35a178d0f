/*
 * Fills a table giving each page's script, position and flags, and runs the statements that open
 * and close a page. The table comes from a prepared file, or from a scan of the registered
 * scripts' compiled code, and lookups check a stored position against the loaded code before
 * trusting it. A page start sets the page state, read state and history; the page end, run again
 * while it waits, uses that state to decide between skip, auto and the advance key. Between runs
 * the wait lives in the window record and autoWaitClock.
 */
#include "game/pagetable.h"
#include "game/ring.h"
#include <cstring>
#include <strings.h>
#include "base/app.h"
#include "base/cursor.h"
#include "base/file.h"
#include "base/input.h"
#include "base/resolve.h"
#include "game/filereg.h"
#include "game/globalstore.h"
#include "game/history.h"
#include "game/page.h"
#include "game/snapshot.h"
#include "game/sound.h"
#include "game/system.h"
#include "script/cell.h"
#include "script/flow.h"
#include "script/flowcmd.h"
#include "script/image.h"
#include "script/keyword.h"
#include "script/vm.h"
#include "text/escface.h"
#include "text/msgcfg.h"
#include "text/msgcmd.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"

PageInfoRec PageInfo;

uint32_t curPageId = 0xFFFFFFFFu;
uint32_t curPageFlags = 0;
int32_t prevPageRead = 0;
int32_t pageResumeOffset = 0;
int32_t autoWaitClock = 0;
CategoryCallRec categoryCall;
int32_t stopLogicFrames = 0;
int32_t skipDrawCountdown = 0;
int32_t skipDrawRequest = 0;
int32_t skipPageEndRan = 0;

namespace {
constexpr uint32_t NO_PAGE = 0xFFFFFFFFu;
// The auto wait counts the frame period, whatever the pacing does.
constexpr int32_t FRAME_MS = 16;

inline bool validPage(int64_t page) { return page >= 0 && page < PAGE_COUNT; }

// The opcode of IPageStart in compiled code; -1 while no table is installed.
int pageStartKind()
{
    // The opcode is the keyword's index in the table, so it is kept only as long as KeywordTable
    // points to the same table; another pointer, null included, starts the search afresh.
    static const KeywordRec* table = nullptr;
    static int kind = -1;
    if (KeywordTable != table) {
        table = KeywordTable;
        kind = -1;
        for (int i = 0; table && i < KW_COUNT && table[i].name; i++)
            if (std::strcmp(table[i].name, "IPageStart") == 0) {
                kind = i;
                break;
            }
    }
    return kind;
}

// The first operand cell of an IPageStart statement at keyword cell i of
// code, as the compiler lays them out: two operands, or one. -1 when the
// operands would lie before the code.
int64_t firstOperand(const ScriptCell* code, uint32_t i)
{
    // With the keyword at cell 7, two operands give 5 (page in 5, flags in 6); any other count
    // gives 6, the page alone.
    const int n = code[i].argc == 2 ? 2 : 1;
    return int64_t(i) - n;
}

// Enters every IPageStart of one loaded script into the table. When a page number occurs twice,
// the statement scanned last wins.
void scanScript(int32_t slotId, uint32_t registryId)
{
    const ScriptSlot* s = SCRslot(slotId);
    const int kind = pageStartKind();
    if (!s || kind < 0) return;
    const ScriptCell* code = s->image.code;
    for (uint32_t i = 0; i < s->image.cellCount; i++) {
        if (code[i].kind != kind) continue;
        const int64_t first = firstOperand(code, i);
        // The page number and flags are read only from cells of the code.
        if (first < 0) continue;
        const uint32_t page = code[first].value;
        const uint32_t flags = code[i].argc == 2 ? code[first + 1].value : 0;
        // A negative number in the cell reads as a huge unsigned one, so the upper bound refuses
        // it too.
        if (!validPage(page)) continue;
        PageInfo.scriptId[page] = registryId;
        PageInfo.position[page] = uint32_t(first) * GSX_CELL_SIZE;
        PageInfo.flags[page] = flags;
    }
}

// Each axis adds up to three parts, chosen by its own byte of waitPosFlags: bit 1 adds the set
// offset, bit 2 leaves out the pen, bit 4 leaves out the window cell's position. With 0x0007, x is
// waitPosX alone, while y is the pen plus the cell. The divisor s brings the pen down from a
// double-scale window.
void placeWaitIcon(MsgWinRec* w, int32_t s)
{
    const uint32_t fx = w->waitPosFlags & 0xFF, fy = (w->waitPosFlags >> 8) & 0xFF;
    const CellRec* c = CELLget(w->id);
    const int32_t cx = c ? c->x : 0, cy = c ? c->y : 0;
    w->waitIconX = ((fx & 1) ? w->waitPosX : 0) + ((fx & 2) ? 0 : w->penX / s) + ((fx & 4) ? 0 : cx);
    w->waitIconY = ((fy & 1) ? w->waitPosY : 0) + ((fy & 2) ? 0 : w->penY / s) + ((fy & 4) ? 0 : cy);
    const uint32_t page = curPageId & 0x0FFFFFFF;
    // Page flags of 0x300 give kind 3; with no page open the kind is 0.
    w->waitIconKind = (curPageId != NO_PAGE && validPage(page)) ? int32_t((PageInfo.flags[page] >> 8) & 0xF) : 0;
}

// Logical button 0x10 in the second repeat mask does not count while the
// mouse is over a window button (register 94).
inline bool buttonBlocked() { return RegisterFile[94] != 0 && (repeatMask2 & 0x10); }

bool advanceHeld()
{
    return (msgKeyEnable & 0x2) && (repeatMask2 & MsgKeyTable.masks[MsgKeyAdvance]) && !buttonBlocked();
}

// Calls the label in categoryCall as a subroutine: the frame pushed holds the running script's
// file and the offset of the next statement, or GSX_NONE when there is none. A full stack is fatal
// and is checked before anything changes.
void categoryCallAt()
{
    CallStackRec* st = SCRtaskCallStack(curTaskId);
    const int32_t depth = st->depth < 0 ? 0 : st->depth;
    if (depth >= CALL_STACK_DEPTH) {
        SYSmessageBox(AppState.window, "Call stack over.\n", SYS_GAME_TITLE, MB_OK);
        handlerStatus |= HS_FATAL;
        return;
    }
    // The return place is taken while curSlot and nextPc still belong to the calling script; both
    // the lookup and the jump below work towards another one.
    const ScriptSlot* running = SCRslot(curSlot);
    char file[sizeof st->frame[0].file] = {};
    if (running) std::memcpy(file, running->file, strnlen(running->file, sizeof file - 1));
    const uint32_t back = nextPc ? SCRoffsetFromAddr(nextPc) : GSX_NONE;
    int32_t slot = curSlot;
    const uint32_t addr = SCRfindExtLabel(&slot, -1, categoryCall.file, categoryCall.label, 0);
    // Without its label the page goes on, and no frame is left behind.
    if (!addr) return;
    CallFrame& f = st->frame[depth];
    std::memcpy(f.file, file, sizeof f.file);
    f.offset = back;
    st->depth = depth + 1;
    std::memset(curScriptFile, 0, sizeof curScriptFile);
    std::memcpy(curScriptFile, categoryCall.file, strnlen(categoryCall.file, sizeof curScriptFile - 1));
    curSlot = slot;
    SCRjumpInScript(addr);
}

// Closes the page and ends this frame step's logic, so that a single step does not run on through
// several finished pages.
void finishPage()
{
    curPageId = NO_PAGE;
    stopLogicFrames = 1;
    handlerStatus |= HS_YIELD;
}

inline void waitPage() { handlerStatus |= HS_WAIT; }
}  // namespace

int PAGErebuildPageInfo()
{
    std::memset(&PageInfo, 0, sizeof PageInfo);
    for (const FileRegEntry& e : FileRegistry.entry) {
        if (!e.id) continue;
        const char* ext = FILEextA(e.name);
        if (!ext || strcasecmp(ext, "gks") != 0) continue;
        char path[FILE_PATH_A];
        uint32_t info = 0;
        if (!FILEresolvePath(path, sizeof path, &info, e.name, "Script", RESOLVE_REQ_DEFAULT)) continue;
        // Asked before the load, since afterwards every script counts as loaded. Only scripts
        // brought in for this scan are freed again; the others may be running.
        const bool loaded = SCRfindSlot(-1, e.name) != 0;
        const int32_t s = SCRloadScript(-1, e.name);
        if (!s) continue;
        scanScript(s, e.id);
        if (!loaded) SCRfreeSlot(s);
    }
    return 1;
}

int PAGEloadPageInfo()
{
    char path[FILE_PATH_A];
    uint32_t info = 0;
    if (FILEresolvePath(path, sizeof path, &info, "PageInfo", "ScrBin", RESOLVE_REQ_DEFAULT)) {
        // The size must match exactly: 8 leading bytes, which are skipped, and 480000 bytes of
        // tables. Any other result is freed and the scripts are scanned instead.
        uint32_t n = 0;
        void* data = FILEreadAllocCapped("page table", PAGE_INFO_FILE_SIZE, path, 1, 1, 1, &n);
        if (data && n == PAGE_INFO_FILE_SIZE) {
            // Little-endian words, as the tables are kept.
            std::memcpy(&PageInfo, static_cast<const uint8_t*>(data) + 8, sizeof PageInfo);
            FILEfree(data);
            return 1;
        }
        if (data) FILEfree(data);
    }
    return PAGErebuildPageInfo();
}

uint32_t PAGEscriptPos(int32_t slotId, int32_t page, uint32_t* flags)
{
    const ScriptSlot* s = SCRslot(slotId);
    const int kind = pageStartKind();
    if (!validPage(page) || !s || kind < 0) return 0;
    // The position counts only in the script the table names for the page.
    const char* name = PAGEfileName(PageInfo.scriptId[page]);
    if (!name || SCRfindSlot(-1, name) != slotId) return 0;
    const uint32_t pos = PageInfo.position[page];
    if (pos % GSX_CELL_SIZE) return 0;
    const uint64_t first = pos / GSX_CELL_SIZE;
    // The statement's keyword follows its one or two operands.
    bool found = false;
    // For a position at cell 5 the keyword must be at 6 with one operand or at 7 with two.
    // Checking firstOperand as well refuses a one-operand keyword at 7, whose operand starts at 6.
    for (uint64_t k = first + 1; k <= first + 2 && k < s->image.cellCount; k++)
        if (s->image.code[k].kind == kind && firstOperand(s->image.code, uint32_t(k)) == int64_t(first)) found = true;
    if (!found) return 0;
    if (flags) *flags = PageInfo.flags[page];
    return SCRaddrFromOffset(pos);
}

uint32_t PAGEtableFlags(int32_t page)
{
    return validPage(page) ? PageInfo.flags[page] : 0;
}

// Both outputs are written only on success, so a caller's values survive a failed search.
int PAGEfindPageStart(int32_t page, int32_t* slotId, uint32_t* addr)
{
    if (!validPage(page)) return 0;
    const char* name = PAGEfileName(PageInfo.scriptId[page]);
    const int32_t s = name && name[0] ? SCRloadScript(-1, name) : 0;
    const uint32_t at = s ? PAGEscriptPos(s, page, nullptr) : 0;
    if (!at) return 0;
    *slotId = s;
    *addr = at;
    return 1;
}

int PAGEtakeSkipDrawOmit()
{
    // Both notes are cleared whatever the answer, so a page end counts for one drawn frame only.
    const int omit = skipPageEndRan && !skipDrawRequest;
    skipPageEndRan = 0;
    skipDrawRequest = 0;
    return omit;
}

void PAGEresetPages()
{
    std::memset(&PageInfo, 0, sizeof PageInfo);
    std::memset(&categoryCall, 0, sizeof categoryCall);
    // Zero would not do here, as it is the valid id of page 0 of kind 0.
    curPageId = NO_PAGE;
    curPageFlags = 0;
    prevPageRead = 0;
    pageResumeOffset = 0;
    autoWaitClock = 0;
    stopLogicFrames = 0;
    skipDrawCountdown = 0;
    skipDrawRequest = 0;
    skipPageEndRan = 0;
}

void PAGEcmdIPageInit(ArgCursor*)
{
    if (SCRreplayGuard()) return;
    PAGEloadPageInfo();
}

void PAGEcmdIPageReset(ArgCursor*)
{
    if (SCRreplayGuard()) return;
    // Page state goes back as for a page that continues nothing, and both modes end through
    // PAGEendModes, which also clears their key bits.
    pagePrintOffset[0] = pagePrintOffset[1] = 0;
    MSGresetPageState(0);
    curPageRead = 0;
    prevPageRead = 1;
    PAGEendModes(PageModeSkip | PageModeAuto);
}

void PAGEcmdIPageStart(ArgCursor* c)
{
    // The statement's own address, before anything can move it.
    const uint32_t here = jumpTarget;
    int32_t page = -1, second = 0;
    SCRgetIntArg(SCRgetIntArg(c, &page), &second);
    if (!validPage(page)) return;
    // The flags used are the table's; the statement's second operand is only read past.
    const uint32_t tableFlags = PageInfo.flags[page];
    if (!(tableFlags & PageFlagContinued)) pagePrintOffset[0] = pagePrintOffset[1] = 0;
    // Done before the replay guard, so a replayed page also starts with fresh text state; what
    // follows belongs to live play alone.
    MSGresetPageState(tableFlags);
    if (SCRreplayGuard()) return;

    pageResumeOffset = here ? int32_t(SCRoffsetFromAddr(here)) : 0;
    // Kind 2 and page 1234 give 0x200004D2. Page numbers stay below 40000, so no open page can
    // equal NO_PAGE.
    curPageId = uint32_t(curPageKind & 0xF) << 28 | uint32_t(page);
    const uint32_t f = tableFlags | extraPageFlags;
    curPageFlags = f;
    if (!(f & PageFlagNoHistory)) PAGEenterHistory(curPageId);
    SAVEtakeSnapshot(f);
    // At most one ring push a page: a new page (not a continued one) frees it.
    if (ringGuard == -1)
        ringGuard = 1;
    else if (!(tableFlags & PageFlagContinued))
        ringGuard = 0;
    PAGEstopKeyModes();

    // Must come before curPageRead is overwritten. PageModeStopAtUnread ends skip only on the step
    // from a read page to an unread one, while PageModeSkipReadOnly ends it on any unread page.
    prevPageRead = curPageRead;
    curPageRead = SAVEtestPageRead(page);
    if (!curPageRead && (((PageModeWord & PageModeStopAtUnread) && prevPageRead) || (PageModeWord & PageModeSkipReadOnly)))
        PAGEendModes(PageModeSkip);
    autoWaitClock = 0;

    // The registers' low bytes are matched with the top byte of the flags. With register 23 at 3
    // and register 24 at 4, a page of 0x05000000 is wanted by bit 1 but refused by bit 4. The call
    // comes last because it moves execution to another script.
    const uint32_t want = uint32_t(RegisterFile[23]) << 24, refuse = uint32_t(RegisterFile[24]) << 24;
    if (RegisterFile[23] != 0 && (tableFlags & want) && !(tableFlags & refuse)) categoryCallAt();
}

void PAGEcmdIPageEnd(ArgCursor* c)
{
    int32_t id = 0, wait = 1;
    SCRgetIntArg(SCRgetIntArg(c, &id), &wait);
    // A replayed page ends as the history replay says.
    if (SCRreplayGuard()) return PAGEreplayPageEnd();

    const int index = MSGfindWindow(id);
    MsgWinRec* w = MSGwindowAt(index);
    if (!w) return;
    const int32_t s = MSGwinScale(w) == 2 ? 2 : 1;
    const int32_t x = w->penX / s, y = w->penY / s;
    // The text extent shrinks to the pen's point, in unscaled units.
    pageTextExtent.minX = pageTextExtent.maxX = pageTextExtent.firstX = pageTextExtent.lastX = x;
    pageTextExtent.minY = pageTextExtent.maxY = pageTextExtent.firstY = pageTextExtent.lastY = y;
    PAGEstopKeyModes();

    const uint32_t page = curPageId & 0x0FFFFFFF;
    // curPageRead keeps its value from the page start, so marking the page here does not change
    // which auto wait it gets.
    if (curPageId != NO_PAGE && validPage(page) && !SAVEtestPageRead(int(page))) SAVEsetPageRead(int(page));

    if (PageModeWord & PageModeSkipActive) {
        skipPageEndRan = 1;
        if (skipDrawCountdown <= 0) {
            skipDrawRequest = 1;
            // With an interval of 3, one page end asks for a drawn frame and sets the countdown to
            // 2, the next two only count down, and the fourth asks again. An interval of 1 or less
            // asks every time.
            const int32_t n = CFGskipDrawInterval() - 1;
            skipDrawCountdown = n > 0 ? n : 0;
        } else {
            skipDrawCountdown--;
        }
    }

    if (curTask) curTask->msgWin = index;
    curMsgWin = w;
    curMsgWinId = w->id;

    // Without a wait the page closes at once and the script runs on, with neither a yield nor a
    // wait.
    if (wait == 0) {
        w->waiting = 0;
        w->pageWaitShown = 0;
        curPageId = NO_PAGE;
        return;
    }

    // While a holding window is hidden, every run returns from this block, so skip, auto and the
    // advance key cannot turn the page and the auto clock stands still.
    const bool hold = !(w->flags & MsgWinFlagNoHold);
    if (hold) {
        const int r = MSGhideShow();
        if (r == MSG_HIDE_SHOWN) {
            w->waiting = 0;
            return waitPage();
        }
        if (r == MSG_HIDE_HIDDEN) {
            w->waiting = 1;
            return waitPage();
        }
        if ((msgHidden & 0xFF) || (cursorHideWord & 0xFF0000)) {
            w->waiting = 1;
            return waitPage();
        }
    }

    // Tested before auto, so skip wins when both are active.
    if (PageModeWord & PageModeSkipActive) {
        w->waiting = 0;
        w->pageWaitShown = 0;
        return finishPage();
    }

    if (PageModeWord & PageModeAutoActive) {
        if (!w->pageWaitShown) {
            w->pageWaitShown = 1;
            placeWaitIcon(w, s);
        }
        if ((msgKeyEnable & 0x80) && RegisterFile[150] == 0 && (heldMask & MsgKeyTable.masks[MsgKeyAutoStop]) &&
            !buttonBlocked()) {
            // Clearing pageWaitShown lets the next run set up the ordinary wait from its
            // beginning, including its check for a key already down.
            PAGEendModes(PageModeAuto);
            w->pageWaitShown = 0;
            return waitPage();
        }
        autoWaitClock += FRAME_MS;
        // Index 1 is the wait for pages read before, 0 for unread ones. A wait of 100 ms ends on
        // the seventh run, at 112, and later if a voice is still playing.
        if (autoWaitClock >= msgAutoWait[curPageRead == 1 ? 1 : 0] && !SNDisWaitVoicePlaying(-1)) {
            w->pageWaitShown = 0;
            return finishPage();
        }
        return waitPage();
    }

    if (!w->pageWaitShown && !w->waiting) {
        // A key already down when the page ends must be let go first.
        if (advanceHeld()) w->waiting = 1;
        w->pageWaitShown = 1;
        placeWaitIcon(w, s);
    }
    if (w->waiting) {
        // Seeing the key up only clears the flag; the page can turn on a later run at the
        // earliest.
        if ((msgKeyEnable & 0x2) && !(repeatMask2 & MsgKeyTable.masks[MsgKeyAdvance]) && !buttonBlocked())
            w->waiting = 0;
        return waitPage();
    }
    if (advanceHeld()) {
        w->waiting = 0;
        w->pageWaitShown = 0;
        return finishPage();
    }
    waitPage();
}
