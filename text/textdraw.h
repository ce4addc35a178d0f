// Text drawing: runs of text into the canvas of the current message window,
// at its pen and in its style.
#pragma once

// Draws the NUL-terminated Shift-JIS run at the pen of the current window;
// advances the pen and the column and widens the text extents.
void TEXTdraw(const char* text);
// The same for UTF-16 text (formatted text).
void TEXTdrawW(const char16_t* text);
#include <cstddef>
#include <cstdint>

enum : int {
    CHAR_NAME_COUNT = 128,
    CHAR_NAME_PAIRS = 4,
    CHAR_NAME_BYTES = 32,
};

enum : uint32_t {
    NAME_FACE_SIDE = 0x1,  // face side 1 in place of 0
    NAME_FACE_BLOCK = 0x10,  // position and style from the face side's name-plate fields
    NAME_CENTRE = 0x1000000,  // centre the plate in the plate width
    NAME_STRETCH = 0x2000000,  // stretch a narrower name to the plate width
};

struct NamePairRec {
    char name[CHAR_NAME_BYTES];  // NUL-terminated Shift-JIS
    char reading[CHAR_NAME_BYTES];
};

// A speaking character's data (the table itself belongs to the game).
struct CharNameRec {
    int32_t voiceFlagNo;
    int32_t faceOptions;
    int32_t nameColour, nameOutlineColour;  // colour numbers, < 0 = none
    int32_t plateColour, plateOutlineColour;  // the same for replayed pages
    NamePairRec names[CHAR_NAME_PAIRS];
};

// The record of character c, or null; installed by the top.
extern const CharNameRec* (*TEXTcharNameHook)(int32_t character);

// Draws a name plate (the name, and its reading above it when nameNumber is
// odd) of a character through TEXTdraw; afterwards only the pen of the
// current window differs (see penMode, dx, dy).
void TEXTdrawName(int32_t kind, int32_t nameNumber, int32_t character, uint32_t flags, int32_t x, int32_t y,
    int32_t size, int32_t colour, int32_t outline, int32_t penMode, int32_t dx, int32_t dy);

struct MsgWinRec;
// Draws length units of text (exactly one of a and w set) with the style of
// win at canvas pixel (x, y) of surface canvas, outline copies first; pen and
// extents are not touched. Returns the pen step and adds the columns.
int64_t TEXTdrawUnits(int canvas, const MsgWinRec* win, int32_t scale, int64_t x, int64_t y, const char* a,
    const char16_t* w, size_t length, int64_t* columns);
