// Draw list and presentation passes of the drawn frame: which cells are drawn,
// in what order, the overlay and capture passes, the software cursor and the
// wait icon, and the dirty rectangles the present covers.
#pragma once
#include <cstdint>
#include "base/cursor.h"
#include "base/display.h"

enum : int { DIRTY_RECTS_MAX = 16 };

extern int dirtyCount;
extern SurfRect dirtyRects[DIRTY_RECTS_MAX];

extern int32_t drawList[1500];
extern int32_t drawCount;
extern int32_t overlayCount;
extern uint32_t changedGroups;

// The normal pass redraws only what changed when it can tell the result is
// the same (1, the default); 0 always draws every listed cell whole, in order.
extern int partialRedraw;
// After a normal pass: the number of page rectangles it was cut to, or -1
// when it drew every listed cell whole.
enum : int { PASS_RECTS_MAX = 12 };
extern int passRectCount;
extern SurfRect passRects[PASS_RECTS_MAX];
// A pass that may be cut draws its rectangles in bands of rows of about
// this many page bytes (the tests make bands of a row or two).
enum : int { PASS_BAND_BYTES = 65536 };
extern int passBandBytes;

// Tells the draw list that the page its last normal pass drew was presented
// right after it (the frame step's present).
void SYSpassPresented();

void SYSlistDrawCells();
void SYSsortDrawCells();
int SYSdrawNormalCells();
void SYSdrawCellsOfKinds(uint32_t kindMask);
int SYSdrawOverlayCells(uint32_t flags);
int SYSdrawSoftCursor(uint32_t flags);
void SYSclearCellChanged();
// Presents the display page: the rectangle, or all of it when null.
int SYSpresent(const SurfRect* rect);
// Appends a rectangle while fewer than 16 are recorded.
void SYSaddDirtyRect(const SurfRect& r);

// Software cursor and wait icon: what each kind's last draw covered.
struct CursorSaveRec {
    int32_t saveSurf;  // 999 while a background is held, else 0
    int32_t sheetSurf;
    SurfRect frame;
    SurfRect saveRect;
    int32_t screenSurf;
    SurfRect screen;
};
// What the cursor pass reads of the rest of the system in one frame.
struct SoftCursorView {
    const CursorFrameRec* anim;  // 8 kinds x 16 frames
    const int32_t* kinds;  // entry 0 the mouse cursor, 1 + s the wait icon in state s
    int32_t systemCursor;  // a system cursor shows the mouse
    int32_t mouseShown;
    int32_t mouseX, mouseY;
    int32_t waitIcon;  // a text box waits for the page advance
    int32_t waitState, waitX, waitY;
    int32_t waitHidden;
    int32_t steps;  // logic frames of this step
};
extern int32_t cursorCounter[8];
extern int32_t cursorFrame[8];
extern CursorSaveRec CursorSaves[8];
extern int32_t cursorDrawn;
// The cursor pass over an explicit view; SYSdrawSoftCursor gathers the view.
int SYSdrawSoftCursorView(uint32_t flags, const SoftCursorView& view);
// Puts the page under the cursors of the last pass back at once, before
// their save buffer is replaced; the next pass presents those areas.
void SYSputBackSoftCursor();
// Advances the animation of kind k by steps frames; the frame index stays in
// 0..15 and a duration of 0 or less holds the frame.
void SYSadvanceCursor(const CursorFrameRec* anim, int k, int steps);

// Empties the draw list, the dirty rectangles and the cursor saves.
void SYSresetDrawList();
