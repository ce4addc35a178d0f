// Menus: the per-frame menu processor and its copy of the frame's input.
#pragma once
#include <cstdint>
#include "base/input.h"

// The input the menu processor reads: a copy taken once per logic frame,
// so menus see one consistent frame even when commands clear the latches.
struct MenuInputSnapshotRec {
    uint8_t current[INPUT_CODES];
    uint8_t pressed[INPUT_CODES];
    uint8_t released[INPUT_CODES];
    uint32_t heldMask, pressedMask, releasedMask, repeatMask1, repeatMask2;
    uint32_t mousePressedMask, mouseReleasedMask, mouseHeldMask, mouseRepeatMask;
};
extern MenuInputSnapshotRec MenuInputSnapshot;
// Non-zero while the menus feed synthetic keys; the snapshot is then theirs.
extern int32_t menuFeedingKeys;

void MENUupdateFrame();
// Takes the current input into the snapshot, or clears it while the menus
// feed synthetic keys; KeyReset calls it after clearing the latches.
void MENUrefreshInputSnapshot();
