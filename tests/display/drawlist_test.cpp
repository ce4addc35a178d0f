// Draw list, sort, overlay passes, dirty rectangles and the software cursor.
#include <algorithm>
#include <random>
#include <vector>
#include "dtest.h"

namespace {
// Runs the display on top of a cleared world. In these tests drawing lands on surface 1001, the
// page, and a present copies from it to surface 1000, so a pixel that differs between the two was
// drawn but not presented.
struct Passes : DisplayWorld {
    void SetUp() override
    {
        // The tables are cleared before the display is set up, because resetWorld frees the whole
        // range of surface numbers and would take away what the display creates. TearDown runs the
        // other way round.
        DisplayWorld::SetUp();
        ASSERT_EQ(DXGLinitDisplay(nullptr, 800, 600, 32, 0x300), 1);
    }
    void TearDown() override
    {
        DXGLshutdownDisplay();
        DisplayWorld::TearDown();
    }
    // One drawn frame as the frame step runs it; returns what was presented:
    // 2 the whole page, 1 the dirty box, 0 nothing.
    int frame()
    {
        SYSlistDrawCells();
        SYSsortDrawCells();
        int full = SYSdrawNormalCells();
        // Emptied between the two passes, so the list that reaches DXGLpresent holds just the
        // boxes added by the overlay pass.
        dirtyCount = 0;
        // Bit 31 tells the overlay pass that the normal pass has just redrawn the page.
        int drawn = SYSdrawOverlayCells(full ? 0x80000000u : 0u);
        SYSclearCellChanged();
        int result = 0;
        if (full) {
            DXGLpresent(0, nullptr, 1);
            result = 2;
        } else if (drawn) {
            if (dirtyCount > 0)
                DXGLpresent(0, dirtyRects, dirtyCount);
            else
                DXGLpresent(0, nullptr, 1);
            result = 1;
        }
        // drawAll lasts for one frame; left set, it would list unchanged cells again next time.
        drawAll = 0;
        return result;
    }
    CellRec* sprite(int n, int surf, int x, int y, int w, int h)
    {
        CellRec* c = CELLalloc(n);
        c->srcSurf = surf;
        c->x = x;
        c->y = y;
        c->srcW = w;
        c->srcH = h;
        c->shown = 1;
        c->changed = 1;
        return c;
    }
};
}  // namespace

TEST_F(DisplayWorld, SortByPriorityTiesByNumber)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 20; round++) {
        resetWorld();
        int n = 1 + int(rng() % 300);
        std::vector<int> cells;
        for (int i = 0; i < n; i++) {
            int num = int(rng() % 1500);
            // A number drawn twice is skipped, so the list holds distinct cells and may be shorter
            // than n.
            if (CellTable[num])
                continue;
            CellRec* c = CELLalloc(num);
            c->priority = int(rng() % 7) - 3;  // many equal and negative priorities
            c->z = int(rng());  // plays no part
            cells.push_back(num);
        }
        std::shuffle(cells.begin(), cells.end(), rng);
        drawCount = int(cells.size());
        std::copy(cells.begin(), cells.end(), drawList);
        SYSsortDrawCells();
        // Lower priority comes first, then the lower cell number. As the numbers are distinct, no
        // two entries compare equal, so std::sort has one possible result although it is not
        // stable.
        std::sort(cells.begin(), cells.end(), [](int a, int b) {
            int pa = CellTable[a]->priority, pb = CellTable[b]->priority;
            return pa != pb ? pa < pb : a < b;
        });
        for (int i = 0; i < drawCount; i++)
            ASSERT_EQ(drawList[i], cells[i]) << "round " << round << " index " << i;
    }
}

