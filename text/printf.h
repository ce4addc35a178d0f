// Formatted text drawn into surfaces (the SPrintf road and the text-entry
// fields), and the smooth-text word that the cell commands read.
#pragma once
#include <cstddef>
#include <cstdint>
#include "script/handler.h"
#include "script/regcmd.h"

// 0 while text of windows shown through a half-size cell is drawn at twice
// the size and reduced; non-zero while text is drawn at normal size.
extern int32_t smoothOffFlag;

enum : int {
    TEXT_PRINT_BUFFER = 4096,  // bytes (UTF-16 units for the wide form) of a formatted text
    TEXT_PRINT_KEY = int(0xff00ff00u),  // the canvas fill and the reduction's colour key
};

// Where and how a formatted text is drawn. Positions and sizes unscaled.
struct TextPrintRec {
    int32_t dst;  // destination surface
    int32_t tx, ty;  // text position in the canvas
    int32_t x, y;  // destination position
    int32_t w, h;  // canvas size
    int32_t reduce;  // non-zero: into dst through a half-size reduction cell; 0: copied as drawn
    int32_t size;  // size index; negative counts from textSizeBasePending
    int32_t advance;  // full-width advance; negative: the size's table width
    int32_t lineHeight;  // negative: the size's table height
    int32_t smooth;  // non-zero: drawn at twice the size
    int32_t colour;
    int32_t outlineFirst, outlineLast;  // outline only when both >= 0 and first <= last
    int32_t outlineColour;
    int32_t backColour;  // -1 transparent
};

// One value of the wide form: the number for %c %d %i %u %x %X, the
// zero-terminated text for %s (null: the piece shows nothing).
struct TextWideValue {
    int32_t number;
    const char16_t* text;
};

// The three printers format the text, draw it line by line into a canvas
// borrowed as surface 0 under a temporary window, and put the extent of the
// text into dst. Everything borrowed is given back. 0 when no canvas could
// be made (nothing drawn), else 1.
int TEXTprintCellA(const TextPrintRec* p, const char* format, const SCRformatValue* values, int count);
int TEXTprintCellW(const TextPrintRec* p, const char16_t* format, const TextWideValue* values, int count);
// Shift-JIS format with script operands as values.
int TEXTprintfCell(const TextPrintRec* p, const char* format, const ScriptCell* values, int count);

// Formats one value by one UTF-16 conversion (as "%-4d") through the Shift-JIS
// formatter into out (cap units with the terminator). The length in
// Shift-JIS bytes, under 256.
size_t TEXTwideFormatOne(char16_t* out, size_t cap, const char16_t* conversion, size_t conversionLen, int32_t value);
// The wide formatter: literal text and "%%" pieces copied unchanged, the
// rest as SCRformat does. At most cap - 1 units and a terminator; the length.
size_t TEXTwideFormat(char16_t* out, size_t cap, const char16_t* format, const TextWideValue* values, int count);

// SPrintf: formatted text onto a surface.
void TEXTcmdSPrintf(ArgCursor* cursor);
// CAdjMsg: fits a cell showing a message window to the smooth-text size.
void TEXTcmdCAdjMsg(ArgCursor* cursor);
