// Page modes: skip, auto and history replay.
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

void PAGEsetMode(uint32_t bits, int operation);
