// Surface commands run from compiled scripts.
#include "scene/surfcmd.h"
#include "scene_fixture.h"

namespace {
using SurfCmd = SceneTest;
}  // namespace

// Checks that the script commands work on script surfaces and leave the display's 1000 and 1001
// alone. Those two are made directly with DXGLcreateSurf, since SMake refuses their numbers.
TEST_F(SurfCmd, MakeSizeAndEraseKeepToScriptSurfaces)
{
    ASSERT_EQ(DXGLcreateSurf(SURF_PRIMARY, 4, 4, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 4, 4, 0), 1);
    SurfRec* primary = DXGLgetSurf(SURF_PRIMARY);
    SurfRec* page = DXGLgetSurf(SURF_PAGE0);
    // No statement here waits, so one frame carries the script to the idle loop that run appends,
    // and the registers can be read straight afterwards. The fourth SMake argument picks the
    // storage: 1 gives a DIB surface, the lowest 32-bit integer a heap one.
    run("SMake 5, 640, 480\n"
        "SMake 6, 8, 8, 1\n"
        "SMake 7, 8, 8, -2147483648\n"
        "SMake 1000, 16, 16\n"
        "SMake 1001, 16, 16\n"
        "SSize 5, 100, 101\n"
        "SSize 42, 102, 103\n"
        "SSize 5, -1, 104\n"
        "LoadPic 1000, \"x.bmp\"\n"
        "SErase 1001\n");
    EXPECT_EQ(RegisterFile[100], 640);
    EXPECT_EQ(RegisterFile[101], 480);
    // Surface 42 was not made, so SSize leaves 0 in both of its registers.
    EXPECT_EQ(RegisterFile[102], 0);
    EXPECT_EQ(RegisterFile[103], 0);
    // The width's register was -1, which is no register. It is passed over by itself, and the
    // height still reaches 104.
    EXPECT_EQ(RegisterFile[104], 480);
    EXPECT_EQ(DXGLgetSurf(6)->flags & SURF_KIND_DIB, SURF_KIND_DIB);
    EXPECT_EQ(DXGLgetSurf(6)->flags & 0x800, 0x800u);
    EXPECT_EQ(DXGLgetSurf(7)->flags & SURF_KIND_HEAP, SURF_KIND_HEAP);
    EXPECT_EQ(DXGLgetSurf(SURF_PRIMARY), primary) << "the primary surface is never replaced";
    EXPECT_EQ(DXGLgetSurf(SURF_PAGE0), page);
    // A record refilled in place would keep its pointer, so the size is compared too: SMake 1000
    // asked for a width of 16.
    EXPECT_EQ(DXGLgetSurf(SURF_PRIMARY)->width, 4);
}

