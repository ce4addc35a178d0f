// The backlog screen's controller: 16 control records that bind the
// script's cells to the scroll thumbs and the buttons, the thumb layout from
// the scroll registers, the button states with their pictures, and the
// status word the script reads to scroll, replay a voice or close.
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int {
    BACKLOG_CTRLS = 16,
    BACKLOG_CTRL_WORDS = 16,
    // Roles by record.
    BACKLOG_THUMB = 0,
    BACKLOG_RANGE = 1,
    BACKLOG_CLOSE = 2,
    BACKLOG_VOICE = 3,
    BACKLOG_UP = 4,
    BACKLOG_DOWN = 5,
    // The scroll registers: pages, top page, range start and end; the voice
    // slot and its character.
    REG_BACKLOG_TOTAL = 180,
    REG_BACKLOG_POS = 181,
    REG_BACKLOG_FROM = 182,
    REG_BACKLOG_TO = 183,
    REG_BACKLOG_VOICE_SLOT = 196,
    REG_BACKLOG_VOICE_CHAR = 197,
};

// Record flags (word 0).
enum : uint32_t {
    BLF_ACTIVE = 0x1,
    BLF_GROUP = 0x10,
    BLF_PICTURE = 0x20,
    BLF_HIT = 0x100,
    BLF_HIT_PICTURE = 0x200,
    BLF_HIT_PIXEL = 0x400,
    BLF_HIT_SOURCE = 0x800,
    BLF_TAKES_CLICK = 0x1000,
};

// Status word bits; the low half carries over between calls.
enum : uint32_t {
    BLS_LAID_OUT = 0x1,
    BLS_SHOWN = 0x2,
    BLS_CLOSE = 0x10000,
    BLS_VOICE = 0x20000,
    BLS_SCROLLED = 0x40000000,
    BLS_SET = 0x80000000u,
};

// Button states.
enum : int32_t {
    BLB_DISABLED = 0,
    BLB_NORMAL = 1,
    BLB_HOVERED = 2,
    BLB_ACTIVE = 3,
    BLB_ACTIVE_HOVERED = 4,
};

// Words: 0 flags, 1 cell (< 0 unused), 2 picture surface, 3 first picture
// entry, 4 and 5 the track (thumbs) or hit-test picture (buttons).
struct BacklogCtrlRec {
    int32_t word[BACKLOG_CTRL_WORDS];
};
extern BacklogCtrlRec BacklogCtrls[BACKLOG_CTRLS];

// Thumbs: the registers of their last layout; buttons: the state and the
// state whose picture was shown last.
struct BacklogCtrlState {
    int32_t regs[3];
    int32_t state;
    int32_t shown;
};
extern BacklogCtrlState BacklogStates[BACKLOG_CTRLS];
// The third value of command 0x80, kept for the scripts.
extern int32_t backlogPrintExtra;

// Runs one command on the status word (bits 0-15 of the caller's, or 0);
// p holds the arguments after the status register. The new status word.
uint32_t BACKLOGrun(int32_t command, uint32_t status, const int32_t* p, int np);
void BACKLOGreset();

void PAGEcmdHistoryCtrl(ArgCursor* cursor);
