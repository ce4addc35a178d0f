// Redraw commands: overlay mode, full redraws, drawing suspension, waiting
// for a drawn frame, and framed panels built from a strip of 16 tiles.
#pragma once
#include <cstdint>
#include "script/handler.h"

// The frame step's "a frame was drawn since the last logic frame" word, read
// through the top (installed at start-up; null: never wait).
extern int (*CELLframeDrawnHook)();

// Draws the panel of PartsBuilt onto surface dst; 0 when dst or src has no
// surface, else 1 (also when nothing was visible).
int CELLpartsBuilt(int32_t dst, int32_t dx, int32_t dy, int32_t src, int32_t sx, int32_t sy, int32_t tw,
    int32_t th, int32_t parts, int32_t cols, int32_t rows);

void CELLcmdRedrawWait(ArgCursor* cursor);
void CELLcmdOvlCtrl(ArgCursor* cursor);
void CELLcmdRedrawAll(ArgCursor* cursor);
void CELLcmdForceNoDraw(ArgCursor* cursor);
void CELLcmdPartsBuilt(ArgCursor* cursor);