// 1006 and 1007 are the scripts' own, like 0-999, though erase-all and
// SInit pass them by; the display's 1000-1005 stay out of reach.
TEST_F(SurfCmd, Surfaces1006And1007AreScriptSurfacesThatEraseAllKeeps)
{
    for (int s : {SURF_PRIMARY, SURF_PAGE0, SURF_PAGE1, SURF_BRIDGE})
        ASSERT_EQ(DXGLcreateSurf(s, 4, 4, 0), 1);
    SurfRec* display[4] = {DXGLgetSurf(SURF_PRIMARY), DXGLgetSurf(SURF_PAGE0), DXGLgetSurf(SURF_PAGE1),
        DXGLgetSurf(SURF_BRIDGE)};
    put("Graph/a.bmp", solidBmp(3, 2, 0xFF0000AA));
    // SFillR 1006 starts at x = 1, so pixel (0, 0) stays 0 and only (1, 0) takes the colour. SCopy
    // names the destination first: the 2 x 1 source overwrites two pixels of 1007 and leaves the
    // green from x = 2 on. Surface 5 shows that SInit and SErase did free something.
    run("SMake 1006, 2, 1\n"
        "SMake 1007, 8, 6, 1\n"
        "SChk 100, 1006\n"
        "SSize 1006, 101, 102\n"
        "SSize 1007, 103, 104\n"
        "SFillR 1006, 1, 0, -1, -1, 0xFF123456\n"
        "SFillR 1007, 0, 0, -1, -1, 0xFF00FF00\n"
        "SCopy 1007, 1006\n"
        "SMake 5, 8, 6\n"
        "SInit\n"
        "SErase\n"
        "SChk 105, 1006\n"
        "SChk 106, 1007\n"
        "SChk 107, 5\n");
    EXPECT_EQ(RegisterFile[100], 1);
    EXPECT_EQ(RegisterFile[101], 2);
    EXPECT_EQ(RegisterFile[102], 1);
    EXPECT_EQ(RegisterFile[103], 8);
    EXPECT_EQ(RegisterFile[104], 6);
    EXPECT_EQ(RegisterFile[105], 1) << "SInit and erase-all leave 1006";
    EXPECT_EQ(RegisterFile[106], 1) << "SInit and erase-all leave 1007";
    EXPECT_EQ(RegisterFile[107], 0);
    EXPECT_EQ(pixelOf(1006, 0, 0), 0u);
    EXPECT_EQ(pixelOf(1006, 1, 0), 0xFF123456u);
    EXPECT_EQ(pixelOf(1007, 1, 0), 0xFF123456u) << "copied from 1006";
    EXPECT_EQ(pixelOf(1007, 2, 0), 0xFF00FF00u);
    // A new run replaces only the main task's script; surfaces and registers carry over from the
    // last one. SErase with a number frees 1006, although SErase without one passed it by.
    run("LoadPic 1007, \"a.bmp\"\n"
        "SSize 1007, 108, 109\n"
        "SErase 1006\n"
        "SChk 110, 1006\n");
    EXPECT_EQ(RegisterFile[108], 3) << "a picture loads into 1007";
    EXPECT_EQ(RegisterFile[109], 2);
    EXPECT_EQ(pixelOf(1007, 0, 0), 0xFF0000AAu);
    EXPECT_EQ(RegisterFile[110], 0);
    EXPECT_EQ(DXGLgetSurf(1006), nullptr);
    // The display's own numbers: neither made, loaded nor erased.
    for (int s = SURF_PRIMARY; s <= SURF_PAGE_NAME1; s++) {
        SCOPED_TRACE(s);
        const std::string n = std::to_string(s);
        // The picture exists and has just loaded into 1007, so a refused LoadPic here is due to
        // the surface number and not to a missing file.
        run("SMake " + n + ", 16, 16\nLoadPic " + n + ", \"a.bmp\"\nSErase " + n + "\n");
    }
    EXPECT_EQ(DXGLgetSurf(SURF_PRIMARY), display[0]);
    EXPECT_EQ(DXGLgetSurf(SURF_PAGE0), display[1]);
    EXPECT_EQ(DXGLgetSurf(SURF_PAGE1), display[2]);
    EXPECT_EQ(DXGLgetSurf(SURF_BRIDGE), display[3]);
    // The two page-name surfaces did not exist before the loop, so for them the check is that none
    // is left behind.
    EXPECT_EQ(DXGLgetSurf(SURF_PAGE_NAME0), nullptr);
    EXPECT_EQ(DXGLgetSurf(SURF_PAGE_NAME1), nullptr);
    EXPECT_EQ(DXGLgetSurf(SURF_PRIMARY)->width, 4);
}

