/*
 * Packs the game state at a page start into a fixed array of words and rebuilds the game from such
 * an array. The take functions copy each part to its SNAP_ offset in curPageSnapshot; the restore
 * functions read the same offsets back, so both sides must change together. The restore runs the
 * check functions first, because it then uses saved counts and indexes without testing most of
 * them again. The numbers of the listed surfaces and cells are not in the array: SurfSaveList.ids
 * and CellSaveList as they stand at the restore decide where each saved block goes.
 */
#include "game/snapshot.h"
#include "game/slotsave.h"
#include "game/pagetable.h"
#include <cstring>
#include <iterator>
#include "base/cursor.h"
#include "base/display.h"
#include "base/input.h"
#include "base/picture.h"
#include "base/surface.h"
#include "draw/drawop.h"
#include "draw/extprm.h"
#include "game/event.h"
#include "game/filereg.h"
#include "game/page.h"
#include "game/sound.h"
#include "scene/autodb.h"
#include "scene/chip.h"
#include "scene/cellcmd.h"
#include "scene/snap.h"
#include "scene/surfnames.h"
#include "script/cell.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/pagemode.h"
#include "script/task.h"
#include "script/vm.h"
#include "text/escface.h"
#include "text/msgcmd.h"
#include "text/msgwin.h"

// Slot saves write this array to the file as it is, so it has to stay a complete, valid snapshot
// between page starts.
uint32_t curPageSnapshot[SNAPSHOT_WORDS];
// Becomes 1 with the first full snapshot; until then SAVEupdateSnapshotThumb has nothing to work
// on.
int32_t snapshotTaken = 0;
PageHistoryRec PageHistory;
int32_t surfSaveCount = 0;
// Entries hold the number plus 1, with 0 for a free place.
SnapListRec SurfKeepList, CellSaveList, CellKeepList;
void (*SAVEdrawThumbFrameHook)() = nullptr;

