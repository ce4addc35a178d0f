// Global store: what the game keeps across all saved games and plays (page
// read marks, global flags and values, options ever chosen), kept in the
// global save file in the save folder.
//
// Writing waits until a script has loaded or saved the global file once
// (ILoadGbl, ISaveGbl), so start-up defaults never replace a player's file.
// After that every real change marks the store changed, and the frame step
// writes it at most once a second, the system stop at once.
#pragma once
#include <cstdint>

constexpr int GLOBAL_PAGE_COUNT = 40000;
constexpr int GLOBAL_FLAG_COUNT = 3200;
constexpr int GLOBAL_VALUE_COUNT = 400;
constexpr int CHOSEN_OPTION_COUNT = 200;

// An option chosen at a choice: pageId 0 marks a free record.
struct ChosenOptionRec {
    uint32_t pageId;      // the low 28 bits of the page's history id
    uint32_t optionMask;  // bit n: option n was chosen there
};
static_assert(sizeof(ChosenOptionRec) == 8, "a chosen-option record is 8 bytes");

struct GlobalStoreRec {
    uint32_t PageReadBits[GLOBAL_PAGE_COUNT / 32];  // bit n % 32 of word n / 32: page n read
    uint32_t GlobalFlags[GLOBAL_FLAG_COUNT / 32];
    int32_t GlobalValues[GLOBAL_VALUE_COUNT];
    ChosenOptionRec ChosenOptionTable[CHOSEN_OPTION_COUNT];
};
static_assert(sizeof(GlobalStoreRec) == 5000 + 400 + 1600 + 1600, "the store is its four tables");

extern GlobalStoreRec GlobalStore;
// 0 until a script loads or saves the global file: no write happens.
extern int32_t globalFileArmed;

// The global file: a 20-byte head (the time written as six u16 and the
// set's 8-byte magic) scrambled with its trailer into 28 bytes, then the
// four tables plain, little-endian.
enum : uint32_t {
    GLOBAL_FILE_HEAD = 20,
    GLOBAL_FILE_MAGIC = 12,
    GLOBAL_FILE_PAGES = 28,
    GLOBAL_FILE_FLAGS = GLOBAL_FILE_PAGES + GLOBAL_PAGE_COUNT / 8,
    GLOBAL_FILE_VALUES = GLOBAL_FILE_FLAGS + GLOBAL_FLAG_COUNT / 8,
    GLOBAL_FILE_CHOSEN = GLOBAL_FILE_VALUES + GLOBAL_VALUE_COUNT * 4,
    GLOBAL_FILE_SIZE = GLOBAL_FILE_CHOSEN + CHOSEN_OPTION_COUNT * 8,
};
static_assert(GLOBAL_FILE_FLAGS == 5028 && GLOBAL_FILE_VALUES == 5428 && GLOBAL_FILE_CHOSEN == 7028,
              "the tables' offsets in the global file");
static_assert(GLOBAL_FILE_SIZE == 8628, "the global file is 8,628 bytes");
static_assert(GLOBAL_FILE_SIZE - GLOBAL_FILE_PAGES == sizeof(GlobalStoreRec), "the file holds the whole store");

// Numbers outside the tables read 0 and change nothing.
int SAVEtestPageRead(int n);
void SAVEsetPageRead(int n);
int SAVEtestGlobalFlag(int n);
void SAVEsetGlobalFlag(int n);
void SAVEclearGlobalFlag(int n);
int32_t SAVEgetGlobalValue(int n);
void SAVEsetGlobalValue(int n, int32_t value);

// The record of a page id, or null (page id 0 names no record).
ChosenOptionRec* SAVEfindChosenOption(uint32_t pageId);
// The record of a page id, else the first free one given that id; null
// when the table is full.
ChosenOptionRec* SAVEtakeChosenOption(uint32_t pageId);
// Tells the store that a caller really changed a record it was given.
void SAVEnoteGlobalChange();

// Writes the global file now. 0 while not armed, when no save folder can be
// made or the write fails (FILEwrite's result); 1 when written. A failed
// write keeps the old file and is told on standard error, once until a
// write succeeds or fails for another reason.
int SAVEwriteGlobalFile();
// Replaces the store with the global file's tables; 1 when it did. A
// missing file, or one of another size, head or magic, leaves the store as
// it was (0); a file that fails a check is kept as "<name>.bad" when the
// next write replaces it.
int SAVEreadGlobalFile();
// Writes the store when it changed: at once with force, else only when
// nothing was written in the last second (plat/clock's millisecond timer).
void SAVEflushGlobalFile(int force);
// 1 while a change waits for the next write.
int SAVEglobalFilePending();

// Store, arming and pending state back to their start values.
void SAVEclearGlobalStore();

// Script commands; each does nothing while a history page is replayed.
struct ArgCursor;
// ISaveGbl: writes the file now, then arms the writes.
void PAGEcmdISaveGbl(ArgCursor* cursor);
// ILoadGbl: reads the file, then arms the writes (also when the read failed).
void PAGEcmdILoadGbl(ArgCursor* cursor);
// IGblFlgGet(reg, flag): register reg = the flag.
void PAGEcmdIGblFlgGet(ArgCursor* cursor);
// IGblFlgSet(flag, on = 1): sets or clears the flag.
void PAGEcmdIGblFlgSet(ArgCursor* cursor);
// IGblFlgMsk(flag): clears the flag.
void PAGEcmdIGblFlgMsk(ArgCursor* cursor);
// IGblValGet(reg, first, count): registers reg.. = values first..
void PAGEcmdIGblValGet(ArgCursor* cursor);
// IGblValSet(first, reg, count): values first.. = registers reg..
void PAGEcmdIGblValSet(ArgCursor* cursor);
