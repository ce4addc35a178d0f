// Surface table operations.
#include <cstring>
#include "draw/surfcopy.h"
#include "dtest.h"

// Checks the surface table and the calls that work through it: creation and its size limits,
// names, fills, clipping, opaque copies and cell tables. A surface number has to be created before
// pixels or tables can be attached to it, and calls on an absent one return 0. Clipping cuts the
// source and destination rectangles together, so the pixels that remain keep their pairing. Cell
// tables feed CELLselectEntry, which copies an entry into a cell record.
TEST_F(DisplayWorld, CreateFreeAndKinds)
{
    EXPECT_EQ(DXGLcreateSurf(3, 10, 20, 0), 1);
    SurfRec* r = SurfTable[3];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags, SURF_KIND_DIB);
    // Four bytes per pixel: a row is 10 * 4 = 40 bytes, and 20 rows make 800.
    EXPECT_EQ(r->pitch, 40);
    EXPECT_EQ(r->byteSize, 800);
    EXPECT_EQ(r->bytesPerPixel, 4);
    EXPECT_EQ(DXGLisSurfValid(3), 1);
    // Creating on an occupied number replaces the old record, so the flags come from the latest
    // call alone.
    EXPECT_EQ(DXGLcreateSurf(3, 4, 4, int(SURF_KIND_HEAP | 0x100)), 1);
    EXPECT_EQ(SurfTable[3]->flags, SURF_KIND_HEAP | 0x100);
    EXPECT_EQ(DXGLcreateSurf(3, 4, 4, int(SURF_KIND_WANT_DDRAW)), 1);
    EXPECT_EQ(SurfTable[3]->flags, 0u);
    EXPECT_EQ(DXGLfreeSurf(3), 1);
    EXPECT_EQ(DXGLfreeSurf(3), 0);
    EXPECT_EQ(DXGLisSurfValid(3), 0);
    EXPECT_EQ(DXGLfreeSurf(-1), 0);
    EXPECT_EQ(DXGLfreeSurf(5000), 0);
    EXPECT_EQ(DXGLallocSurf(8), 1);
    // Allocating the number succeeds but does not make a valid surface; that takes DXGLcreateSurf.
    EXPECT_EQ(DXGLisSurfValid(8), 0);
}

TEST_F(DisplayWorld, AbsurdSizesAreRefusedAndLeaveTheSlotEmpty)
{
    ASSERT_EQ(DXGLcreateSurf(3, 10, 10, 0), 1);
    // A side may be at most 16384, and the total is limited too: 16384 x 16384 passes the side
    // limit but needs 2^30 bytes. 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits.
    const int bad[][2] = {{0, 10}, {10, 0}, {-5, 10}, {16385, 1}, {1, 0x7FFFFFFF},
        {65536, 65536}, {INT32_MIN, INT32_MIN}, {16384, 16384}};
    for (auto& b : bad) {
        EXPECT_EQ(DXGLcreateSurf(3, b[0], b[1], 0), 0) << b[0] << "x" << b[1];
        // The first refusal already drops the 10 x 10 surface made above, so a failed create does
        // not preserve the old picture.
        EXPECT_EQ(SurfTable[3], nullptr);
    }
    EXPECT_EQ(DXGLcreateSurf(1008, 4, 4, 0), 0);
    EXPECT_EQ(DXGLcreateSurf(-1, 4, 4, 0), 0);
    EXPECT_EQ(DXGLcreateSurfRec(16384, 16384, 0), nullptr) << "a gigabyte is no picture";
    // The widest side is fine when the total is small, here 4 MiB. This record never enters the
    // table, so the caller frees it.
    SurfRec* wide = DXGLcreateSurfRec(16384, 64, 0);
    EXPECT_NE(wide, nullptr);
    DXGLfreeSurfRec(wide);
}

TEST_F(DisplayWorld, NamesAreCutAt31)
{
    DXGLcreateSurf(2, 1, 1, 0);
    EXPECT_EQ(DXGLsetSurfName(2, "bg01.png"), 1);
    EXPECT_STREQ(SurfTable[2]->name, "bg01.png");
    const char* longName = "abcdefghijklmnopqrstuvwxyz0123456789";
    DXGLsetSurfName(2, longName);
    EXPECT_EQ(std::strlen(SurfTable[2]->name), 31u);
    EXPECT_EQ(std::strncmp(SurfTable[2]->name, longName, 31), 0);
    DXGLsetSurfName(2, "");
    EXPECT_STREQ(SurfTable[2]->name, "");
    EXPECT_EQ(DXGLsetSurfName(9, "x"), 0);
}

