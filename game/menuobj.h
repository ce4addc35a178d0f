// Menu objects: up to 64 menus of 64 items each, run every logic frame by
// the menu processor; the cursor glide and the synthetic keys beside them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "script/handler.h"

enum : int {
    MENU_OBJ_COUNT = 64,
    MENU_OBJ_ITEMS = 64,
    MENU_OBJ_HEAD_WORDS = 285,
    MENU_ITEM_WORDS = 499,
    MENU_REC_WORDS = MENU_OBJ_HEAD_WORDS + MENU_OBJ_ITEMS * MENU_ITEM_WORDS,
    MENU_CALLBACKS = 8,
    MENU_BINDINGS = 32,
    SYNTH_KEYS = 16,
};

// Word views of fixed-layout records: scripts reach every word by number.
template <int N>
struct WordView {
    uint32_t word(int i) const
    {
        uint32_t v = 0;
        if (i >= 0 && i < N)
            std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + 4 * i, 4);
        return v;
    }
    void setWord(int i, uint32_t v)
    {
        if (i >= 0 && i < N)
            std::memcpy(reinterpret_cast<unsigned char*>(this) + 4 * i, &v, 4);
    }
};

struct ItemAnimEntry {
    int32_t value, unused, duration, jump;
};
struct ItemBindingRec {
    uint32_t binding;
    int32_t param[3];
};

// Item flags (word 74).
enum : uint32_t {
    MIF_EXISTS = 0x1, MIF_ENABLED = 0x2, MIF_DISABLED = 0x20,
    MIF_BLUE = 0x100, MIF_GREEN = 0x200, MIF_RED = 0x400, MIF_OFFSET = 0x800,
    MIF_CLEAR_HITS = 0x1000, MIF_STOP_HOVER = 0x2000,
    MIF_OK_SE = 0x10000, MIF_CANCEL_SE = 0x20000, MIF_MOVE_SE = 0x40000,
    MIF_HIGHLIGHT = 0x1000000, MIF_KIND2 = 0x2000000, MIF_KIND3 = 0x4000000,
    MIF_LINK_LOOK = 0x8000000, MIF_NO_HIGHLIGHT = 0x10000000, MIF_LINK_HOVER = 0x40000000,
    MIF_LINK_ANIM = 0x80000000u,
};
// Item state (word 84).
enum : uint32_t {
    MIS_DECIDED = 0x1, MIS_CANCELLED = 0x2, MIS_VALUE = 0x4, MIS_POS = 0x8,
    MIS_HIDDEN = 0x400000, MIS_HOVERED = 0x10000000,
};
// Menu flags (word 75) and state (word 81).
enum : uint32_t {
    MMF_EXISTS = 0x1, MMF_ENABLED = 0x2, MMF_DISABLED = 0x20,
    MMF_RESTORE = 0x200000, MMF_HIDE = 0x400000, MMF_CALLBACK = 0x800000,
    MMF_HIGHLIGHT_ON = 0x1000000, MMF_HIGHLIGHT_OFF = 0x10000000,
    MMS_HIDDEN = 0x400000,
};

struct MenuItemRec : WordView<MENU_ITEM_WORDS> {
    int32_t index;  // 0
    int32_t kind;  // 1
    char text1[32];  // 2..9
    char text2[256];  // 10..73
    uint32_t flags;  // 74
    int32_t link;  // 75
    int32_t nav[4];  // 76..79: group, a, b, c
    int32_t pos[4];  // 80..83
    uint32_t state;  // 84
    int32_t values[4];  // 85..88
    int32_t prevValues[4];  // 89..92
    int32_t spare93[16];  // 93..108
    int32_t cell;  // 109
    int32_t surface;  // 110
    ItemAnimEntry anim[64];  // 111..366: 8 sequences of 8
    int32_t animFrame, animTick;  // 367, 368
    int32_t hitSurface;  // 369
    int32_t hitFrame;  // 370
    ItemBindingRec bindings[MENU_BINDINGS];  // 371..498
};
static_assert(sizeof(MenuItemRec) == MENU_ITEM_WORDS * 4);
static_assert(offsetof(MenuItemRec, flags) == 74 * 4);
static_assert(offsetof(MenuItemRec, state) == 84 * 4);
static_assert(offsetof(MenuItemRec, cell) == 109 * 4);
static_assert(offsetof(MenuItemRec, anim) == 111 * 4);
static_assert(offsetof(MenuItemRec, animFrame) == 367 * 4);
static_assert(offsetof(MenuItemRec, bindings) == 371 * 4);

struct MenuRec : WordView<MENU_REC_WORDS> {
    int32_t index;  // 0
    int32_t param;  // 1
    char text1[32];  // 2..9
    char text2[32];  // 10..17
    int32_t spare18[57];  // 18..74
    uint32_t flags;  // 75
    int32_t spare76;  // 76
    int32_t rect[4];  // 77..80
    uint32_t state;  // 81
    int32_t spare82[10];  // 82..91
    int32_t cell;  // 92
    char callbackFile[MENU_CALLBACKS][32];  // 93..156
    char callbackLabel[MENU_CALLBACKS][64];  // 157..284
    MenuItemRec items[MENU_OBJ_ITEMS];  // 285..
};
static_assert(sizeof(MenuRec) == MENU_REC_WORDS * 4);
static_assert(offsetof(MenuRec, flags) == 75 * 4);
static_assert(offsetof(MenuRec, state) == 81 * 4);
static_assert(offsetof(MenuRec, cell) == 92 * 4);
static_assert(offsetof(MenuRec, callbackLabel) == 157 * 4);
static_assert(offsetof(MenuRec, items) == MENU_OBJ_HEAD_WORDS * 4);

extern MenuRec MenuTable[MENU_OBJ_COUNT];

// The pointer glide. Mode word: low half 1 linear, 2 sine ease, 4 cosine
// ease, 0x10 constant speed; high half the done bits (mode << 16).
struct CursorGlideRec {
    int32_t follow;
    uint32_t mode;
    int32_t start[2], target[2];
    int32_t step, length;
    int32_t point[2];
};
static_assert(sizeof(CursorGlideRec) == 40);
extern CursorGlideRec CursorGlide;

struct SynthKeyRec {
    int32_t tick, step, count;
    int32_t duration[6];
};
static_assert(sizeof(SynthKeyRec) == 36);
// Mode word: bits 0-15 run, 16-31 done. Record k feeds target k: 0-4 the
// pressed, released, held and two repeat masks, 5-8 the mouse masks, 9
// nothing, 10-15 the pressed, released and current arrays (twice).
struct SynthKeysRec {
    uint32_t mode;
    int32_t code[SYNTH_KEYS];
    SynthKeyRec rec[SYNTH_KEYS];
};
extern SynthKeysRec SynthKeys;

// Whether the input method is open; keyboard bindings are muted then.
extern int (*MENUimeOpen)();

// Runs one item action; params holds what the action consumes (up to two
// words, read only as far as the action needs), consumed (when given) grows
// by the number taken. 1 for every action of the set, 0 otherwise.
int MENUdoItemAction(int menu, int item, int action, const int32_t* params, int nParams, int* consumed);
// Performs MenuCtrl command on menu; waits are the caller's. Sets *hasResult.
int32_t MENUexecCommand(int menu, int command, const int32_t* p, int np, const char* s0, const char* s1,
                        int* hasResult);
void MENUobjReset();

void MENUcmdMenuCtrl(ArgCursor* cursor);
