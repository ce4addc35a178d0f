// Text drawing: runs of text into the canvas of the current message window,
// at its pen and in its style.
#pragma once

// Draws the NUL-terminated Shift-JIS run at the pen of the current window;
// advances the pen and the column and widens the text extents.
void TEXTdraw(const char* text);
// The same for UTF-16 text (formatted text).
void TEXTdrawW(const char16_t* text);
