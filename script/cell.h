// Cell table: sprites and script tasks, the show stack and the clip table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "base/display.h"

enum : int {
    CELL_COUNT = 1501,  // records 0..1500
    CELL_TASK_MAIN = 1500,  // the main script task, never drawn
    CELL_DRAWABLE = 1500,  // cells 0..1499 take part in drawing
    CELL_WORDS = 62,
    CELL_PICTURE_WORDS = 34,  // words 0..22 and 28..38
};

enum CellKind : int32_t {
    CellKindNormal = 0,
    CellKindOverlay = 2,
    CellKindCapture = 3,
};

// Draw-mode bit: the source pixels' alpha is ignored (opaque draw).
enum : uint32_t { CELL_DRAW_IGNORE_ALPHA = 0x2 };

// One cell or task record: 62 little-endian words in a fixed order, since
// page snapshots store it whole. Script positions are offsets, never pointers.
struct CellRec {
    int32_t drawSurf;  // 0
    uint32_t groupMask;  // 1
    uint32_t redrawMask;  // 2
    int32_t srcSurf;  // 3
    uint32_t drawMode;  // 4
    int32_t spare5;  // 5
    int32_t x, y;  // 6, 7
    int32_t z;  // 8
    int32_t priority;  // 9
    float ratio;  // 10
    int32_t srcX, srcY, srcW, srcH;  // 11..14
    int32_t originX, originY;  // 15, 16
    float scaleX, scaleY;  // 17, 18
    float scaleZ;  // 19
    int32_t spare20[3];  // 20..22
    int32_t shown;  // 23
    int32_t changed;  // 24
    int32_t effect;  // 25: effect number + 1, 0 = plain draw
    int32_t extSlot;  // 26
    int32_t clipIndex;  // 27
    int32_t tone;  // 28
    int32_t alpha;  // 29
    int32_t alphaMode;  // 30
    uint32_t toneColour;  // 31
    uint32_t colourKey;  // 32
    int32_t work[4];  // 33..36
    int32_t spare37[2];  // 37, 38
    char taskFile[32];  // 39..46
    int32_t taskSlot;  // 47
    uint32_t taskPc;  // 48: code offset of the next cell, 0 = no script
    int32_t spare49;  // 49
    int32_t msgResume;  // 50
    int32_t msgWin;  // 51
    int32_t waitCount;  // 52
    uint32_t loopPc;  // 53
    int32_t loopCount;  // 54
    int32_t showDepth;  // 55
    int32_t showStack[3];  // 56..58
    int32_t spare59;  // 59
    int32_t kind;  // 60: CellKind
    int32_t captureSrc;  // 61

    // The word view, for saves and register copies.
    uint32_t word(int i) const
    {
        uint32_t v = 0;
        if (i >= 0 && i < CELL_WORDS)
            std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + 4 * i, 4);
        return v;
    }
    void setWord(int i, uint32_t v)
    {
        if (i >= 0 && i < CELL_WORDS)
            std::memcpy(reinterpret_cast<unsigned char*>(this) + 4 * i, &v, 4);
    }
};
static_assert(sizeof(CellRec) == CELL_WORDS * 4, "CellRec is 62 words");
static_assert(offsetof(CellRec, ratio) == 0x28);
static_assert(offsetof(CellRec, scaleX) == 0x44);
static_assert(offsetof(CellRec, shown) == 0x5c);
static_assert(offsetof(CellRec, colourKey) == 0x80);
static_assert(offsetof(CellRec, taskFile) == 0x9c);
static_assert(offsetof(CellRec, taskPc) == 0xc0);
static_assert(offsetof(CellRec, loopCount) == 0xd8);
static_assert(offsetof(CellRec, kind) == 0xf0);
static_assert(offsetof(CellRec, captureSrc) == 0xf4);

extern CellRec* CellTable[CELL_COUNT];

struct ClipRectTableRec {
    SurfRect rect[16];
    int32_t count;
};
extern ClipRectTableRec ClipRectTable;

// The record of cell n, or null when n is out of range or the cell does not exist.
inline CellRec* CELLget(int n)
{
    return (n >= 0 && n < CELL_COUNT) ? CellTable[n] : nullptr;
}

// Frees record n if present and enters a fresh one with the defaults; null when
// n is out of range or no memory is left.
CellRec* CELLalloc(int n);
// Frees record n; its animation script stops first.
void CELLfree(int n);
void CELLstartup();
void CELLshutdown();
// Set by the top: what the scene start-up and shut-down do beyond the cells
// (the message fonts are built and released there).
extern void (*CELLstartupHook)();
extern void (*CELLshutdownHook)();

// Show stack: push keeps the current shown value (ignored at depth 3); pop
// yields the saved value, or the current one when the stack is empty.
void CELLpushShow(CellRec* cell);
int32_t CELLpopShow(CellRec* cell);

// Clip rectangle i of the table, or null when i is not an entry in use.
const SurfRect* CELLclipRect(int i);

// Sets the cell's source rectangle and origin from entry of the surface's cell table.
int CELLselectEntry(int cell, int entry, int surface);
