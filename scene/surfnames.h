// The picture names of script surfaces 0-999, kept for saved pages: each
// entry holds 8 name slots of 16 bytes; a long name runs on into the
// following slots of its own entry only.
#pragma once
#include <cstdint>

enum : int {
    SURFNAME_ENTRIES = 1000,
    SURFNAME_ENTRY_SIZE = 128,
    SURFNAME_SLOT_SIZE = 16,
    SURFNAME_SLOTS = 8,
};

extern char SurfNameTable[SURFNAME_ENTRIES][SURFNAME_ENTRY_SIZE];

// Clears entry s (0-999; others are ignored).
void SURFclearNameEntry(int s);
void SURFclearAllNames();
// Copies the file-name part of name into slot (0-7) of entry s, cut so that
// it ends inside the entry.
void SURFsetNameSlot(int s, int slot, const char* name);
