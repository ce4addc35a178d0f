/*
 * Keeps the list of pages shown and replays them on request. PAGEenterHistory adds a page, and
 * IHistGet picks an entry as the start of a replay. IMsgDisp then pushes the running script's
 * place on the task's call stack and jumps to the page in replay mode. PAGEreplayPageEnd runs on
 * through continued pages by raising replayPageIndex, and after the last one pops the frame and
 * resumes the caller. PageHistoryPos plus replayPageIndex is the entry being replayed.
 */
#include "game/history.h"
#include <cstring>
#include <strings.h>
#include "base/app.h"
#include "game/filereg.h"
#include "game/pagetable.h"
#include "game/snapshot.h"
#include "script/flow.h"
#include "script/flowcmd.h"
#include "script/image.h"
#include "script/pagemode.h"
#include "script/vm.h"
#include "text/escface.h"
#include "text/msgcmd.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"

int32_t PageHistoryPos = 0;

namespace {
// The low 28 bits of a history id are the page number. The top four travel with it, and IHistGet
// hands them out as bits 12 to 15 of the flags.
constexpr uint32_t PAGE_MASK = 0x0FFFFFFF;
// The key enables that a replay holds off: skip keys, skip stop, auto key, auto stop.
constexpr uint32_t REPLAY_KEY_BITS = 0xcc;
// Colour sets of replayed text: off the target page and on it.
constexpr int32_t COLOURS_REPLAY = 3, COLOURS_REPLAY_TARGET = 5;

inline bool validPage(int64_t page) { return page >= 0 && page < PAGE_COUNT; }

// A page outside the table has no flags, so it counts neither as continued nor as a group start.
uint32_t pageFlagsOf(uint32_t id)
{
    const uint32_t page = id & PAGE_MASK;
    return validPage(page) ? PageInfo.flags[page] : 0;
}

// A restored count may be anything: only the table's entries are used.
int32_t historyCount()
{
    const int32_t n = PageHistory.count;
    return n < 0 ? 0 : n > SNAP_HISTORY_MAX ? SNAP_HISTORY_MAX : n;
}

void removeEntries(int32_t from, int32_t to)
{
    PageHistoryRec& h = PageHistory;
    const int32_t n = historyCount();
    if (from < 0 || to <= from || to > n) return;
    std::memmove(h.ids + from, h.ids + to, size_t(n - to) * sizeof h.ids[0]);
    std::memmove(h.choices + from, h.choices + to, size_t(n - to));
    h.count = n - (to - from);
}

// Newest entry of page in the running script's pages (regId), or -1.
int32_t findInScript(uint32_t page, uint32_t regId)
{
    if (!regId || !validPage(page) || PageInfo.scriptId[page] != regId) return -1;
    for (int32_t j = historyCount() - 1; j >= 0; j--)
        if ((PageHistory.ids[j] & PAGE_MASK) == page) return j;
    return -1;
}

// The buffer is zeroed first, so the copy ends in a NUL even when the name is cut, and no old
// bytes remain. A null name gives an empty one. out and name must not overlap.
void copyFileName(char* out, size_t size, const char* name)
{
    std::memset(out, 0, size);
    if (name) std::memcpy(out, name, strnlen(name, size - 1));
}

void showFatal(const char* text)
{
    SYSmessageBox(AppState.window, text, SYS_GAME_TITLE, MB_OK);
    handlerStatus |= HS_FATAL;
}

void chooseReplayColours() { activeColourSet = MSGreplayAtPage() ? COLOURS_REPLAY_TARGET : COLOURS_REPLAY; }
}  // namespace

// The name is compared up to its last dot, so "ev01.a" matches a registered "EV01.b". Without a
// dot, "ev01" matches "ev01" and "ev01.b" but not "ev012". The first match in the table wins; 0
// means no script is running or it isn't registered.
uint32_t PAGErunningScriptId()
{
    const ScriptSlot* s = SCRslot(curSlot);
    if (!s || !s->file[0]) return 0;
    const char* file = s->file;
    const size_t len = strnlen(file, sizeof s->file);
    // The running name up to and including its dot; a name without one
    // must be the whole registered name or end at its dot.
    const char* dot = nullptr;
    for (size_t i = 0; i < len; i++)
        if (file[i] == '.') dot = file + i;
    const size_t n = dot ? size_t(dot - file) + 1 : len;
    for (const FileRegEntry& e : FileRegistry.entry) {
        if (!e.id || strncasecmp(e.name, file, n) != 0) continue;
        if (dot || e.name[n] == 0 || e.name[n] == '.') return e.id;
    }
    return 0;
}