// SInit frees surfaces up to 993 and keeps 994 to 999, while SErase without an argument frees
// those as well. The numbers chosen lie on both sides of the 993/994 border and at the ends of the
// range.
TEST_F(SurfCmd, InitKeeps994To999AndEraseAllFreesThem)
{
    for (int s : {0, 500, 993, 994, 997, 998, 999})
        DXGLcreateSurf(s, 2, 2, 0);
    // The name is given to a surface that SInit keeps, to show that names and surfaces are cleared
    // by different rules.
    std::strcpy(SurfNameTable[994], "keep");
    run("SInit\n");
    for (int s : {0, 500, 993})
        EXPECT_EQ(DXGLgetSurf(s), nullptr) << s;
    for (int s : {994, 997, 998, 999})
        EXPECT_NE(DXGLgetSurf(s), nullptr) << s;
    EXPECT_STREQ(SurfNameTable[994], "") << "the whole name table is cleared";
    run("SErase\n");
    for (int s : {994, 997, 998, 999})
        EXPECT_EQ(DXGLgetSurf(s), nullptr) << s;
}

TEST_F(SurfCmd, FillToTheEdgesAndCopiesCutToBothSurfaces)
{
    // A width or height of -1 fills to the surface's edge: from (10, 20) on a 40 x 30 surface that
    // covers x 10 to 39 and y 20 to 29. The two copies then go from small to large and from large
    // to small, so each side in turn sets the limit.
    run("SMake 1, 40, 30\n"
        "SFillR 1, 10, 20, -1, -1, 0xFF00FF00\n"
        "SMake 2, 640, 480\n"
        "SMake 3, 800, 600\n"
        "SFillR 2, 0, 0, -1, -1, 0x11111111\n"
        "SFillR 3, 0, 0, -1, -1, 0x22222222\n"
        "SCopy 3, 2\n"
        "SMake 4, 640, 480\n"
        "SCopy 4, 3\n");
    EXPECT_EQ(pixelOf(1, 9, 29), 0u);
    EXPECT_EQ(pixelOf(1, 10, 20), 0xFF00FF00u);
    EXPECT_EQ(pixelOf(1, 39, 29), 0xFF00FF00u);
    EXPECT_EQ(pixelOf(1, 39, 19), 0u);
    EXPECT_EQ(pixelOf(3, 639, 479), 0x11111111u);
    // The copied area is 640 x 480, so x = 640 and y = 480 are the first column and row that keep
    // the old colour of surface 3.
    EXPECT_EQ(pixelOf(3, 640, 479), 0x22222222u);
    EXPECT_EQ(pixelOf(3, 639, 480), 0x22222222u);
    EXPECT_EQ(pixelOf(4, 639, 479), 0x11111111u);
}

TEST_F(SurfCmd, CopyRectAndByteLanes)
{
    ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 800, 600, 0), 1);
    // SCopyR takes the destination and its position, then the source, its position and the size.
    // SCopyRL has a byte number after each surface as well. The 10 x 10 size is larger than both
    // surfaces; from (1, 1) on a 4 x 4 destination only 3 x 3 pixels are left to write.
    run("SMake 1, 8, 8\n"
        "SMake 2, 8, 8\n"
        "SFillR 1, 0, 0, -1, -1, 0x44332211\n"
        "SCopyR 2, 6, 6, 1, 0, 0, 4, 4\n"
        "SMake 3, 4, 4\n"
        "SFillR 3, 0, 0, -1, -1, 0xAABBCCDD\n"
        "SCopyRL 3, 3, 1, 1, 1, 0, 0, 0, 10, 10\n"
        "SCopyRL 3, 4, 0, 0, 1, 0, 0, 0, 1, 1\n");
    // Cut at the destination's edge.
    EXPECT_EQ(pixelOf(2, 7, 7), 0x44332211u);
    // The 4 x 4 block placed at (6, 6) would reach (9, 9); on an 8 x 8 surface only the pixels 6
    // and 7 each way are written.
    EXPECT_EQ(pixelOf(2, 5, 5), 0u);
    // Byte 0 of the source into byte 3 of the destination, from (1, 1) on.
    EXPECT_EQ(pixelOf(3, 0, 0), 0xAABBCCDDu) << "byte 4 is no lane: nothing";
    // Byte 0 of 0x44332211 is 0x11. It replaces the top byte 0xAA of 0xAABBCCDD, and the other
    // three bytes stay.
    EXPECT_EQ(pixelOf(3, 1, 1), 0x11BBCCDDu);
    EXPECT_EQ(pixelOf(3, 3, 3), 0x11BBCCDDu);
    EXPECT_EQ(pixelOf(3, 0, 3), 0xAABBCCDDu);
}

