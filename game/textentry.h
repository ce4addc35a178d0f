// Text-entry fields: the IMMCtrl keyword, four fields with their text,
// layout and styles, and the editor that runs on the active field once a
// frame (caret, deletion, committed input-method text, drawing).
#pragma once
#include <cstdint>
#include "base/ime.h"
#include "script/handler.h"

enum : int {
    TEXT_FIELDS = 4,
    TEXT_FIELD_VALUES = 16,
    TEXT_FIELD_STYLES = 8,
    TEXT_FIELD_BYTES = IME_BUFFER,
};

// Values: 0 cell showing the field (its source surface is the canvas), 1
// maximum text bytes, 2 columns per line, 3 text size, 4 canvas width per
// column, 5 canvas height, 6 advance per two columns, 7 line height, 8-9
// outline range A, 10-11 outline range B, 12 stored only.
// Style: colour, background (-1 none), outline colour A, outline colour B
// (used first when 0 or more), stored only. Style 7 draws the committed
// text, styles 0-4 the composition classes 0-4.
struct TextEntryField {
    int32_t values[TEXT_FIELD_VALUES];
    ImeText text;  // Shift-JIS, or UTF-16 in Unicode mode
    int32_t styles[TEXT_FIELD_STYLES][5];
    int32_t caretPos;  // byte offset of the caret in the text
    int32_t fieldCaret[3];  // column, line, at end
    int32_t shownCaret[3];  // as last drawn (inside a composition its cursor)
    int32_t caretX, caretY;  // pixels
};
extern TextEntryField TextEntryFields[TEXT_FIELDS];
extern int32_t activeField;

// IMMCtrl (resultRegister, sub, ...).
void IMEcmdIMMCtrl(ArgCursor* cursor);
// One editor step on the active field; the decision bit (0 while editing goes on).
uint32_t TEXTENTRYstep(uint32_t endMask);
// Draws a field into its cell's source surface.
void TEXTENTRYdraw(int field);
// Fields, styles and texts back to their start-up values.
void TEXTENTRYreset();
