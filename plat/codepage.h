// Code-page conversions: the game's Shift-JIS (CP932) text against UTF-16
// and the UTF-8 names of the operating system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

// Outside text (names from packs, scripts and saves) as one line of a
// terminal shows it: a control byte (C0, DEL, and C1 once decoded) is
// written \xNN, and so are the bytes of a format control (the bidi marks,
// overrides and isolates, U+2028 and U+2029), so that no name can move the
// cursor, clear the screen, reorder the line or start a line of its own. Where utf8 is set, Shift-JIS is written in UTF-8
// and a byte that names no character \xNN; where it is not, every byte
// above 0x7F is \xNN. Writes at most cap - 1 bytes and a terminator, cut
// between characters (an escape stays whole), and returns the length
// written. Plain loops over the table of CPunitToWide: once CPshowPrepare
// ran, a signal handler may call it.
size_t CPshowAnsi(const char* s, size_t len, int utf8, char* out, size_t cap);
// The same for UTF-8 text (a host path, a line made of shown names): a byte
// of no well-formed sequence is \xNN.
size_t CPshowUtf8(const char* s, size_t len, int utf8, char* out, size_t cap);
// Whether the terminal takes UTF-8 (the environment's locale, read once).
int CPshowLocaleUtf8();
// Reads the locale and builds the table now, before a signal handler may show text.
void CPshowPrepare();
// The whole of s shown for the terminal's locale.
std::string CPshownAnsi(const std::string& s);
std::string CPshownUtf8(const std::string& s);