TEST_F(SurfCmd, CopyRectLaneFromOffTheSourceMovesTheDestination)
{
    ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 800, 600, 0), 1);
    DXGLcreateSurf(1, 4, 4, 0);
    DXGLcreateSurf(2, 4, 4, 0);
    DXGLfillRect(1, nullptr, 0x000000EE);
    // The source rectangle starts at (-2, -2), so its first two columns and rows hold nothing.
    // Source pixel (0, 0) still lands at its offset in the rectangle, destination (2, 2), and not
    // at (0, 0). The byte 0xEE goes from lane 0 to lane 2, giving 0x00EE0000.
    run("SCopyRL 2, 2, 0, 0, 1, 0, -2, -2, 4, 4\n");
    EXPECT_EQ(pixelOf(2, 1, 1), 0u);
    EXPECT_EQ(pixelOf(2, 2, 2), 0x00EE0000u);
    EXPECT_EQ(pixelOf(2, 3, 3), 0x00EE0000u);
}

TEST_F(SurfCmd, QueuedLoadsAndTheirChecks)
{
    put("Graph/a.bmp", solidBmp(4, 4, 0xFF0000AA));
    // LoadPic with 0x10000 queues the picture instead of loading it at once. SAsyncCtrl 1 sets how
    // many queued requests may load, and SAsyncCtrl 2 writes to a register whether a surface's
    // queued load is done. With 0 permits set before the LoadPic, the request has to stay in the
    // queue.
    run("SMake 1, 4, 4\n"
        "SAsyncCtrl 2, 100, 1\n"
        "SChk 101, 1\n"
        "SAsyncCtrl 1, 0\n"
        "LoadPic 2, \"a.bmp\", 0x10000\n"
        "SChk 102, 2\n"
        "SAsyncCtrl 2, 103, 2\n");
    EXPECT_EQ(RegisterFile[100], 0) << "a made surface is no queued load";
    EXPECT_EQ(RegisterFile[101], 1);
    EXPECT_EQ(RegisterFile[102], 0);
    EXPECT_EQ(RegisterFile[103], 0);
    // The loader held still: it cannot take the permit before it is read.
    DXGLpauseLoader(1);
    EXPECT_EQ(DXGLgetSurf(2), nullptr) << "no permits";
    EXPECT_EQ(loaderPendingCount.load(), 1);
    run("SAsyncCtrl 1, -1\n");
    // -1 turns into the number of waiting requests, which is 1 here.
    EXPECT_EQ(loaderPermits.load(), 1) << "every queued request may load";
    DXGLpauseLoader(0);
    // The loader works on its own thread: waitFor only sleeps and runs no script frame, yet the
    // count falls. It has to be let go first, or this wait would run to its bound.
    ASSERT_TRUE(waitFor([] { return loaderPendingCount.load() == 0; }));
    run("SChk 102, 2\n"
        "SAsyncCtrl 2, 103, 2\n"
        "SChk 104, 2, \"a\"\n"
        "SChk 105, 2, \"b\"\n");
    EXPECT_EQ(RegisterFile[102], 1);
    EXPECT_EQ(RegisterFile[103], 1);
    EXPECT_EQ(RegisterFile[104], 1) << "the requested name resolves to the same picture";
    EXPECT_EQ(RegisterFile[105], 0);
    EXPECT_STREQ(SurfNameTable[2], "a.bmp");
    // A second queued picture for the same slot: the finished first one
    // does not count as the second.
    put("Graph/b.bmp", solidBmp(2, 2, 0xFF0000BB));
    run("SAsyncCtrl 1, 0\nLoadPic 2, \"b.bmp\", 0x10000\nSChk 106, 2\nSAsyncCtrl 2, 107, 2\n");
    EXPECT_EQ(RegisterFile[106], 0);
    EXPECT_EQ(RegisterFile[107], 0);
    // The slot goes on showing the 4 x 4 picture while the 2 x 2 one is queued, so the width tells
    // which of them is in place.
    EXPECT_EQ(DXGLgetSurf(2)->width, 4);
    run("SAsyncCtrl 1, 1\n");
    ASSERT_TRUE(waitFor([] { return loaderPendingCount.load() == 0 && !DXGLloadPending(2); }));
    run("SChk 106, 2\nSAsyncCtrl 2, 107, 2\n");
    EXPECT_EQ(RegisterFile[106], 1);
    EXPECT_EQ(RegisterFile[107], 1);
    EXPECT_EQ(DXGLgetSurf(2)->width, 2);
}

