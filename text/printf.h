// Formatted text drawn into surfaces (the SPrintf road), and the smooth-text
// word that the cell commands read.
#pragma once
#include <cstdint>
#include "script/handler.h"

// 0 while text of windows shown through a half-size cell is drawn at twice
// the size and reduced; non-zero while text is drawn at normal size.
extern int32_t smoothOffFlag;

// Formats format with up to valueCount script values (cells as the script
// gave them) and puts the text onto surface dst with its top-left corner at
// (x, y), through a canvas of canvasW x canvasH. Style values below 0 take
// the current message window's setting. 1 when text was drawn.
int TEXTprintfCell(int dst, int penX, int penY, int x, int y, int canvasW, int canvasH, int throughCell,
    int styleA, int styleB, int styleC, int smooth, int styleD, int styleE, int styleF, int styleG, int styleH,
    const char* format, const ScriptCell* values, int valueCount);

// SPrintf: formatted text onto a surface.
void TEXTcmdSPrintf(ArgCursor* cursor);
// CAdjMsg: fits a cell showing a message window to the smooth-text size.
void TEXTcmdCAdjMsg(ArgCursor* cursor);