namespace {

// Words no command sets, kept as a snapshot held them.
uint32_t reservedRect[4];
uint32_t switchWord;

constexpr int kCellWords = CELL_WORDS;
constexpr int kExtWords = 20;
constexpr int kFrameWords = 9;
// Bound for the low 28 bits of a saved page id.
constexpr int kPageNumbers = 40000;

// The layout, block by block: each ends where the next begins.
static_assert(SNAP_SURF_COUNTS == SNAP_BGM + sizeof(PageBgmRec) / 4);
static_assert(SNAP_SURF_IDS == SNAP_SURF_COUNTS + SAVELIST_ENTRIES);
static_assert(SNAP_SURF_LAYERS == SNAP_SURF_IDS + SAVELIST_ENTRIES * SAVELIST_LAYERS);
static_assert(SNAP_CELLS == SNAP_SURF_LAYERS + SAVELIST_ENTRIES * SAVELIST_LAYERS * sizeof(SurfLayerRec) / 4);
// One cell block is the cell record followed directly by its extended drawing record.
static_assert(SNAP_CELL_BLOCK == kCellWords + sizeof(ExtPrmRec) / 4);
static_assert(SNAP_CHIP == SNAP_CELLS + SNAP_LIST_ENTRIES * SNAP_CELL_BLOCK);
static_assert(SNAP_HIST_IDS == SNAP_CHIP + SNAP_CHIP_WORDS);
static_assert(SNAP_HIST_CHOICES == SNAP_HIST_IDS + SNAP_HISTORY_MAX);
// Choices take one byte per history entry, four to a word.
static_assert(SNAP_HIST_COUNT == SNAP_HIST_CHOICES + SNAP_HISTORY_MAX / 4);
static_assert(SNAP_RESUME == SNAP_HIST_COUNT + 1 && SNAP_PAGE_KIND == SNAP_RESUME + 1);
static_assert(SNAP_PAGE_ID == SNAP_PAGE_KIND + 1 && SNAP_MSGWIN == SNAP_PAGE_ID + 1);
static_assert(SNAP_MSGOBJ == SNAP_MSGWIN + sizeof(MsgWinTable) / 4);
static_assert(SNAP_MSGOBJ_STATE == SNAP_MSGOBJ + sizeof(MsgObjectList.entry) / 4);
static_assert(SNAP_NAMEPLATES == SNAP_MSGOBJ_STATE + 5);
static_assert(SNAP_MENU == SNAP_NAMEPLATES + sizeof(NamePlatePresets) / 4);
static_assert(SNAP_CURSOR_NAME == SNAP_MENU + SNAP_MENU_WORDS);
static_assert(SNAP_CURSOR_WORDS == SNAP_CURSOR_NAME + 8);
static_assert(SNAP_RESERVED_RECT == SNAP_CURSOR_WORDS + 2);
static_assert(SNAP_OVERLAY == SNAP_RESERVED_RECT + 4 && SNAP_SWITCH == SNAP_OVERLAY + 1);
static_assert(SNAP_STACKS == SNAP_SWITCH + 1);
// savedFrame reads snapshot words directly as a CallFrame, so the record must be exactly this
// long.
static_assert(sizeof(CallFrame) == kFrameWords * 4);
static_assert(SNAP_STACK_DEPTHS == SNAP_STACKS + CALL_STACK_COUNT * CALL_STACK_DEPTH * kFrameWords);
static_assert(SNAP_REGS == SNAP_STACK_DEPTHS + CALL_STACK_COUNT);
static_assert(SNAP_ADB_SLOTS == SNAP_REGS + SNAP_REG_COUNT);
static_assert(SNAP_ADB_TARGETS == SNAP_ADB_SLOTS + sizeof(AdbSlotTable) / 4);
static_assert(SNAP_ADB_STEPS == SNAP_ADB_TARGETS + ADB_SAVED_RECORDS * sizeof(AdbTargetRec) / 4);
static_assert(SNAP_EVT_QUEUES == SNAP_ADB_STEPS + ADB_SAVED_RECORDS * sizeof(AdbStepRec) / 4);
static_assert(SNAP_EVT_COUNTS == SNAP_EVT_QUEUES + SNAP_EVT_QUEUE_COUNT * SNAP_EVT_QUEUE_SIZE);
static_assert(SNAP_EVT_GROUPS == SNAP_EVT_COUNTS + SNAP_EVT_QUEUE_COUNT);
static_assert(SNAP_EVT_TIMERS == SNAP_EVT_GROUPS + 320);
static_assert(SNAP_EVT_MAP == SNAP_EVT_TIMERS + 80);
static_assert(SNAP_EVT_MAP_COUNT == SNAP_EVT_MAP + SNAP_EVT_MAP_MAX * SNAP_EVT_MAP_WORDS);
static_assert(SNAP_THUMB_SOURCE == SNAP_EVT_MAP_COUNT + 1 && SNAP_THUMB == SNAP_THUMB_SOURCE + 1);
static_assert(SNAP_THUMB_WORDS * 4 == SNAP_THUMB_BYTES);
static_assert(SNAP_THUMB2 == SNAP_THUMB + SNAP_THUMB_WORDS);
static_assert(SNAPSHOT_WORDS == SNAP_THUMB2 + SNAP_THUMB_WORDS);

// The place is counted in words but the length in bytes: 8 bytes at place 10 fill words 10 and 11.
void put(uint32_t* w, int at, const void* src, size_t bytes)
{
    std::memcpy(w + at, src, bytes);
}
void get(void* dst, const uint32_t* w, int at, size_t bytes)
{
    std::memcpy(dst, w + at, bytes);
}

bool listHas(const SnapListRec& l, int32_t n)
{
    // All places are looked at, since removals leave holes between used entries.
    for (int i = 0; i < SNAP_LIST_ENTRIES; i++)
        if (l.entry[i] == n + 1)
            return true;
    return false;
}

// The file-name part: after the last separator.
const char* namePart(const char* path)
{
    // A path that ends in a separator gives an empty name, and one without a separator is returned
    // whole.
    const char* tail = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            tail = p + 1;
    return tail;
}

bool hasTerminator(const uint32_t* w, int at, size_t bytes)
{
    return std::memchr(reinterpret_cast<const char*>(w + at), 0, bytes) != nullptr;
}

int32_t sw(const uint32_t* w, int at)
{
    // Read as signed so that the range checks can see a negative value.
    return int32_t(w[at]);
}

// The cell index of a byte offset in slot s, or 0 when it is not a whole
// cell of that script's code (the end of the code counts as in it).
uint32_t addrInSlot(int32_t s, uint32_t offset)
{
    ScriptSlot* slot = SCRslot(s);
    // 0 doubles as the failure result, which the check functions turn into a refused snapshot.
    if (!slot || offset % GSX_CELL_SIZE != 0)
        return 0;
    if (uint64_t(offset) / GSX_CELL_SIZE > uint64_t(slot->image.cellCount))
        return 0;
    return SCRaddrFromOffset(offset);
}

// Loads the script of a 32-byte name field; 0 when unterminated or missing.
int32_t loadNamed(const char* field)
{
    // The terminator is looked for first, because the field comes straight from a snapshot and is
    // then used as a string.
    if (!std::memchr(field, 0, 32) || !field[0])
        return 0;
    return SCRloadScript(-1, field);
}

const CallFrame* savedFrame(const uint32_t* w, int stack, int i)
{
    // Frames lie stack after stack: frame 2 of stack 1 starts (CALL_STACK_DEPTH + 2) * 9 words
    // into the block. The result points into the snapshot and lives only as long as it does.
    return reinterpret_cast<const CallFrame*>(w + SNAP_STACKS + (stack * CALL_STACK_DEPTH + i) * kFrameWords);
}

// Step 2 of the snapshot: a listed layer without its registry id or size
// takes the id of the first registered picture whose name starts its name.
void fillMissingIds()
{
    for (int e = 0; e < SAVELIST_ENTRIES; e++) {
        const int32_t id = SurfSaveList.ids[e] - 1;
        if (id < 0 || id >= SURFNAME_ENTRIES)
            continue;
        const int n = SurfSaveList.layerCount[e];
        for (int l = 0; l < n && l < SAVELIST_LAYERS; l++) {
            const SurfLayerRec& r = SurfSaveList.layers[e][l];
            // The layer is left alone only when the id and both words are set; one zero among them
            // is enough to look the picture up again.
            if (SurfSaveList.registryIds[e][l] != 0 && r.word[0] != 0 && r.word[1] != 0)
                continue;
            // A name may fill all SNAP_LAYER_NAME_MAX bytes, so the extra byte keeps it
            // terminated.
            char name[SNAP_LAYER_NAME_MAX + 1] = {};
            std::memcpy(name, &SurfNameTable[id][SURFNAME_SLOT_SIZE * l], SNAP_LAYER_NAME_MAX);
            if (!name[0])
                continue;
            // When no picture is found, the layer keeps the id it had.
            if (uint32_t reg = PAGEfindPicture(name))
                SurfSaveList.registryIds[e][l] = reg;
        }
    }
}

void takeCells(uint32_t* w)
{
    for (int e = 0; e < SNAP_LIST_ENTRIES; e++) {
        uint32_t* b = w + SNAP_CELLS + e * SNAP_CELL_BLOCK;
        // Clearing the whole block first leaves the extended record zero for a cell that has none.
        std::memset(b, 0, SNAP_CELL_BLOCK * 4);
        const CellRec* c = CELLget(CellSaveList.entry[e] - 1);
        if (!c || CellSaveList.entry[e] - 1 >= CELL_DRAWABLE) {
            // All ones in word 3 marks a block without a cell. checkPictures and restoreCells pass
            // over it unless word 25 is 1.
            b[3] = 0xFFFFFFFFu;
            continue;
        }
        std::memcpy(b, c, sizeof(CellRec));
        char file[33] = {};
        std::memcpy(file, c->taskFile, 32);
        const int32_t s = file[0] ? SCRfindSlot(-1, file) : 0;
        // The resume place is kept as an offset within the named script, which restoreCells turns
        // back into an address. All ones means there is none, either because the script is not
        // found or because the task has no place.
        b[48] = s && c->taskPc ? SCRoffsetFromAddr(c->taskPc) : 0xFFFFFFFFu;
        b[50] = 0;
        if (c->extSlot > 0)
            std::memcpy(b + kCellWords, DRAWextSlot(c->extSlot), sizeof(ExtPrmRec));
    }
    // The first group head in number order, whole; none leaves zeros.
    std::memset(w + SNAP_CHIP, 0, SNAP_CHIP_WORDS * 4);
    // A head is a chip whose word 1 holds its own number. Counting from 1 lets a zero word 1 tell
    // the restore that no group was saved.
    for (int n = 1; n < CHIP_COUNT; n++)
        if (CHIPinUse(n) && ChipTable[n].w[1] == n) {
            std::memcpy(w + SNAP_CHIP, ChipTable[n].w, SNAP_CHIP_WORDS * 4);
            break;
        }
}

void takeHistory(uint32_t* w)
{
    // Also called alone for a continued page, where the rest of the snapshot stays that of the
    // earlier page start.
    put(w, SNAP_HIST_IDS, PageHistory.ids, sizeof PageHistory.ids);
    put(w, SNAP_HIST_CHOICES, PageHistory.choices, sizeof PageHistory.choices);
    w[SNAP_HIST_COUNT] = uint32_t(PageHistory.count);
}

void takeTables(uint32_t* w)
{
    w[SNAP_RESUME] = uint32_t(pageResumeOffset);
    w[SNAP_PAGE_KIND] = uint32_t(curPageKind);
    w[SNAP_PAGE_ID] = uint32_t(curPageId);
    put(w, SNAP_MSGWIN, MsgWinTable, sizeof MsgWinTable);
    put(w, SNAP_MSGOBJ, MsgObjectList.entry, sizeof MsgObjectList.entry);
    // restoreTables reads these five words back by position, so their order is part of the layout.
    const uint32_t state[5] = {uint32_t(MsgObjectList.count), uint32_t(msgHideRequest), uint32_t(msgShowRequest),
        uint32_t(msgHidden), cursorHideWord};
    put(w, SNAP_MSGOBJ_STATE, state, sizeof state);
    put(w, SNAP_NAMEPLATES, NamePlatePresets, sizeof NamePlatePresets);
    // Menu set 1 is not kept yet: its block stays empty.
    std::memset(w + SNAP_MENU, 0, SNAP_MENU_WORDS * 4);
    // Cut to 31 bytes and filled with zeros, which gives checkTables the terminator it asks for.
    char name[32] = {};
    std::memcpy(name, cursorName, strnlen(cursorName, sizeof name - 1));
    put(w, SNAP_CURSOR_NAME, name, sizeof name);
    w[SNAP_CURSOR_WORDS] = uint32_t(mouseOn);
    w[SNAP_CURSOR_WORDS + 1] = uint32_t(mouseForce);
    put(w, SNAP_RESERVED_RECT, reservedRect, sizeof reservedRect);
    // Stored as OvlCtrl takes it: 1 = overlays drawn.
    w[SNAP_OVERLAY] = overlaysOff ? 0u : 1u;
    w[SNAP_SWITCH] = switchWord;
}

void takeStacks(uint32_t* w)
{
    for (int s = 0; s < CALL_STACK_COUNT; s++) {
        // The whole frame array is copied; frames at or above the depth are leftovers that
        // checkStacks does not look at.
        put(w, SNAP_STACKS + s * CALL_STACK_DEPTH * kFrameWords, CallStack[s].frame, sizeof CallStack[s].frame);
        w[SNAP_STACK_DEPTHS + s] = uint32_t(CallStack[s].depth);
    }
    // The page-start frame above the main task's stack: where it resumes.
    const int d = CallStack[CALL_STACK_MAIN].depth;
    CallFrame f = {};
    const CellRec* m = CELLget(TASK_MAIN);
    // While the main task runs the page start, its script is the running one.
    const ScriptSlot* slot = !m ? nullptr : SCRslot(curTask == m ? curSlot : m->taskSlot);
    // Without a loaded script the name kept in the cell is used, and without a main task an empty
    // one, which checkStacks later refuses.
    const char* file = slot ? slot->file : m ? m->taskFile : "";
    std::memcpy(f.file, file, strnlen(file, m && !slot ? sizeof m->taskFile : sizeof f.file - 1));
    // The name taken from the cell may fill its field without a zero, so the end is forced here.
    f.file[sizeof f.file - 1] = 0;
    f.offset = uint32_t(pageResumeOffset);
    // Only the saved copy gets the extra frame, the live stack is untouched. With a live depth of
    // 2 the frame goes to index 2 and the saved depth is 3. SAVEtakeSnapshot has made sure that
    // index d exists.
    put(w, SNAP_STACKS + (CALL_STACK_MAIN * CALL_STACK_DEPTH + d) * kFrameWords, &f, sizeof f);
    w[SNAP_STACK_DEPTHS + CALL_STACK_MAIN] = uint32_t(d + 1);
}

void takeRest(uint32_t* w)
{
    // Only the first SNAP_REG_COUNT registers are part of a snapshot; a restore leaves any above
    // them as they are.
    put(w, SNAP_REGS, RegisterFile, SNAP_REG_COUNT * 4);
    put(w, SNAP_ADB_SLOTS, AdbSlotTable, sizeof AdbSlotTable);
    put(w, SNAP_ADB_TARGETS, AdbTargetTable, ADB_SAVED_RECORDS * sizeof(AdbTargetRec));
    put(w, SNAP_ADB_STEPS, AdbStepTable, ADB_SAVED_RECORDS * sizeof(AdbStepRec));
    EVTtakeSnapshot(w);
    w[SNAP_THUMB_SOURCE] = uint32_t(snapSourceSurf);
}

// A saved cell's words that pick a table entry or a case hold only what the
// engine can put there: the restore takes the record whole, and the drawing
// and the tasks read it as their own. Any other word may hold whatever a
// script can give it, which its readers take.
bool cellWordsInRange(const CellRec& c)
{
    // The upper bound is included. That suits values where 0 means none and counts such as
    // showDepth, which equals the stack size when full; plain table indexes therefore pass the
    // size minus 1.
    auto within = [](int32_t v, int32_t last) { return v >= 0 && v <= last; };
    return within(c.effect, DRAWOP_EFFECT_COUNT) &&  // the effect number + 1, 0 none
        within(c.clipIndex, int32_t(std::size(ClipRectTable.rect)) - 1) &&
        within(c.alphaMode, 3) &&  // plain, blend, add, subtract
        within(c.taskSlot, SLOT_COUNT) && within(c.msgWin, MSG_WIN_COUNT - 1) &&
        within(c.showDepth, int32_t(std::size(c.showStack))) && within(c.kind, CellKindCapture);
}

// The bounds of the surface lists and cells.
int checkPictures(const uint32_t* w)
{
    // The restore hands this word to SNDstopBgm before anything else, so it has to name an
    // existing channel.
    if (sw(w, SNAP_BGM + 2) < 0 || sw(w, SNAP_BGM + 2) >= DSL_CHANNELS)
        return 0;
    if (sw(w, SNAP_BGM + 1) < 0 || sw(w, SNAP_BGM + 1) >= SND_KINDS)
        return 0;
    for (int e = 0; e < SAVELIST_ENTRIES; e++) {
        const int32_t n = sw(w, SNAP_SURF_COUNTS + e);
        if (n < 0 || n > SAVELIST_LAYERS)
            return 0;
        for (int l = 0; l < n; l++) {
            const uint32_t* r = w + SNAP_SURF_LAYERS + (e * SAVELIST_LAYERS + l) * 6;
            const int32_t reg = sw(w, SNAP_SURF_IDS + e * SAVELIST_LAYERS + l);
            // A set high half in word 0 or 1 makes the layer a placed picture. Its word 4 is then
            // used by rebuildLayer as an index into SurfSaveList.ids, so it is bounded here.
            if (reg > 0 && (r[0] >> 16 || r[1] >> 16) && r[4] >= uint32_t(SAVELIST_ENTRIES))
                return 0;
            // A surface made empty is at most the largest the display makes.
            if (reg <= 0 && ((r[0] & 0xFFFF) > uint32_t(SURF_MAX_SIDE) || (r[1] & 0xFFFF) > uint32_t(SURF_MAX_SIDE)))
                return 0;
        }
    }
    for (int e = 0; e < SNAP_LIST_ENTRIES; e++) {
        const uint32_t* b = w + SNAP_CELLS + e * SNAP_CELL_BLOCK;
        // The same test as in restoreCells: what is skipped here must be skipped there, or an
        // unchecked record would be restored.
        if (b[3] == 0xFFFFFFFFu && b[25] != 1)
            continue;
        CellRec c;
        std::memcpy(&c, b, sizeof c);
        if (!std::memchr(c.taskFile, 0, sizeof c.taskFile) || !cellWordsInRange(c))
            return 0;
        if (b[48] == 0xFFFFFFFFu)
            continue;
        // Loading the script during the check lets a missing one refuse the snapshot while the
        // game is still untouched.
        const int32_t s = loadNamed(c.taskFile);
        if (!s || !addrInSlot(s, b[48]))
            return 0;
    }
    const int32_t group = sw(w, SNAP_CHIP + 5);
    // The unsigned comparison refuses a negative value as well.
    if (group > 0 && uint32_t(w[SNAP_CHIP + 6]) > uint32_t(SNAP_CHIP_PASSES_MAX))
        return 0;
    return 1;
}

int checkStacks(const uint32_t* w)
{
    for (int s = 0; s < CALL_STACK_COUNT; s++) {
        const int32_t d = sw(w, SNAP_STACK_DEPTHS + s);
        // A full stack is allowed, because the saved main stack counts the page-start frame on top
        // of the live ones.
        if (d < 0 || d > CALL_STACK_DEPTH)
            return 0;
        for (int i = 0; i < d; i++) {
            const CallFrame* f = savedFrame(w, s, i);
            if (!std::memchr(f->file, 0, sizeof f->file))
                return 0;
            // A frame without a return place stops its task when it returns;
            // the page-start frame on top of the main stack always has one.
            if (f->offset == GSX_NONE && !(s == CALL_STACK_MAIN && i == d - 1))
                continue;
            const int32_t slot = loadNamed(f->file);
            if (!slot || !addrInSlot(slot, f->offset))
                return 0;
        }
    }
    // The main stack holds at least the page-start frame.
    return sw(w, SNAP_STACK_DEPTHS + CALL_STACK_MAIN) >= 1;
}

int checkTables(const uint32_t* w)
{
    const int32_t hist = sw(w, SNAP_HIST_COUNT);
    if (hist < 0 || hist > SNAP_HISTORY_MAX)
        return 0;
    const int32_t page = sw(w, SNAP_PAGE_ID);
    // -1 means no page. Otherwise only the low 28 bits are the number, so 0x10000005 is tested as
    // page 5.
    if (page != -1 && (uint32_t(page) & 0x0FFFFFFF) >= uint32_t(kPageNumbers))
        return 0;
    if (!hasTerminator(w, SNAP_CURSOR_NAME, 32))
        return 0;
    const int32_t objects = sw(w, SNAP_MSGOBJ_STATE);
    if (objects < 0 || objects > MSG_OBJECT_MAX)
        return 0;
    for (int i = 0; i < ADB_SLOT_COUNT; i++) {
        AdbSlotRec r;
        get(&r, w, SNAP_ADB_SLOTS + i * int(sizeof r / 4), sizeof r);
        // An inactive slot is not followed by the sequencer restart, so its other fields are not
        // judged.
        if (!(r.flags & AdbSlotActive))
            continue;
        if (r.target < 0 || r.target >= ADB_TARGET_COUNT || r.position < 0 || r.position >= ADB_CHAIN_STEPS)
            return 0;
        // -1 ends a chain and is therefore a valid step.
        for (int32_t s : r.steps)
            if (s < -1 || s >= ADB_STEP_COUNT)
                return 0;
    }
    for (int i = 0; i < ADB_SAVED_RECORDS; i++) {
        AdbTargetRec t;
        get(&t, w, SNAP_ADB_TARGETS + i * 2, sizeof t);
        // A register target covers CELL_WORDS registers, so the last index accepted is REG_COUNT -
        // CELL_WORDS, where the span still ends inside the file. Cell and task targets need an
        // existing cell number, and a negative index is refused for any kind.
        if (t.index < 0 || (t.kind == AdbTargetRegs && t.index > int(REG_COUNT) - int(CELL_WORDS)) ||
            ((t.kind == AdbTargetCell || t.kind == AdbTargetTask) && t.index >= CELL_COUNT))
            return 0;
    }
    return EVTcheckSnapshot(w);
}

// Step 5 of the restore: one layer of list entry e onto surface s.
void rebuildLayer(const uint32_t* w, int e, int s, int l)
{
    const uint32_t* r = w + SNAP_SURF_LAYERS + (e * SAVELIST_LAYERS + l) * 6;
    const int32_t reg = sw(w, SNAP_SURF_IDS + e * SAVELIST_LAYERS + l);
    // An id of 0 or below means no picture file. With a size the layer is a newly made surface;
    // without one, -1 stands for a colour filter over what the surface already shows.
    if (reg <= 0) {
        const int width = int(r[0] & 0xFFFF), height = int(r[1] & 0xFFFF);
        if (width && height) {
            DXGLcreateSurf(s, width, height, int(r[2]));
        } else if (reg == -1) {
            uint8_t v[12];
            // Words 3 to 5 are twelve bytes, four for each of the three curves: curve 1 takes
            // bytes 4 to 7.
            std::memcpy(v, r + 3, sizeof v);
            SnapCurve curves[3];
            for (int k = 0; k < 3; k++)
                curves[k] = SnapCurve{v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3]};
            // Word 2 packs two byte arguments, so 0x0203 passes 3 and then 2. The surface is both
            // arguments, so the layers below must have been rebuilt before.
            SNAPcolourFilter(s, s, int32_t(r[2] & 0xFF), int32_t(r[2] >> 8 & 0xFF), curves);
        }
        SURFclearNameEntry(s);
        return;
    }
    const char* name = PAGEfileName(uint32_t(reg));
    // A picture id that no longer has a file skips this layer only; the rest of the restore goes
    // on.
    if (!name)
        return;
    // Two zero high halves mean a picture loaded as the whole surface, which is why its name goes
    // to layer 0 whatever l is.
    if (!(r[0] >> 16) && !(r[1] >> 16)) {
        DXGLloadSurf(s, name, 0, 256);
        SAVEsetLayerName(s, 0, name);
        return;
    }
    // The low halves are signed positions: 0xFFF6 is -10, a picture that starts outside the
    // surface.
    const int x = int16_t(r[0] & 0xFFFF), y = int16_t(r[1] & 0xFFFF);
    // 0 in word 4 means a picture without a separate alpha picture.
    if (r[4] == 0) {
        DXGLaddPic(s, x, y, name, int(r[3]), 0, 256);
        SAVEsetLayerName(s, l, name);
        return;
    }
    // Word 4 is a place in the save list, not a surface number, so the partner is whatever surface
    // is listed there now. Word 5 is the registry id of the alpha picture.
    const int partner = SurfSaveList.ids[r[4]] - 1;
    const char* alpha = PAGEfileName(r[5]);
    if (partner < 0 || partner >= SURFNAME_ENTRIES || !alpha)
        return;
    DXGLaddPicPair(s, partner, x, y, name, alpha, 0, 256);
    SAVEsetLayerName(s, l, name);
    // The alpha name belongs to the partner's topmost listed layer, index 2 when it has 3 layers,
    // or to layer 0 when the partner is not listed or has none.
    const int pi = DXGLsaveListIndex(partner);
    const int pl = pi >= 0 && SurfSaveList.layerCount[pi] > 0 ? SurfSaveList.layerCount[pi] - 1 : 0;
    SAVEsetLayerName(partner, pl, alpha);
}