TEST_F(SurfCmd, CacheControl)
{
    // Operation 0 stores the numbers that follow as parameters 0, 1, 2 and so on, and operation
    // 256 reads back the one whose number is given: 3 gives 7 and 4 gives 8000000. The later store
    // stops after parameter 2, which changes the budget to 3000000 and leaves parameter 4 as it
    // was.
    run("SCashCtrl 100, 0, 0, 0, 4000000, 7, 8000000\n"
        "SCashCtrl 101, 256, 4\n"
        "SCashCtrl 102, 256, 7\n"
        "SCashCtrl 103, 256, 256\n"
        "SCashCtrl 104, 256, 3\n"
        "SCashCtrl 105, 0, 0, 0, 3000000\n"
        "SCashCtrl 106, 256, 4\n"
        "SCashCtrl 107, 65535\n");
    EXPECT_EQ(RegisterFile[100], 1);
    EXPECT_EQ(RegisterFile[101], 8000000);
    EXPECT_EQ(RegisterFile[102], 102);
    EXPECT_EQ(RegisterFile[103], 4000000);
    EXPECT_EQ(RegisterFile[104], 7);
    EXPECT_EQ(RegisterFile[106], 8000000) << "omitted parameters keep their values";
    EXPECT_EQ(PicCacheState.budget, 3000000);
    EXPECT_EQ(RegisterFile[107], 1);
}

TEST_F(SurfCmd, ModeWord)
{
    // The last argument chooses what happens to the mode word: 1 sets the bits (0x0F), 0 clears
    // them (0x0C), 2 brings in 0x30 (0x3C), and -1 writes the word to the register named by the
    // second argument. Surface 9 was not made, so the last line has nothing to change.
    run("SMake 1, 2, 2\n"
        "SMode 1, 0x0F, 1\n"
        "SMode 1, 0x03, 0\n"
        "SMode 1, 0x30, 2\n"
        "SMode 1, 100, -1\n"
        "SMode 9, 100, 1\n");
    EXPECT_EQ(RegisterFile[100], 0x3C);
}

TEST_F(SurfCmd, NameSlotsOfLoadedAndAddedPictures)
{
    put("Graph/base.bmp", solidBmp(4, 4, 0xFF000000));
    put("Graph/over.bmp", solidBmp(2, 2, 0xFFFFFFFF));
    // Gives the same number for whatever name is looked up. The hook is global; TearDown sets it
    // back to null.
    DXGLregistryLookup = [](const char*) -> uint32_t { return 5; };
    // Save entry 0 is tied to surface 3. The list holds the surface number plus one.
    SurfSaveList.ids[0] = 3 + 1;
    run("LoadPic 3, \"Graph/base.bmp\"\n"
        "LoadPicAdd 3, 0, 0, \"over.bmp\"\n"
        "LoadPic 4, \"nothing_here_at_all_long_name.bmp\"\n");
    EXPECT_STREQ(SurfNameTable[3], "base.bmp") << "the file-name part only";
    EXPECT_STREQ(SurfNameTable[3] + 16, "over.bmp") << "slot of the layer recorded";
    // A failed load still names the slot; a long name runs on into the next slots.
    EXPECT_STREQ(SurfNameTable[4], "nothing_here_at_all_long_name.bmp");
    // A name in the last slot ends inside its own entry.
    std::string longName(200, 'n');
    SURFsetNameSlot(5, 7, longName.c_str());
    // A name entry is 128 bytes, eight slots of 16. Slot 7 starts at byte 112, which leaves 15
    // characters and the closing zero; from slot 0 the same name gets 127.
    EXPECT_EQ(std::strlen(SurfNameTable[5] + 112), 15u);
    EXPECT_EQ(SurfNameTable[6][0], 0) << "the next entry is untouched";
    SURFsetNameSlot(8, 0, longName.c_str());
    EXPECT_EQ(std::strlen(SurfNameTable[8]), 127u);
    // Making the surface anew drops the names of both pictures and leaves save entry 0 with a
    // single layer.
    run("SMake 3, 2, 2\n");
    EXPECT_STREQ(SurfNameTable[3], "");
    EXPECT_EQ(SurfSaveList.layerCount[0], 1) << "a made surface's base layer";
    EXPECT_EQ(SurfSaveList.layers[0][0].word[0], 2u);
}

