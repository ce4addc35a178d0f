// Compiled script images ("GSX1") and the cache of loaded scripts.
// Images are outside data: everything is checked before a slot is used,
// and the slot keeps offsets, never pointers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "script/handler.h"

enum : uint32_t {
    GSX_HEADER_SIZE = 40,
    GSX_LABEL_SIZE = 16,
    GSX_BLOCK_SIZE = 8,
    GSX_CELL_SIZE = 8,
    GSX_NONE = 0xFFFFFFFFu,
};

enum BlockKind : uint16_t {
    BlockIf2 = 1, BlockElse = 2, BlockEndIf = 4, BlockSwitch = 16, BlockCase = 32, BlockEndSwitch = 64,
};

struct LabelEntry {
    uint32_t reserved0;
    uint32_t nameOffset;  // into the pool, GSX_NONE = none
    uint32_t reserved1;
    uint32_t codeOffset;  // bytes from the start of the code, GSX_NONE = none
};

struct BlockEntry {
    int16_t depth;
    uint16_t kind;
    uint32_t codeOffset;  // bytes from the start of the code, GSX_NONE = none
};

struct NameEntry {
    int32_t next;        // next entry of the bucket, -1 = end
    uint32_t nameOffset; // into the pool
    uint32_t length;     // of the identifier at the start of the name
    uint32_t value;      // code address
    uint64_t hash;       // of that identifier, or its bytes (see image.cpp)
    // Later labels of the same length and hash, in their order: copies of
    // this name, or (seldom) other names that collide with it.
    int32_t same;
    int32_t sameTail;
};

enum : uint32_t { NAME_HASH_MOD = 4014 };

// The label table: entries hashed by their whole name, bucket count a
// power of two at least twice the entries, so that a lookup costs its
// name's length and a few compares, whatever names the image holds.
struct NameTable {
    NameEntry* entries;
    uint32_t capacity;
    uint32_t count;
    int32_t* bucket;     // 1 << bucketBits of them
    uint32_t bucketBits;
};

// Work the label table has done, for the tests: pool bytes read to build
// it, and at lookups entries visited plus bytes compared or hashed.
struct LabelWork {
    uint64_t loadSteps;
    uint64_t lookupSteps;
};
extern LabelWork SCRlabelWork;

// A checked image in its own blocks.
struct ScriptImage {
    char* pool;
    uint32_t poolSize;
    LabelEntry* labels;
    uint32_t labelCount;
    BlockEntry* blocks;
    uint32_t blockCount;
    // cellCount cells and the end-of-code sentinel; in this copy a keyword
    // cell's argc holds its whole argument count (its record's left
    // operands added), as the argument cursor takes it.
    ScriptCell* code;
    uint32_t cellCount;
    // The statement records made from the code at its first run (see
    // translate.h); tried once per image.
    struct XCode* xlat;
    uint32_t xlatTried;
};

enum : int { SLOT_COUNT = 63, SLOT_NAME_SIZE = 260 };

enum : uint32_t { LABEL_CACHE_SIZE = 64 };
// Labels found by the pool string that names them: key = offset + 1, 0 = empty.
struct LabelCacheEntry {
    uint32_t key;
    uint32_t addr;
};

struct ScriptSlot {
    char name[SLOT_NAME_SIZE];  // file-name part, cut at its first '.'
    char file[SLOT_NAME_SIZE];  // the requested name as given
    ScriptImage image;
    NameTable labels;
    LabelCacheEntry labelCache[LABEL_CACHE_SIZE];
};

// Slots 1..63 (index 0 unused); mruList holds slot numbers, 0 = empty.
struct ScriptSlotCacheRec {
    ScriptSlot slot[SLOT_COUNT + 1];
    int32_t mruList[SLOT_COUNT + 1];
};
extern ScriptSlotCacheRec ScriptSlotCache;

// Code addresses: 0 = none; otherwise 1 + the cell index in the slot's code.
inline uint32_t SCRaddrFromOffset(uint32_t byteOffset) { return byteOffset / GSX_CELL_SIZE + 1; }
inline uint32_t SCRoffsetFromAddr(uint32_t addr) { return (addr - 1) * GSX_CELL_SIZE; }

// Checks an image held in memory and copies it into img; 0 when it is refused.
int SCRparseImage(const void* data, size_t size, ScriptImage* img);
void SCRfreeImage(ScriptImage* img);
// Builds the image file from its parts (the compiler's output).
size_t SCRbuildImage(uint8_t* out, size_t outSize, const char* pool, uint32_t poolSize,
    const LabelEntry* labels, uint32_t labelCount, const BlockEntry* blocks, uint32_t blockCount,
    const ScriptCell* code, uint32_t cellCount);

uint32_t SCRhashName(const char* name, uint32_t length);
// Length of the identifier at the start of name (double-byte characters count two).
uint32_t SCRidentLength(const char* name, const char* end = nullptr);

int32_t SCRloadScript(int32_t id, const char* name);
// Loads a script from an image in memory, as if it had been read from a file.
int32_t SCRloadScriptFromMemory(const char* name, const void* data, size_t size);
int32_t SCRfindSlot(int32_t id, const char* name);
int32_t SCRassignSlot(int32_t id, const char* name);
int32_t SCRchooseVictimSlot(int32_t id, const char* name);
void SCRfreeSlot(int32_t slotId);
void SCRfreeAllSlots();
// The slot of that id when it holds a script, else null.
inline ScriptSlot* SCRslot(int32_t slotId)
{
    if (slotId < 1 || slotId > SLOT_COUNT)
        return nullptr;
    ScriptSlot* s = &ScriptSlotCache.slot[slotId];
    return s->image.code ? s : nullptr;
}

uint32_t SCRfindLabel(int32_t slotId, const char* label, int32_t showError);
// SCRfindLabel for a label named by a string of the slot's own pool.
uint32_t SCRfindLabelByPool(int32_t slotId, uint32_t poolOffset, int32_t showError);
uint32_t SCRfindExtLabel(int32_t* slotOut, int32_t id, const char* file, const char* label, int32_t showError);
// The last failed label or script lookup that showed its box (one line of
// text, also told on standard error), "" when none since it was cleared.
const char* SCRlastLookupFailure();
void SCRsetLookupFailure(const char* text);
// Why file did not load, for the author: missing, or no usable image.
std::string SCRloadFailure(const char* file);
// A jump or call into a script file that did not load: its box and the
// author's line, which the game's end then gives as its reason.
void SCRreportScriptMissing(const char* file, const char* label);
void SCRnormalizePath(char* path);
const char* SCRfileNameTail(const char* path);

// Reads a file for the loader: (data, size) in a block released with
// SCRreleaseFileData; null when the script cannot be found or read, with
// *tooLarge (when given) 1 when its FBX image would unpack past the cap.
void* SCRreadScriptFile(const char* name, uint32_t* size, int* tooLarge = nullptr);
void SCRreleaseFileData(void* data);