void restorePictures(const uint32_t* w)
{
    // Starts from the live list to keep its ids, which the snapshot does not hold; only the three
    // arrays below are replaced.
    SurfSaveListRec saved = SurfSaveList;
    get(saved.layerCount, w, SNAP_SURF_COUNTS, sizeof saved.layerCount);
    get(saved.registryIds, w, SNAP_SURF_IDS, sizeof saved.registryIds);
    get(saved.layers, w, SNAP_SURF_LAYERS, sizeof saved.layers);
    // Must be in place before the loop, because rebuildLayer looks up partners and layer counts in
    // the global list.
    SurfSaveList = saved;
    // The first pass rebuilds layer 0 of every listed surface and the second the layers above it,
    // so a picture pair finds its partner's base already there. A surface with 3 layers gets layer
    // 0 first and layers 1 and 2 later.
    for (int pass = 0; pass < 2; pass++)
        for (int e = 0; e < SAVELIST_ENTRIES; e++) {
            const int s = saved.ids[e] - 1;
            if (s < 0 || s >= SURFNAME_ENTRIES)
                continue;
            const int n = saved.layerCount[e];
            for (int l = pass ? 1 : 0; l < (pass ? n : (n > 0 ? 1 : 0)); l++)
                rebuildLayer(w, e, s, l);
        }
    // The loaders recorded the layers again as they rebuilt them; the list
    // is the saved one.
    SurfSaveList = saved;
}

