#include "text/printf.h"

int32_t smoothOffFlag = 0;

// Text drawing comes with the message text; until then nothing is drawn.
int TEXTprintfCell(int dst, int penX, int penY, int x, int y, int canvasW, int canvasH, int throughCell,
    int styleA, int styleB, int styleC, int smooth, int styleD, int styleE, int styleF, int styleG, int styleH,
    const char* format, const ScriptCell* values, int valueCount)
{
    return 0;
}
