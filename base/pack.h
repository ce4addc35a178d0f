// Pack files: the game's data archives, searched in the order they were opened.
#pragma once

// Opens a pack and the packs nested in it into consecutive slots from first;
// returns the number of slots filled, 0 when the pack is missing or bad.
int FPKopen(const char* path, int alternate, int first);
// Closes every pack slot.
void FPKfreeAll();