// Cell 10 is changed in group 0x1, so 11, whose redrawMask has that bit, is listed with it and 12
// is not. Cells 13 and 14 are listed for their kind without a change, and 15 stays out for its
// kind although changed.
TEST_F(DisplayWorld, ListingByChangeGroupsAndKinds)
{
    CellRec* a = CELLalloc(10);
    a->changed = 1;
    a->groupMask = 0x1;
    CELLalloc(11)->redrawMask = 0x1;  // depends on a's group
    CELLalloc(12)->redrawMask = 0x2;
    CELLalloc(13)->kind = CellKindOverlay;
    CELLalloc(14)->kind = CellKindCapture;
    CellRec* odd = CELLalloc(15);
    odd->kind = 1;
    odd->changed = 1;
    for (auto* c : {CellTable[11], CellTable[12], CellTable[13], CellTable[14]})
        c->groupMask = 0x100;
    SYSlistDrawCells();
    EXPECT_EQ(changedGroups, 0x1u);
    std::vector<int> got(drawList, drawList + drawCount);
    EXPECT_EQ(got, (std::vector<int>{10, 11, 13, 14}));
    EXPECT_EQ(overlayCount, 2);

    overlaysOff = 1;
    // With overlays off, 13 counts as a normal cell: its change adds group 0x2, which pulls in 12,
    // and 0x1 | 0x2 gives 0x3. The capture cell 14 drops out.
    CellTable[13]->changed = 1;
    CellTable[13]->groupMask = 0x2;
    SYSlistDrawCells();
    got.assign(drawList, drawList + drawCount);
    EXPECT_EQ(got, (std::vector<int>{10, 11, 12, 13}));
    EXPECT_EQ(overlayCount, 0);
    EXPECT_EQ(changedGroups, 0x3u);

    overlaysOff = 0;
    drawAll = 1;
    SYSlistDrawCells();
    EXPECT_EQ(drawCount, 5);
    drawSuspend = 1;
    SYSlistDrawCells();
    EXPECT_EQ(drawCount, 0);
}