// Summed in 64 bits, so odd restored values can't overflow; callers still have to check the range.
int64_t PAGEreplayEntry() { return int64_t(PageHistoryPos) + replayPageIndex; }

void PAGEappendHistory(uint32_t id)
{
    PageHistoryRec& h = PageHistory;
    h.count = historyCount();
    if (h.count >= SNAP_HISTORY_MAX) {
        // The oldest page goes with the continued pages that follow it.
        int32_t i = 1;
        while (i < h.count && (pageFlagsOf(h.ids[i]) & PageFlagContinued)) i++;
        removeEntries(0, i);
    }
    h.ids[h.count] = id;
    h.choices[h.count] = 0xff;
    h.count++;
}

void PAGEenterHistory(uint32_t id)
{
    // The lookup goes by the running script, so a page must be entered while its own script runs.
    const int32_t j = findInScript(id & PAGE_MASK, PAGErunningScriptId());
    if (j >= 0) {
        // From the old entry on to the next group start, that one included;
        // an old group start goes alone.
        const int32_t n = historyCount();
        // With the old entry at 4 and the next group start at 6, entries 4 to 6 are removed.
        int32_t k = j;
        while (k < n) {
            const bool groupStart = pageFlagsOf(PageHistory.ids[k]) & PageFlagGroupStart;
            k++;
            if (groupStart) break;
        }
        removeEntries(j, k);
    }
    PAGEappendHistory(id);
    // One past the newest entry, so no stored page counts as the current replay entry until
    // IHistGet picks one.
    PageHistoryPos = PageHistory.count;
    replayPageIndex = 0;
}

void PAGEreplayPageEnd()
{
    const int32_t i = replayPageIndex;
    // Pages beyond the record tables are replayed all the same, just not recorded.
    if (i >= 0 && i < REPLAY_RECORD_COUNT) {
        std::memcpy(ReplayExtentTable[i], &pageTextExtent, sizeof ReplayExtentTable[i]);
        const PageVoiceRec v = pageVoice;
        const int32_t words[4] = {pageVoiceKept ? v.slot : -1, v.character, v.number, v.volume};
        std::memcpy(ReplayVoiceTable[i], words, sizeof words);
    }
    if (MsgWinRec* w = MSGwindowAt(MSGfindWindow(replayMsgWinId))) {
        // The extent is kept in unscaled units: at scale 2 a pen at 120 gives 60. It shrinks to
        // the pen's point so that the next page's extent starts where this text ended.
        const int32_t s = MSGwinScale(w) == 2 ? 2 : 1;
        const int32_t x = w->penX / s, y = w->penY / s;
        pageTextExtent.minX = pageTextExtent.maxX = pageTextExtent.firstX = pageTextExtent.lastX = x;
        pageTextExtent.minY = pageTextExtent.maxY = pageTextExtent.firstY = pageTextExtent.lastY = y;
    }

    // On into the next page while the history says it continues this one.
    const int64_t next = PAGEreplayEntry() + 1;
    // With position 7 and index 1, the next entry is 9, which must exist and be marked as
    // continued. The script then simply runs on, with no jump.
    if (next >= 1 && next < historyCount() && (pageFlagsOf(PageHistory.ids[next]) & PageFlagContinued)) {
        replayPageIndex = i + 1;
        chooseReplayColours();
        return;
    }

    CallStackRec* st = SCRtaskCallStack(curTaskId);
    const int32_t depth = st->depth < 0 ? 0 : st->depth > CALL_STACK_DEPTH ? CALL_STACK_DEPTH : st->depth;
    if (depth == 0) return showFatal("Call stack under.\n");
    st->depth = depth - 1;
    const CallFrame& f = st->frame[depth - 1];
    // One byte longer than the frame's field, so a name that fills the field without a NUL is
    // still copied whole.
    char file[sizeof f.file + 1];
    copyFileName(file, sizeof file, f.file);
    const int32_t slot = SCRloadScript(-1, file);
    if (!slot) return;
    copyFileName(curScriptFile, sizeof curScriptFile, file);
    curSlot = slot;
    PageModeWord &= ~PageModeReplay;
    replayTask = -1;
    activeColourSet = 0;
    // The frame holds an offset, not an address, so the address is worked out again after loading.
    // GSX_NONE is what IMsgDisp stores when there was no next command.
    SCRjumpInScript(f.offset == GSX_NONE ? 0 : SCRaddrFromOffset(f.offset));
    msgKeyEnable |= REPLAY_KEY_BITS;
}

void PAGEresetHistory() { PageHistoryPos = 0; }

void PAGEcmdIHistReset(ArgCursor*)
{
    if (SCRreplayGuard()) return;
    // The old ids stay in the array, but nothing past the count is read.
    PageHistory.count = 0;
}