TEST_F(DisplayWorld, FillClipsToTheSurfaceAndMapsPages)
{
    DXGLcreateSurf(1001, 8, 8, 0);
    DXGLcreateSurf(1002, 8, 8, 0);
    // On the 8 x 8 page this is cut to columns 0 to 2 and rows 6 to 7, as right and bottom edges
    // are exclusive. Page 1004 stands for 1001 and 1005 for 1002.
    SurfRect r = {-3, 6, 3, 50};
    EXPECT_EQ(DXGLfillRect(1004, &r, 0xAABBCCDD), 1);
    EXPECT_EQ(px(1001, 0, 6), 0xAABBCCDDu);
    EXPECT_EQ(px(1001, 2, 7), 0xAABBCCDDu);
    EXPECT_EQ(px(1001, 3, 7), 0u);
    EXPECT_EQ(px(1001, 0, 5), 0u);
    EXPECT_EQ(DXGLfillRect(1005, nullptr, 7), 1);
    EXPECT_EQ(px(1002, 7, 7), 7u);
    // A reversed rectangle paints nothing yet returns 1; the result 0 below is for a surface that
    // does not exist.
    SurfRect rev = {5, 5, 2, 2};
    EXPECT_EQ(DXGLfillRect(1001, &rev, 1), 1);
    EXPECT_EQ(px(1001, 3, 3), 0u);
    EXPECT_EQ(DXGLfillRect(30, nullptr, 1), 0);
    EXPECT_EQ(DXGLmapPage(1001), 1001);
    EXPECT_EQ(DXGLmapPage(1002), 1002);
    EXPECT_EQ(DXGLmapPage(1004), 1001);
    EXPECT_EQ(DXGLmapPage(1005), 1002);
    EXPECT_EQ(DXGLmapPage(5), 5);
}

TEST_F(DisplayWorld, ClipRectsMovesBothRectangles)
{
    DXGLcreateSurf(1001, 800, 600, 0);
    // In the first case b sticks out 5 to the left and 2 above, so both rectangles lose that much:
    // a starts at 5,2 and b at 0,0. In the third, b's right edge moves from 910 to 800 and a's
    // from 10 to -100; the result is 0, but the rectangles are still changed.
    struct {
        SurfRect a, b;
        const SurfRect* clip;
        int result;
        SurfRect wantA, wantB;
    } cases[] = {
        {{0, 0, 10, 10}, {-5, -2, 5, 8}, nullptr, 1, {5, 2, 10, 10}, {0, 0, 5, 8}},
        {{100, 100, 200, 200}, {790, 590, 890, 690}, nullptr, 1, {100, 100, 110, 110},
            {790, 590, 800, 600}},
        {{0, 0, 10, 10}, {900, 0, 910, 10}, nullptr, 0, {0, 0, -100, 10}, {900, 0, 800, 10}},
        {{20, 30, 40, 50}, {0, 0, 20, 20}, nullptr, 1, {20, 30, 40, 50}, {0, 0, 20, 20}},
    };
    for (auto& k : cases) {
        SurfRect a = k.a, b = k.b;
        EXPECT_EQ(DXGLclipRects(&a, &b, k.clip), k.result);
        EXPECT_EQ(a.x1, k.wantA.x1);
        EXPECT_EQ(a.y1, k.wantA.y1);
        EXPECT_EQ(a.x2, k.wantA.x2);
        EXPECT_EQ(a.y2, k.wantA.y2);
        EXPECT_EQ(b.x1, k.wantB.x1);
        EXPECT_EQ(b.x2, k.wantB.x2);
    }
    SurfRect clip = {10, 10, 20, 20};
    SurfRect a = {0, 0, 100, 100}, b = {0, 0, 100, 100};
    EXPECT_EQ(DXGLclipRects(&a, &b, &clip), 1);
    EXPECT_EQ(a.x1, 10);
    EXPECT_EQ(a.x2, 20);
    // Far-off rectangles do not wrap around.
    SurfRect fa = {INT32_MIN, 0, INT32_MAX, 10}, fb = {INT32_MIN + 5, 0, INT32_MAX, 10};
    // The 0 comes from the rows: 0 to 10 and the clip's 10 to 20 share none. In x the left edge
    // moves by 10 - (INT32_MIN + 5) = 2147483653, too much for a signed 32-bit value, and fa.x1
    // still lands on 5.
    EXPECT_EQ(DXGLclipRects(&fa, &fb, &clip), 0);
    EXPECT_EQ(fa.x1, 5);
    EXPECT_EQ(fa.x2, 20);
}