int restoreCells(const uint32_t* w)
{
    for (int e = 0; e < SNAP_LIST_ENTRIES; e++) {
        const uint32_t* b = w + SNAP_CELLS + e * SNAP_CELL_BLOCK;
        const int n = CellSaveList.entry[e] - 1;
        // The live list names the target cell, so a block is dropped when its place is free now or
        // names no drawable cell.
        if ((b[3] == 0xFFFFFFFFu && b[25] != 1) || n < 0 || n >= CELL_DRAWABLE)
            continue;
        CellRec* c = CELLalloc(n);
        if (!c)
            continue;
        std::memcpy(c, b, sizeof *c);
        // The fields cleared from here on held slot numbers and addresses of the run that saved;
        // they are set anew below where the snapshot asks for it.
        c->extSlot = 0;
        const uint32_t offset = b[48];
        c->taskPc = 0;
        c->msgResume = 0;
        if (offset != 0xFFFFFFFFu) {
            const int32_t s = loadNamed(c->taskFile);
            if (!s)
                return 0;
            const uint32_t addr = addrInSlot(s, offset);
            char file[33] = {};
            std::memcpy(file, c->taskFile, 32);
            // CELLsetAnime has to run with the cell's script as the current one. The running
            // script is put back at once, as the restore itself may be called from a script.
            const int32_t running = curSlot;
            curSlot = s;
            CELLsetAnime(n, file, addr);
            curSlot = running;
        }
        // The extended record goes into a newly allocated slot; when none is free, the cell comes
        // back without one.
        if (int32_t(b[26]) > 0) {
            const int slot = DRAWextSlotAlloc(n);
            if (slot > 0) {
                c->extSlot = slot;
                // The copy starts at the second word, so the first one stays as the allocation set
                // it.
                std::memcpy(&ExtPrmTable[slot].field, b + kCellWords + 1, sizeof ExtPrmTable[slot].field);
            }
        }
        // A capture cell comes back hidden, whatever its saved state was.
        if (c->kind == CellKindCapture) {
            c->shown = 0;
            c->changed = 0;
        } else {
            c->changed = 1;
        }
    }
    return 1;
}