TEST_F(Passes, MovingAnOverlayPresentsOnlyItsBox)
{
    ASSERT_EQ(DXGLcreateSurf(10, 800, 600, 0), 1);  // background
    ASSERT_EQ(DXGLcreateSurf(11, 40, 30, 0), 1);  // overlay picture
    ASSERT_EQ(DXGLcreateSurf(12, 40, 30, 0), 1);  // what the capture keeps
    fillPattern(10);
    fillSurf(11, 0xFFFF0000);
    CellRec* bg = sprite(0, 10, 0, 0, 800, 600);
    CellRec* ov = sprite(1, 11, 100, 100, 40, 30);
    ov->kind = CellKindOverlay;
    ov->priority = 5;
    CellRec* cap = sprite(2, 12, 0, 0, 40, 30);
    cap->kind = CellKindCapture;
    // captureSrc holds a cell number: cell 1, the overlay whose background is kept in surface 12.
    // The capture cell is neither shown nor changed, yet takes part because of its kind.
    cap->captureSrc = 1;
    cap->shown = 0;
    cap->changed = 0;
    drawAll = 1;
    EXPECT_EQ(frame(), 2);
    EXPECT_EQ(px(1001, 100, 100), 0xFFFF0000u);
    // Capture pixel (5, 5) belongs to page pixel (105, 105), where the pattern is y << 8 | x.
    // Finding it here proves that the page was saved before the overlay was drawn over it.
    EXPECT_EQ(px(12, 5, 5), 0xFF000000u | 105u << 8 | 105u) << "capture holds the screen under it";
    EXPECT_EQ(px(1000, 120, 110), 0xFFFF0000u);
    EXPECT_EQ(bg->changed, 0);

    // Move the overlay right by 30.
    ov->x = 130;
    ov->changed = 1;
    // Change a page pixel outside the box: the present must not carry it.
    px(1001, 700, 500) = 0xFF123456;
    int count0 = displayPresentCount;
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(displayPresentCount, count0 + 1);
    EXPECT_EQ(drawCount, 2) << "no normal cell is listed";
    ASSERT_EQ(dirtyCount, 2);
    // The old box spans x 100 to 140 and the new one 130 to 170. As they overlap, the probes below
    // use x 105, in the old box alone, and x 160, in the new one alone.
    EXPECT_EQ(dirtyRects[0].x1, 100);
    EXPECT_EQ(dirtyRects[1].x1, 130);
    // The old area shows the background again, the new one the overlay.
    EXPECT_EQ(px(1001, 105, 105), 0xFF000000u | 105u << 8 | 105u);
    EXPECT_EQ(px(1001, 160, 110), 0xFFFF0000u);
    EXPECT_EQ(px(1000, 105, 105), 0xFF000000u | 105u << 8 | 105u);
    EXPECT_EQ(px(1000, 160, 110), 0xFFFF0000u);
    EXPECT_NE(px(1000, 700, 500), 0xFF123456u);
    // The capture cell keeps its changed flag for one more restore; after
    // that, with nothing changed, nothing is presented.
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(cap->changed, 0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(displayPresentCount, count0 + 2);
}

TEST_F(Passes, OverlaysOffDrawsOverlaysAsNormalCellsAndSkipsCaptures)
{
    ASSERT_EQ(DXGLcreateSurf(11, 4, 4, 0), 1);
    fillSurf(11, 0xFF00FF00);
    CellRec* ov = sprite(1, 11, 10, 10, 4, 4);
    ov->kind = CellKindOverlay;
    CellRec* cap = sprite(2, 11, 50, 50, 4, 4);
    cap->kind = CellKindCapture;
    cap->captureSrc = 1;
    overlaysOff = 1;
    EXPECT_EQ(frame(), 2);
    EXPECT_EQ(px(1001, 11, 11), 0xFF00FF00u);
    EXPECT_EQ(px(1001, 51, 51), 0u);
    EXPECT_EQ(SYSdrawOverlayCells(1), 0);
}

TEST_F(Passes, SuspendedDrawingPresentsNothing)
{
    ASSERT_EQ(DXGLcreateSurf(11, 4, 4, 0), 1);
    sprite(1, 11, 10, 10, 4, 4);
    drawSuspend = 1;
    int count0 = displayPresentCount;
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(DXGLpresent(0, nullptr, 1), 0);
    EXPECT_EQ(displayPresentCount, count0);
    // The flag survives SYSclearCellChanged while drawing is suspended, so the change is not lost
    // before it could be drawn.
    EXPECT_EQ(CellTable[1]->changed, 1);
}

TEST_F(Passes, SeventeenthDirtyRectangleIsDropped)
{
    // Boxes are 5 wide and start every 10 pixels. The last, from x 160, is 505 high, so a pixel at
    // y 100 would show if it had been kept or merged into another box.
    for (int i = 0; i < 17; i++)
        SYSaddDirtyRect(SurfRect{10 * i, 0, 10 * i + 5, 5 + (i == 16 ? 500 : 0)});
    EXPECT_EQ(dirtyCount, 16);
    EXPECT_EQ(dirtyRects[15].x1, 150);
    // The present covers the first sixteen only.
    fillSurf(1001, 0xFFFFFFFF);
    DXGLpresent(0, dirtyRects, dirtyCount);
    EXPECT_EQ(px(1000, 150, 2), 0xFFFFFFFFu);
    EXPECT_EQ(px(1000, 162, 2), 0u);
    EXPECT_EQ(px(1000, 160, 100), 0u);
}

TEST(SoftCursor, FrameAdvanceRules)
{
    // Kind k has sixteen records from 16 * k on. The first number is the duration in steps, the
    // second a jump: the next frame is (frame + jump + 1) & 15, so -1 stays, 0 goes on by one, and
    // -2 from frame 1 returns to 0.
    static CursorFrameRec anim[8 * 16] = {};
    anim[0] = {3, -1, 0, 0, 4, 4, 0, 0};  // kind 0: holds forever
    anim[16] = {2, 0, 0, 0, 4, 4, 0, 0};  // kind 1: two frames, two logic frames each
    anim[17] = {2, -2, 0, 0, 4, 4, 0, 0};
    anim[32] = {0, 0, 0, 0, 4, 4, 0, 0};  // kind 2: duration 0 holds
    anim[48] = {1, 40, 0, 0, 4, 4, 0, 0};  // kind 3: skips beyond the table
    anim[48 + 9] = {-4, 0, 0, 0, 4, 4, 0, 0};
    for (int k = 0; k < 8; k++)
        cursorCounter[k] = cursorFrame[k] = 0;
    std::vector<int> seq0, seq1;
    for (int i = 0; i < 8; i++) {
        SYSadvanceCursor(anim, 0, 1);
        SYSadvanceCursor(anim, 1, 1);
        seq0.push_back(cursorFrame[0]);
        seq1.push_back(cursorFrame[1]);
    }
    EXPECT_EQ(seq0, std::vector<int>(8, 0));
    EXPECT_EQ(seq1, (std::vector<int>{0, 1, 1, 0, 0, 1, 1, 0}));
    SYSadvanceCursor(anim, 2, 1000);
    EXPECT_EQ(cursorFrame[2], 0);
    SYSadvanceCursor(anim, 3, 1);
    // 0 + 40 + 1 is 41, and 41 & 15 is 9, the record given a negative duration above.
    EXPECT_EQ(cursorFrame[3], (0 + 40 + 1) & 15);
    SYSadvanceCursor(anim, 3, 100);
    EXPECT_EQ(cursorFrame[3], 9) << "the frame with a negative duration holds";
    // A frame index damaged from outside comes back into the table.
    cursorFrame[4] = -77;
    SYSadvanceCursor(anim, 4, 1);
    EXPECT_GE(cursorFrame[4], 0);
    EXPECT_LT(cursorFrame[4], 16);
    SYSadvanceCursor(anim, 9, 1);
    SYSadvanceCursor(anim, -1, 1);
}

TEST_F(Passes, SoftCursorSavesDrawsAndRestores)
{
    ASSERT_EQ(DXGLcreateSurf(998, 32, 32, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(999, 32, 32, 0), 1);
    fillSurf(998, 0xFF0000FF);
    px(998, 1, 1) = 0xFF00FF00;  // transparent green
    fillPattern(1001);
    static CursorFrameRec anim[8 * 16] = {};
    // A 4 x 4 picture taken from (0, 0) with its hot spot at (1, 1), so a mouse at (50, 60) covers
    // (49, 59) to (52, 62).
    anim[2 * 16] = {5, 0, 0, 0, 4, 4, 1, 1};
    anim[3 * 16] = {5, 0, 8, 8, 2, 2, 0, 0};
    // Entry 0 serves the mouse and entry waitState + 1 the wait icon.
    int32_t kinds[8] = {2, 0, 0, 3, 0, 0, 0, 0};
    SoftCursorView v = {};
    v.anim = anim;
    v.kinds = kinds;
    v.mouseShown = 1;
    v.mouseX = 50;
    v.mouseY = 60;
    v.steps = 1;
    dirtyCount = 0;
    EXPECT_EQ(SYSdrawSoftCursorView(0, v), 1);
    EXPECT_EQ(px(1001, 49, 59), 0xFF0000FFu);
    EXPECT_EQ(px(1001, 50, 60), 0xFF000000u | 60u << 8 | 50u) << "green is see-through";
    EXPECT_EQ(px(1001, 52, 62), 0xFF0000FFu);
    EXPECT_EQ(px(999, 0, 0), 0xFF000000u | 59u << 8 | 49u) << "background saved at the frame";
    ASSERT_EQ(dirtyCount, 1);
    EXPECT_EQ(dirtyRects[0].x1, 49);
    EXPECT_EQ(dirtyRects[0].y2, 63);
    EXPECT_EQ(cursorDrawn, 1);

    // Next frame, page not redrawn: the old place is put back first. The
    // wait icon comes first, then the mouse.
    v.mouseX = 200;
    v.waitIcon = 1;
    v.waitState = 2;  // kind = kinds[3]
    v.waitX = 300;
    v.waitY = 300;
    dirtyCount = 0;
    EXPECT_EQ(SYSdrawSoftCursorView(0, v), 1);
    EXPECT_EQ(px(1001, 49, 59), 0xFF000000u | 59u << 8 | 49u);
    ASSERT_EQ(dirtyCount, 3);
    EXPECT_EQ(dirtyRects[0].x1, 49);
    EXPECT_EQ(dirtyRects[1].x1, 300);
    EXPECT_EQ(dirtyRects[2].x1, 199);
    EXPECT_EQ(px(1001, 300, 300), 0xFF0000FFu);

    // With the page redrawn nothing is restored.
    fillSurf(1001, 0);
    v.waitIcon = 0;
    v.mouseShown = 0;
    dirtyCount = 0;
    EXPECT_EQ(SYSdrawSoftCursorView(0x80000000u, v), 0);
    EXPECT_EQ(dirtyCount, 0);
    EXPECT_EQ(px(1001, 199, 59), 0u);
    EXPECT_EQ(drawAll, 1) << "a cursor that goes away redraws the page";
    EXPECT_EQ(cursorDrawn, 0);

    // A kind number or wait state out of range draws nothing.
    drawAll = 0;
    // 12 is beyond the eight kinds, and wait state 7 would need kinds[8], one past the array.
    kinds[0] = 12;
    v.mouseShown = 1;
    v.waitIcon = 1;
    v.waitState = 7;
    EXPECT_EQ(SYSdrawSoftCursorView(0, v), 0);
    // Without both cursor surfaces nothing is drawn either.
    kinds[0] = 2;
    DXGLfreeSurf(999);
    EXPECT_EQ(SYSdrawSoftCursorView(0, v), 0);
}