TEST_F(DisplayWorld, CopyRectIsOpaqueClippedAndKeyed)
{
    DXGLcreateSurf(1, 4, 4, 0);
    DXGLcreateSurf(2, 6, 6, 0);
    fillPattern(1);
    px(1, 1, 1) = 0x00FFFFFF;
    px(1, 2, 1) = 0x8000FF00;  // half transparent: copied as it is
    px(1, 3, 1) = 0xFF00FF00;
    // Only the corner of dr matters, as its size is zero and the extent comes from the source.
    // From 3,3 just 3 x 3 pixels fit, so source 2,2 lands on 5,5.
    SurfRect sr = {0, 0, 4, 4}, dr = {3, 3, 3, 3};
    EXPECT_EQ(DRAWcopyRect(1, &sr, 2, &dr, 0xFFFFFF), 1);
    EXPECT_EQ(px(2, 3, 3), 0xFF000000u);
    // Key 0xFFFFFF leaves keying off: this pixel equals it and is copied all the same.
    EXPECT_EQ(px(2, 4, 4), 0x00FFFFFFu);
    EXPECT_EQ(px(2, 5, 4), 0x8000FF00u);
    EXPECT_EQ(px(2, 5, 5), 0xFF000202u);
    EXPECT_EQ(curDrawCell, &DrawCopyCell);
    fillSurf(2, 0x11111111);
    dr = {0, 0, 0, 0};
    EXPECT_EQ(DRAWcopyRect(1, &sr, 2, &dr, 0xFF00FF00), 1);
    // With a real key the matching source pixel is skipped and the fill shows through.
    EXPECT_EQ(px(2, 3, 1), 0x11111111u);
    EXPECT_EQ(px(2, 2, 1), 0x8000FF00u);
    // Wholly outside either surface: nothing, result 0.
    SurfRect out = {10, 10, 20, 20};
    EXPECT_EQ(DRAWcopyRect(1, &out, 2, &dr, 0xFFFFFF), 0);
    // Column 6 is the first one past the 6-pixel surface, so nothing overlaps.
    SurfRect far = {6, 0, 0, 0};
    EXPECT_EQ(DRAWcopyRect(1, &sr, 2, &far, 0xFFFFFF), 0);
    SurfRect neg = {-10, -10, 0, 0};
    EXPECT_EQ(DRAWcopyRect(1, &sr, 2, &neg, 0xFFFFFF), 0);
    EXPECT_EQ(DRAWcopyRect(1, &sr, 77, &dr, 0xFFFFFF), 0);
}

TEST_F(DisplayWorld, CellTablesAndSelectingAnEntry)
{
    DXGLcreateSurf(4, 64, 64, 0);
    // The all-zero entry ends the table, which is why the count below is 2.
    SurfCellRec sheet[] = {{0, 0, 16, 16, 8, 8}, {16, 0, 16, 16, 1, 2}, {0, 0, 0, 0, 0, 0}};
    // A last argument of 1 makes an owned copy; 0 keeps the caller's pointer.
    EXPECT_EQ(DXGLsetCellTable(4, sheet, 1), 1);
    EXPECT_NE(SurfTable[4]->cellTable, sheet);
    EXPECT_EQ(SurfTable[4]->cellCount, 2);
    EXPECT_TRUE(SurfTable[4]->cellTableFlags & SURF_CELLS_OWNED);
    sheet[1].x = 99;  // the copy is the record's own
    CellRec* c = CELLalloc(3);
    c->srcSurf = 4;
    // Surface -1 selects from the cell's own srcSurf, here 4.
    EXPECT_EQ(CELLselectEntry(3, 1, -1), 1);
    EXPECT_EQ(c->srcX, 16);
    EXPECT_EQ(c->originY, 2);
    EXPECT_EQ(c->changed, 0) << "a hidden cell is not marked";
    c->shown = 1;
    EXPECT_EQ(CELLselectEntry(3, 1, 4), 1);
    EXPECT_EQ(c->changed, 0) << "same values: no change";
    EXPECT_EQ(CELLselectEntry(3, 0, 4), 1);
    EXPECT_EQ(c->changed, 1);
    EXPECT_EQ(c->srcW, 16);
    // Entries and cells out of range change nothing.
    c->changed = 0;
    // Index 2 is the end marker, so it cannot be selected.
    EXPECT_EQ(CELLselectEntry(3, 2, 4), 0);
    EXPECT_EQ(CELLselectEntry(3, -1, 4), 0);
    EXPECT_EQ(CELLselectEntry(3, 1 << 30, 4), 0);
    EXPECT_EQ(CELLselectEntry(3, 0, 5), 0);
    EXPECT_EQ(CELLselectEntry(99, 0, 4), 0);
    EXPECT_EQ(CELLselectEntry(5000, 0, 4), 0);
    EXPECT_EQ(c->changed, 0);
    // Pointing at the caller's table, then freeing it.
    EXPECT_EQ(DXGLsetCellTable(4, sheet, 0), 1);
    EXPECT_EQ(SurfTable[4]->cellTable, sheet);
    EXPECT_FALSE(SurfTable[4]->cellTableFlags & SURF_CELLS_OWNED);
    // The table is borrowed here and sheet lives on the stack, so freeing may only drop the
    // pointer.
    EXPECT_EQ(DXGLfreeCellTable(4), 1);
    EXPECT_EQ(SurfTable[4]->cellTable, nullptr);
    EXPECT_EQ(DXGLsetCellTable(4, nullptr, 1), 0);
    EXPECT_EQ(DXGLsetCellTable(6, sheet, 1), 0);
    EXPECT_EQ(DXGLfreeCellTable(6), 0);
}