void restoreTables(const uint32_t* w)
{
    get(PageHistory.ids, w, SNAP_HIST_IDS, sizeof PageHistory.ids);
    get(PageHistory.choices, w, SNAP_HIST_CHOICES, sizeof PageHistory.choices);
    PageHistory.count = sw(w, SNAP_HIST_COUNT);
    pageResumeOffset = int32_t(w[SNAP_RESUME]);
    curPageKind = sw(w, SNAP_PAGE_KIND);
    // Set before the history is adjusted, because the test below asks for the flags of the
    // restored page.
    curPageId = w[SNAP_PAGE_ID];
    // The page start that follows enters the page again, unless the page
    // is one the history leaves out.
    if (curPageId != 0xFFFFFFFFu && !(PAGEtableFlags(int32_t(curPageId & 0x0FFFFFFF)) & PageFlagNoHistory) &&
        PageHistory.count > 0)
        PageHistory.count--;
    get(MsgWinTable, w, SNAP_MSGWIN, sizeof MsgWinTable);
    get(MsgObjectList.entry, w, SNAP_MSGOBJ, sizeof MsgObjectList.entry);
    // Same order as the state array in takeTables.
    MsgObjectList.count = sw(w, SNAP_MSGOBJ_STATE);
    msgHideRequest = sw(w, SNAP_MSGOBJ_STATE + 1);
    msgShowRequest = sw(w, SNAP_MSGOBJ_STATE + 2);
    msgHidden = sw(w, SNAP_MSGOBJ_STATE + 3);
    cursorHideWord = w[SNAP_MSGOBJ_STATE + 4];
    get(NamePlatePresets, w, SNAP_NAMEPLATES, sizeof NamePlatePresets);
    // Cleared first because only 32 bytes come back from the snapshot.
    std::memset(cursorName, 0, sizeof cursorName);
    get(cursorName, w, SNAP_CURSOR_NAME, 32);
    mouseOn = sw(w, SNAP_CURSOR_WORDS);
    mouseForce = sw(w, SNAP_CURSOR_WORDS + 1);
    get(reservedRect, w, SNAP_RESERVED_RECT, sizeof reservedRect);
    // The snapshot stores the opposite sense, 1 for overlays drawn.
    overlaysOff = w[SNAP_OVERLAY] == 0 ? 1 : 0;
    switchWord = w[SNAP_SWITCH];
    for (int s = 0; s < CALL_STACK_COUNT; s++) {
        get(CallStack[s].frame, w, SNAP_STACKS + s * CALL_STACK_DEPTH * kFrameWords, sizeof CallStack[s].frame);
        // The main stack still carries the page-start frame here; restoreMainTask takes it off.
        CallStack[s].depth = sw(w, SNAP_STACK_DEPTHS + s);
    }
    get(RegisterFile, w, SNAP_REGS, SNAP_REG_COUNT * 4);
    get(AdbSlotTable, w, SNAP_ADB_SLOTS, sizeof AdbSlotTable);
    get(AdbTargetTable, w, SNAP_ADB_TARGETS, ADB_SAVED_RECORDS * sizeof(AdbTargetRec));
    get(AdbStepTable, w, SNAP_ADB_STEPS, ADB_SAVED_RECORDS * sizeof(AdbStepRec));
    EVTrestoreSnapshot(w);
    snapSourceSurf = sw(w, SNAP_THUMB_SOURCE);
    get(SnapPageThumb, w, SNAP_THUMB, SNAP_THUMB_BYTES);
    get(SnapSaveThumb, w, SNAP_THUMB2, SNAP_THUMB_BYTES);
}

