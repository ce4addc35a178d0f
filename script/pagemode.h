// The page-mode word: skip, auto and history replay. The script machine and
// almost every handler read it (a replayed page runs without effect); the
// game's page commands set it.
#pragma once
#include <cstdint>

enum : uint32_t {
    PageModeReplay = 0x2,
    PageModeSkipHeld = 0x4,
    PageModeAdvancing = 0x8,
    PageModeSkipKeys = 0x100,
    PageModeSkipKeysOff = 0x200,
    PageModeSkip = 0x400,
    PageModeSkipActive = 0x800,
    PageModeSkipByKey = 0x1000,
    PageModeSkipReadOnly = 0x20000,
    PageModeStopAtUnread = 0x40000,
    PageModeStopAtChoice = 0x200000,
    PageModeAutoKey = 0x1000000,
    PageModeAutoKeyOff = 0x2000000,
    PageModeAuto = 0x4000000,
    PageModeAutoActive = 0x8000000,
    PageModeAutoByKey = 0x10000000,
};

extern uint32_t PageModeWord;
// Task number of the replayed page's task; -1 while none is replayed.
extern int32_t replayTask;