TEST_F(SurfCmd, PairLoadNamesBothEntries)
{
    put("Graph/c.bmp", solidBmp(2, 2, 0xFF00FF00));
    put("Graph/a.bmp", solidBmp(2, 2, 0x000000FF));
    // The pair is placed at (1, 1), so pixel (0, 0) lies outside it and stays 0. The colour
    // picture goes to surface 10 and the alpha picture to 11.
    run("SMake 10, 4, 4\nSMake 11, 4, 4\nLoadPicAddA 10, 11, 1, 1, \"c.bmp\", \"a.bmp\"\n"
        "LoadPicAddA 10, 1000, 0, 0, \"c.bmp\", \"a.bmp\"\n");
    EXPECT_STREQ(SurfNameTable[10], "c.bmp");
    EXPECT_STREQ(SurfNameTable[11], "a.bmp");
    // Alpha 0 over 0: the alpha target takes 255 where the opaque alpha picture lies.
    EXPECT_EQ(pixelOf(11, 1, 1), 0x00FFFFFFu);
    EXPECT_EQ(pixelOf(10, 1, 1), 0x0000FF00u);
    EXPECT_EQ(pixelOf(11, 0, 0), 0u);
}

TEST_F(SurfCmd, CellTablesFromALabel)
{
    if (!callWorks())
        GTEST_SKIP() << "Call and Return are not in the script machine yet";
    // CellTSet calls the label as Call does; the closing CellI returns.
    run("SMake 1, 64, 64\n"
        "CellTSet 1, \"Sheet\"\n"
        "@100 = 1\n"
        "CellTSet 1, \"Empty\"\n"
        "@101 = 1\n"
        "Jump \"Idle\"\n"
        ":Sheet\n"
        "CellI 0, 0, 16, 16, 8, 8\n"
        "CellI 16, 0, 16, 32, 1, 2\n"
        "CellI 0, 0, 0, 0, 0, 0\n"
        ":Empty\n"
        "CellI 0, 0, 0, 5, 0, 0\n");
    EXPECT_EQ(RegisterFile[100], 1);
    EXPECT_EQ(RegisterFile[101], 1);
    SurfRec* r = DXGLgetSurf(1);
    ASSERT_NE(r->cellTable, nullptr) << "an empty definition keeps the old table";
    // The closing CellI is not counted. Entry 1 is the second line, with height 32 and origin (1,
    // 2).
    EXPECT_EQ(r->cellCount, 2);
    EXPECT_EQ(r->cellTable[1].height, 32);
    EXPECT_EQ(r->cellTable[1].originY, 2);
    // The builder is shared by all definitions, so it has to be empty again before the next
    // CellTSet.
    EXPECT_EQ(CellTableBuilder.count, 0);
    run("CellTReset 1\n");
    EXPECT_EQ(DXGLgetSurf(1)->cellTable, nullptr);
}