void PAGEcmdIHistCntGet(ArgCursor* c)
{
    int32_t reg = -1;
    SCRgetIntArg(c, &reg);
    if (SCRreplayGuard()) return;
    SCRsetReg(reg, PageHistory.count);
}

// Besides filling the registers, this sets where the replay starts, so it belongs before IMsgDisp.
// An index outside the list leaves registers and position alone.
void PAGEcmdIHistGet(ArgCursor* c)
{
    int32_t index = -1, regPage = -1, regFlags = -1;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &index), &regPage), &regFlags);
    if (SCRreplayGuard() || index < 0 || index >= historyCount()) return;
    PageHistoryPos = index;
    replayPageIndex = 0;
    const uint32_t id = PageHistory.ids[index];
    SCRsetReg(regPage, int32_t(id & PAGE_MASK));
    // The id's top four bits replace bits 12 to 15 of the table's flags: id 0x30000012 with table
    // flags 0x5001 gives page 0x12 and flags 0x3001.
    SCRsetReg(regFlags, int32_t((pageFlagsOf(id) & ~0xF000u) | (id >> 28) << 12));
}

void PAGEcmdIHistRewind(ArgCursor* c)
{
    const uint32_t here = jumpTarget;
    int32_t pageId = -1;
    SCRgetIntArg(c, &pageId);
    if (SCRreplayGuard()) return;
    // Set even when the page is -1 or not in the history.
    pageResumeOffset = here ? int32_t(SCRoffsetFromAddr(here)) : 0;
    curPageId = uint32_t(pageId);
    if (pageId == -1 || PageHistory.count < 0) return;
    const int32_t j = findInScript(uint32_t(pageId) & PAGE_MASK, PAGErunningScriptId());
    if (j < 0) return;
    curPageId = PageHistory.ids[j];
    // Drops the found entry and everything newer: j = 5 keeps entries 0 to 4. curPageId has
    // already taken the full id, top bits included.
    PageHistory.count = j;
}

void PAGEcmdIHistChk(ArgCursor* c)
{
    int32_t reg = -1;
    SCRgetIntArg(c, &reg);
    // Here the guard's answer is the result, so this command writes its register during a replay
    // too.
    SCRsetReg(reg, SCRreplayGuard() ? 1 : 0);
}

void PAGEcmdIMsgDisp(ArgCursor* c)
{
    int32_t page = -1, window = 0, target = -1, flags = -1;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &page), &window), &target), &flags);
    CallStackRec* st = SCRtaskCallStack(curTaskId);
    const int32_t depth = st->depth < 0 ? 0 : st->depth;
    if (depth >= CALL_STACK_DEPTH) return showFatal("Call stack over.\n");

    // Everything is checked before the frame goes on: a failed call leaves
    // the stack as it was and the script goes on.
    if (!validPage(page)) return;
    char file[sizeof st->frame[0].file] = {};
    const char* name = PAGEfileName(PageInfo.scriptId[page]);
    // A name too long for the frame's field is refused, since a cut one could name another script.
    if (!name || strnlen(name, FILE_REG_NAME) >= sizeof file) return;
    copyFileName(file, sizeof file, name);
    // The way back is noted before curSlot changes, while the caller is still the running script.
    char back[sizeof st->frame[0].file] = {};
    if (const ScriptSlot* running = SCRslot(curSlot)) copyFileName(back, sizeof back, running->file);
    const uint32_t backOffset = nextPc ? SCRoffsetFromAddr(nextPc) : GSX_NONE;
    const int32_t slot = SCRloadScript(-1, file);
    if (!slot) return;
    uint32_t tableFlags = 0;
    const uint32_t addr = PAGEscriptPos(slot, page, &tableFlags);
    if (!addr) return;

    CallFrame& f = st->frame[depth];
    std::memcpy(f.file, back, sizeof f.file);
    f.offset = backOffset;
    st->depth = depth + 1;
    copyFileName(curScriptFile, sizeof curScriptFile, file);
    curSlot = slot;
    SCRjumpInScript(addr);

    // Flags from IHistGet carry the kind that the page had in the history: 0x3001 gives kind 3.
    // With -1 the page table's own flags decide.
    const uint32_t f32 = flags == -1 ? tableFlags : uint32_t(flags);
    replayPageKind = int32_t((f32 >> 12) & 0xF);
    PageModeWord |= PageModeReplay;
    replayTask = curTaskId;
    replayMsgWinId = window;
    replayTargetIndex = target;
    chooseReplayColours();
    // PAGEreplayPageEnd turns these keys on again when the replay returns.
    msgKeyEnable &= ~REPLAY_KEY_BITS;
}