void restoreLoopSound()
{
    char name[20] = {};
    // The file name lies in registers 40 to 44, 20 bytes of which 19 are used so that the last
    // stays zero. This needs the restored registers, so it has to follow restoreTables.
    std::memcpy(name, &RegisterFile[40], sizeof name - 1);
    if (name[0])
        SNDloadPlayPcm(name, RegisterFile[45], RegisterFile[46], RegisterFile[47], RegisterFile[48], RegisterFile[49]);
}

void setTaskName(CellRec* m, int32_t slot)
{
    // An unknown slot leaves the name empty rather than the old one.
    std::memset(m->taskFile, 0, sizeof m->taskFile);
    if (ScriptSlot* s = SCRslot(slot))
        std::memcpy(m->taskFile, s->name, strnlen(s->name, sizeof m->taskFile - 1));
}

int restoreMainTask()
{
    CellRec* m = CELLget(TASK_MAIN);
    if (!m)
        m = CELLalloc(TASK_MAIN);
    CallStackRec& st = CallStack[CALL_STACK_MAIN];
    if (!m || st.depth < 1)
        return 0;
    // Copied before its place on the stack is cleared.
    const CallFrame f = st.frame[st.depth - 1];
    const int32_t slot = loadNamed(f.file);
    if (!slot)
        return 0;
    st.frame[st.depth - 1] = CallFrame{};
    // Takes off the frame that takeStacks added, so a saved depth of 3 becomes the 2 the script
    // had.
    st.depth--;
    m->taskSlot = slot;
    m->taskPc = addrInSlot(slot, f.offset);
    setTaskName(m, slot);
    // The page table places the page, not the frame: the game may have
    // moved the page since the save, or made it part of the one before.
    // A page the table does not place resumes at the frame.
    if (curPageId != 0xFFFFFFFFu) {
        int32_t page = int32_t(curPageId & 0x0FFFFFFF);
        // Continued pages take no snapshot of their own, so the walk goes back to the page that
        // starts the run: with pages 6 and 7 continued, 7 leads to 5. It stops at page 0 at the
        // latest.
        while (page > 0 && (PAGEtableFlags(page) & PageFlagContinued))
            page--;
        // The top four bits are not part of the page number and are kept.
        curPageId = (curPageId & 0xF0000000u) | uint32_t(page);
        int32_t s = 0;
        uint32_t addr = 0;
        if (PAGEfindPageStart(page, &s, &addr)) {
            m->taskSlot = s;
            m->taskPc = addr;
            setTaskName(m, s);
        }
    }
    m->msgResume = 0;
    // When the load runs inside the main task, the interpreter's current script has to follow the
    // move.
    if (m == curTask)
        curSlot = m->taskSlot;
    return 1;
}

