// Code-page conversions: the game's Shift-JIS (CP932) text against UTF-16
// and the UTF-8 names of the operating system.
#pragma once
#include <cstddef>
#include <cstdint>

// 1 when c starts a double-byte Shift-JIS character.
inline int CPisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Length of a zero-terminated UTF-16 string in units.
size_t CPwideLen(const char16_t* s);

// Bytes of s that fit in maxBytes without splitting a double-byte character.
size_t CPcutAnsi(const char* s, size_t maxBytes);
// Units of s that fit in maxUnits without splitting a surrogate pair.
size_t CPcutWide(const char16_t* s, size_t maxUnits);

// Each conversion reads a zero-terminated string, writes at most cap - 1
// units and a terminator, cut without splitting a character, and returns
// the length written; 0 with an empty result when the text cannot be
// converted (cap 0 writes nothing).
size_t CPansiToWide(const char* s, char16_t* out, size_t cap);
size_t CPwideToAnsi(const char16_t* s, char* out, size_t cap);
size_t CPansiToUtf8(const char* s, char* out, size_t cap);
size_t CPutf8ToAnsi(const char* s, char* out, size_t cap);
size_t CPwideToUtf8(const char16_t* s, char* out, size_t cap);
size_t CPutf8ToWide(const char* s, char16_t* out, size_t cap);

// The same conversions character by character: a character with no form in
// the target is dropped alone and the rest kept (typed text, where one
// unmappable sign must not cost the whole commit).
size_t CPutf8ToAnsiEach(const char* s, char* out, size_t cap);
size_t CPwideToAnsiEach(const char16_t* s, char* out, size_t cap);
// Bytes of the UTF-8 character at s (1 for a malformed lead byte, 0 at the terminator).
size_t CPutf8CharLen(const char* s);

// The UTF-16 unit of one Shift-JIS character code (a byte, or lead << 8 |
// trail), the one CPansiToWide gives for those bytes; 0 when they do not
// make exactly one unit. The table behind it is built once, at first use,
// from the converter, and never changes; any thread may ask.
char16_t CPunitToWide(uint32_t code);
