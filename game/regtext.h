// Texts kept in the registers, four bytes a register, as the game commands
// read and write them: never past the end of the register file and never
// splitting a double-byte character.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies the text kept from register reg on into out (outSize bytes with its
// NUL): up to its NUL or the end of the register file, cut at a character
// boundary when longer. An empty text when reg is no register. Returns the length.
size_t GAMEreadRegText(int32_t reg, char* out, size_t outSize);
// Stores text from register reg on in at most words registers, inside the
// register file: whole with its NUL when it fits, else the longest run of
// whole characters that leaves room for the NUL. 0 when reg is no register
// or words is below 1.
int GAMEstoreRegText(int32_t reg, int64_t words, const char* text);
// The length of the longest run of whole characters of text that fits
// limit bytes (text runs to its NUL).
size_t GAMEtextCut(const char* text, size_t limit);