void runLoadCall()
{
    // Both names are needed. Half a request is dropped, so that it cannot mix with a later one.
    if (!loadCallFile[0] || !loadCallLabel[0]) {
        loadCallFile[0] = loadCallLabel[0] = 0;
        return;
    }
    CellRec* m = CELLget(TASK_MAIN);
    CallStackRec& st = CallStack[CALL_STACK_MAIN];
    // The call needs a free frame; on a full stack it is left out and the page simply resumes.
    if (m && st.depth >= 0 && st.depth < CALL_STACK_DEPTH) {
        CallFrame f = {};
        std::memcpy(f.file, m->taskFile, strnlen(m->taskFile, sizeof f.file - 1));
        // The call returns to the restored page, or has no return place when the task has none.
        f.offset = m->taskPc ? SCRoffsetFromAddr(m->taskPc) : GSX_NONE;
        // Room for ".gks" within the script file name it becomes.
        char name[sizeof curScriptFile] = {};
        // The 5 bytes held back are the four of the extension and the terminator.
        size_t n = strnlen(loadCallFile, sizeof name - 5);
        std::memcpy(name, loadCallFile, n);
        SCRnormalizePath(name);
        // Only a dot in the last part of the path starts an extension: in "v1.0\menu" a backslash
        // follows the dot, so nothing is cut.
        if (char* dot = std::strrchr(name, '.'); dot && !std::strpbrk(dot, "\\"))
            *dot = 0;
        std::strcat(name, ".gks");
        int32_t slot = m->taskSlot;
        const uint32_t addr = SCRfindExtLabel(&slot, -1, name, loadCallLabel, 1);
        if (addr) {
            // The frame is pushed only once the label is found, so a missing label leaves the
            // stack and the task as restored.
            st.frame[st.depth++] = f;
            m->taskSlot = slot;
            m->taskPc = addr;
            setTaskName(m, slot);
            // If the main task is the one running, the interpreter's own script name, slot and
            // jump target must change too, not just the cell.
            if (m == curTask) {
                std::memcpy(curScriptFile, name, std::strlen(name) + 1);
                curSlot = slot;
                jumpTarget = addr;
            }
        }
    }
    // Cleared in every case, so the call happens for one load only.
    loadCallFile[0] = loadCallLabel[0] = 0;
}

void restartAutoDb()
{
    for (AdbSlotRec& r : AdbSlotTable) {
        if (!(r.flags & AdbSlotActive))
            continue;
        for (int32_t s : r.steps) {
            if (s == -1)
                break;
            // Only the first looping step of a chain counts; it marks the slot's step as done
            // before the update below runs.
            if (ADBstepLoops(s)) {
                r.flags |= AdbSlotStepDone;
                break;
            }
        }
    }
    ADBupdate(0, -1);
}

}  // namespace

void SAVEsetLayerName(int s, int layer, const char* path)
{
    // A number outside the table or a null path is ignored, so the loaders' results can be passed
    // on without a test.
    if (s < 0 || s >= SURFNAME_ENTRIES || layer < 0 || layer >= SURFNAME_SLOTS || !path)
        return;
    char* place = &SurfNameTable[s][SURFNAME_SLOT_SIZE * layer];
    // The whole place is cleared so that a shorter name leaves no rest of the longer one before
    // it.
    std::memset(place, 0, SURFNAME_SLOT_SIZE);
    const char* tail = namePart(path);
    std::memcpy(place, tail, strnlen(tail, SNAP_LAYER_NAME_MAX));
}

int SAVEtakeSnapshot(uint32_t pageFlags)
{
    uint32_t* w = curPageSnapshot;
    if (pageFlags & PageFlagNoSnapshot)
        return 0;
    if (pageFlags & PageFlagContinued) {
        // A continued page belongs to the snapshot of the page before it; only its history moves
        // on.
        takeHistory(w);
        return 0;
    }
    // The page-start frame needs a free place on the main stack: without
    // one the previous snapshot stays.
    if (CallStack[CALL_STACK_MAIN].depth < 0 || CallStack[CALL_STACK_MAIN].depth >= CALL_STACK_DEPTH)
        return 0;
    put(w, SNAP_BGM, &pageBgm, sizeof pageBgm);
    // Has to come before the registry ids are copied, or the snapshot would keep the missing ones.
    fillMissingIds();
    put(w, SNAP_SURF_COUNTS, SurfSaveList.layerCount, sizeof SurfSaveList.layerCount);
    put(w, SNAP_SURF_IDS, SurfSaveList.registryIds, sizeof SurfSaveList.registryIds);
    put(w, SNAP_SURF_LAYERS, SurfSaveList.layers, sizeof SurfSaveList.layers);
    takeCells(w);
    takeHistory(w);
    takeTables(w);
    takeStacks(w);
    takeRest(w);
    // No source surface gives a black thumbnail.
    std::memset(w + SNAP_THUMB, 0, SNAP_THUMB_WORDS * 4);
    SNAPmakeThumbnail(reinterpret_cast<uint8_t*>(w + SNAP_THUMB), SNAP_THUMB_BYTES, snapSourceSurf, SNAP_THUMB_W,
        SNAP_THUMB_H, 2, 2);
    std::memset(w + SNAP_THUMB2, 0, SNAP_THUMB_WORDS * 4);
    // Set last, when every block has been written.
    snapshotTaken = 1;
    return 1;
}

