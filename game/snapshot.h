// Page snapshots: everything a page needs to resume, taken at every page
// start. The layout is also the body of the slot file, so its word offsets
// are a stored format.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SNAPSHOT_WORDS = 57113;

// Word offsets of the blocks, in layout order.
constexpr int SNAP_BGM = 0;                  // 7: registry id, kind, channel, loop start/end, left, right
constexpr int SNAP_SURF_COUNTS = 7;          // 80 layer counts
constexpr int SNAP_SURF_IDS = 87;            // 80 x 4 registry ids
constexpr int SNAP_SURF_LAYERS = 407;        // 80 x 4 layers of 6 words
constexpr int SNAP_CELLS = 2327;             // 80 cell blocks
constexpr int SNAP_CELL_BLOCK = 82;          // 62 cell words, 20 extended-draw words
constexpr int SNAP_CHIP = 8887;              // one chip record
constexpr int SNAP_CHIP_WORDS = 102;
constexpr int SNAP_HIST_IDS = 8989;          // 8,000 page ids
constexpr int SNAP_HIST_CHOICES = 16989;     // 8,000 choice bytes
constexpr int SNAP_HIST_COUNT = 18989;
constexpr int SNAP_RESUME = 18990;           // byte offset of the page start in the main script
constexpr int SNAP_PAGE_KIND = 18991;
constexpr int SNAP_PAGE_ID = 18992;
constexpr int SNAP_MSGWIN = 18993;           // 32 message windows
constexpr int SNAP_MSGOBJ = 23761;           // message-window objects: 32 pairs
constexpr int SNAP_MSGOBJ_STATE = 23825;     // count, hide request, show request, hidden state, cursor-hide word
constexpr int SNAP_NAMEPLATES = 23830;       // 2 x 6
constexpr int SNAP_MENU = 23842;             // menu set 1: items, flags, extras, extra count, status, rectangle
constexpr int SNAP_MENU_WORDS = 133;
constexpr int SNAP_CURSOR_NAME = 23975;      // 32 bytes
constexpr int SNAP_CURSOR_WORDS = 23983;     // mouse on, mouse force
constexpr int SNAP_RESERVED_RECT = 23985;    // 4
constexpr int SNAP_OVERLAY = 23989;
constexpr int SNAP_SWITCH = 23990;
constexpr int SNAP_STACKS = 23991;           // 51 stacks x 32 frames x 9 words
constexpr int SNAP_STACK_DEPTHS = 38679;     // 51
constexpr int SNAP_REGS = 38730;             // registers 0..1,999
constexpr int SNAP_REG_COUNT = 2000;
constexpr int SNAP_ADB_SLOTS = 40730;        // 20 x 35
constexpr int SNAP_ADB_TARGETS = 41430;      // 20 x 2
constexpr int SNAP_ADB_STEPS = 41470;        // 20 x 17
constexpr int SNAP_EVT_QUEUES = 41810;       // 5 queues of 16 entries
constexpr int SNAP_EVT_COUNTS = 41890;       // 5
constexpr int SNAP_EVT_GROUPS = 41895;       // 320 group counters
constexpr int SNAP_EVT_TIMERS = 42215;       // 80
constexpr int SNAP_EVT_MAP = 42295;          // 64 map objects of 11 words
constexpr int SNAP_EVT_MAP_COUNT = 42999;
constexpr int SNAP_THUMB_SOURCE = 43000;
constexpr int SNAP_THUMB = 43001;            // 112 x 84 x 3 bytes
constexpr int SNAP_THUMB_WORDS = 7056;
constexpr int SNAP_THUMB2 = 50057;

constexpr int SNAP_HISTORY_MAX = 8000;
constexpr int SNAP_EVT_QUEUE_COUNT = 5;
constexpr int SNAP_EVT_QUEUE_SIZE = 16;
constexpr int SNAP_EVT_QUEUE_MAX = 15;       // entries a queue may hold
constexpr int SNAP_EVT_INDEX_LIMIT = 1024;
constexpr int SNAP_EVT_MAP_MAX = 64;
constexpr int SNAP_EVT_MAP_WORDS = 11;
constexpr int SNAP_CHIP_PASSES_MAX = 1000;
constexpr int SNAP_LAYER_NAME_MAX = 15;      // bytes of a layer name, before its terminator

// The snapshot of the current page, filled by the page start.
extern uint32_t curPageSnapshot[SNAPSHOT_WORDS];
// 1 from the first snapshot taken on.
extern int32_t snapshotTaken;

// The place of the live page (curPageId, pageResumeOffset) is the page
// table's (game/pagetable.h); a restore puts back the saved ones.

// The page history the snapshot carries: ids oldest first, the option
// chosen on each page (0xff = none).
struct PageHistoryRec {
    uint32_t ids[SNAP_HISTORY_MAX];
    uint8_t choices[SNAP_HISTORY_MAX];
    int32_t count;
};
extern PageHistoryRec PageHistory;  // kept by game/history.h

// The lists of the page's objects: numbers + 1, 0 = free, with holes. The
// surface save list itself is base/picture's SurfSaveList.
constexpr int SNAP_LIST_ENTRIES = 80;
struct SnapListRec {
    int32_t entry[SNAP_LIST_ENTRIES];
    int32_t count;
};
extern int32_t surfSaveCount;
extern SnapListRec SurfKeepList, CellSaveList, CellKeepList;

// Stores the file-name part of path as the layer name of surface s (0..999)
// at layer (0..7), cut to SNAP_LAYER_NAME_MAX bytes.
void SAVEsetLayerName(int s, int layer, const char* path);

// One frame drawn for the thumbnail, installed by the top (null: none).
extern void (*SAVEdrawThumbFrameHook)();

// The restore calls slotsave's loadCallFile:loadCallLabel (ILoadCall) from
// the restored page and clears them.

// The page start's snapshot step: fills curPageSnapshot as the page flags
// say. 1, or 0 when the previous snapshot is kept.
int SAVEtakeSnapshot(uint32_t pageFlags);
// 1 when every script the snapshot needs loads and every word a restore
// indexes is within its bounds; a snapshot that fails is a bad file.
int SAVEcheckSnapshot(const uint32_t* words);
// Rebuilds the live state from a snapshot; 0, with play unchanged, when
// the check fails.
int SAVErestoreSnapshot(const uint32_t* words);

// Renders the save-screen thumbnail into the current page snapshot; 0 when none exists.
int SAVEupdateSnapshotThumb();
// Pushes the current snapshot onto the memory ring (game/ring.cpp): the
// new entry, or -1 when the ring refuses it.
int SAVEpushMemoryRing();

// Copies a page thumbnail into the current snapshot (the ScrSnap hook).
void SAVEcopyPageThumb(const uint8_t* thumb, size_t size);

// The snapshot's globals and lists back to their start.
void SAVEresetSnapshot();
