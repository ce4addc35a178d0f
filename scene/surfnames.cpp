/*
 * Keeps picture names in a fixed table, one zero-filled entry per surface, where storing a name
 * overwrites from its slot onward.
 */
#include "scene/surfnames.h"
#include "plat/codepage.h"
#include <cstring>
#include "base/file.h"

char SurfNameTable[SURFNAME_ENTRIES][SURFNAME_ENTRY_SIZE];

void SURFclearNameEntry(int s)
{
    if (s >= 0 && s < SURFNAME_ENTRIES)
        std::memset(SurfNameTable[s], 0, SURFNAME_ENTRY_SIZE);
}

void SURFclearAllNames()
{
    std::memset(SurfNameTable, 0, sizeof SurfNameTable);
}

void SURFsetNameSlot(int s, int slot, const char* name)
{
    if (s < 0 || s >= SURFNAME_ENTRIES || slot < 0 || slot >= SURFNAME_SLOTS || !name)
        return;
    const char* part = FILEnamePartA(name);
    char* dst = SurfNameTable[s] + slot * SURFNAME_SLOT_SIZE;
    // Room to the end of this entry, the terminator included.
    const size_t room = size_t(SURFNAME_ENTRY_SIZE - slot * SURFNAME_SLOT_SIZE);
    // Slot 7 starts at byte 112, leaving 16 bytes, so at most 15 are copied before the terminator.
    size_t n = strnlen(part, room - 1);
    // Never end inside a double-byte character.
    size_t k = 0;
    // Scans from the start because a trail byte can look like a lead byte; k stops before a pair
    // that was cut.
    while (k < n) {
        unsigned char c = static_cast<unsigned char>(part[k]);
        bool lead = CPisLeadByte(c);
        if (lead && k + 1 >= n)
            break;
        k += lead ? 2 : 1;
    }
    std::memcpy(dst, part, k);
    dst[k] = 0;
}