int SAVEcheckSnapshot(const uint32_t* words)
{
    if (!words)
        return 0;
    // The tables come first: checkStacks and checkPictures load scripts, which a snapshot with bad
    // tables does not get as far as.
    return checkTables(words) && checkStacks(words) && checkPictures(words);
}

int SAVErestoreSnapshot(const uint32_t* words)
{
    // Everything is checked, and every script loaded, before play changes.
    if (!SAVEcheckSnapshot(words))
        return 0;
    // 1-3: music, unkept surfaces and cells, chips.
    SNDstopBgm(sw(words, SNAP_BGM + 2));
    {
        // The block limits the guard to the freeing of surfaces; it ends before the pictures are
        // loaded again.
        DXGLloaderPauseGuard pause;
        for (int s = 0; s < SURFNAME_ENTRIES; s++)
            if (!listHas(SurfKeepList, s))
                DXGLfreeSurf(s);
    }
    for (int c = 0; c < CELL_DRAWABLE; c++)
        if (!listHas(CellKeepList, c))
            CELLfree(c);
    // Runs between the freeing of the cells and restoreCells, which allocates slots for the
    // restored ones.
    DRAWextSlotSweep();
    CHIPfree(0);
    // 4: the page music.
    get(&pageBgm, words, SNAP_BGM, sizeof pageBgm);
    // Kept aside and written back after the call, so pageBgm equals the saved record whatever
    // starting the music does to it.
    const PageBgmRec bgm = pageBgm;
    if (const char* name = bgm.registryId ? PAGEfileName(bgm.registryId) : nullptr)
        SNDloadPlayBgm(name, bgm.param.channel, bgm.param.loopStart, bgm.param.loopEnd, bgm.param.volumeLeft,
            bgm.param.volumeRight);
    pageBgm = bgm;
    // 5-7: pictures, cells, the saved chip head.
    restorePictures(words);
    if (!restoreCells(words))
        return 0;
    // Zero in word 1 of the chip block means that no group was saved.
    if (sw(words, SNAP_CHIP + 1) > 0) {
        ChipRec head;
        static_assert(sizeof head.w == SNAP_CHIP_WORDS * 4, "the snapshot keeps one whole chip record");
        std::memcpy(head.w, words + SNAP_CHIP, sizeof head.w);
        CHIPrestoreAll(head);
    }
    // 8-10: history, page, tables, stacks, registers, sequencer, thumbnails.
    restoreTables(words);
    restoreLoopSound();
    // 11-12: the main task at its page.
    if (!restoreMainTask())
        return 0;
    // Must follow restoreMainTask, because the call uses the restored page place as its return
    // place.
    runLoadCall();
    // 13-15. A load ends skip and auto.
    PAGEendModes(PageModeSkip | PageModeAuto);
    // Covers the kept cells as well, which restoreCells did not touch.
    for (int c = 0; c < CELL_COUNT; c++)
        if (CellRec* r = CELLget(c))
            r->changed = 1;
    INPloadCursor(cursorName[0] ? cursorName : nullptr);
    INPapplyCursor(1);
    restartAutoDb();
    return 1;
}

int SAVEupdateSnapshotThumb()
{
    if (!snapshotTaken)
        return 0;
    // With register 160 at zero the old thumbnail stays; the result 1 only says that a snapshot
    // exists.
    if (RegisterFile[160] == 0)
        return 1;
    // While register 1502 is zero this function shows and hides the cell group itself; otherwise
    // the group and the source surface are left alone.
    const bool own = RegisterFile[1502] == 0;
    if (own) {
        CELLshowGroup(1, 3, 1, 0);
        snapSourceSurf = 309;
        overlaysOff = 1;
    }
    // Runs before the thumbnail is made, so that a frame it draws can be in the picture.
    if (SAVEdrawThumbFrameHook)
        SAVEdrawThumbFrameHook();
    // Written straight into the current snapshot, so the next slot save carries it. Surface 309 is
    // the source in both cases.
    SNAPmakeThumbnail(reinterpret_cast<uint8_t*>(curPageSnapshot + SNAP_THUMB), SNAP_THUMB_BYTES, 309,
        SNAP_THUMB_W, SNAP_THUMB_H, 2, 2);
    if (own) {
        CELLshowGroup(1, 3, 0, 0);
        snapSourceSurf = 1001;
    }
    return 1;
}

void SAVEcopyPageThumb(const uint8_t* thumb, size_t size)
{
    // A null or short buffer leaves the thumbnail unchanged, and bytes past SNAP_THUMB_BYTES are
    // not read.
    if (thumb && size >= size_t(SNAP_THUMB_BYTES))
        std::memcpy(curPageSnapshot + SNAP_THUMB, thumb, SNAP_THUMB_BYTES);
}

void SAVEresetSnapshot()
{
    std::memset(curPageSnapshot, 0, sizeof curPageSnapshot);
    snapshotTaken = 0;
    std::memset(&PageHistory, 0, sizeof PageHistory);
    surfSaveCount = 0;
    // A zeroed record is an empty list, since 0 marks a free place.
    SurfKeepList = CellSaveList = CellKeepList = SnapListRec{};
    std::memset(reservedRect, 0, sizeof reservedRect);
    switchWord = 0;
}
