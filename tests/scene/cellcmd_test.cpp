// Cell commands run from compiled scripts, and the operations behind them.
#include <cmath>
#include "base/input.h"
#include "scene/cellcmd.h"
#include "scene_fixture.h"

namespace {

// Drives cell records through compiled script statements or the CELL functions directly, then
// checks the record, the register file and surface pixels. Most scripts report back through @
// registers, which the tests read from RegisterFile. The clip table and mouse position are globals
// that outlive a test, so the fixture puts them back afterwards.
class CellCmd : public SceneTest {
protected:
    // Entry 0 must again be the whole 800 x 600 screen and the only entry. Otherwise a later test
    // would find leftover rectangles, and the first new clip would not get index 1.
    void TearDown() override
    {
        ClipRectTable.count = 1;
        ClipRectTable.rect[0] = {0, 0, 800, 600};
        mouseX = mouseY = 0;
        SceneTest::TearDown();
    }
};

}  // namespace

TEST_F(CellCmd, MakeGivesAHiddenCellWithItsFields)
{
    // CMake takes cell, surface, source x, y, w, h, then x, y, z and priority. CMakeZ stops at z,
    // so cell 6 gets z 7 and priority 0.
    run("CMake 5, 3, 0, 0, 64, 64, 100, 80, 0, 10\n"
        "CMakeZ 6, 4, 1, 2, 3, 4, 5, 6, 7\n"
        "CMake 1500, 3\n"
        "CMake 6000, 3\n");
    CellRec* c = CELLget(5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->shown, 0);
    EXPECT_EQ(c->changed, 0);
    EXPECT_EQ(c->alpha, 256);
    EXPECT_EQ(c->srcSurf, 3);
    EXPECT_EQ(c->srcW, 64);
    EXPECT_EQ(c->x, 100);
    EXPECT_EQ(c->y, 80);
    EXPECT_EQ(c->priority, 10);
    EXPECT_EQ(c->drawSurf, 1001);
    EXPECT_EQ(c->colourKey, 0xFFFFFFu);
    EXPECT_EQ(c->drawMode, 0x10003u);
    EXPECT_EQ(CELLget(6)->priority, 0);
    EXPECT_EQ(CELLget(6)->z, 7);
    EXPECT_EQ(CELLget(1500)->srcSurf, 0) << "the main task record is not made by CMake";
    run("CShow 5, 1\n");
    EXPECT_EQ(c->shown, 1);
    EXPECT_EQ(c->changed, 1);
    // Cleared by hand, so that the second CShow can be seen to leave the flag alone.
    c->changed = 0;
    run("CShow 5, 1\n");
    EXPECT_EQ(c->changed, 0) << "no change, no redraw";
}

TEST_F(CellCmd, PosWithEqualValuesLeavesChangedWhilePosMAlwaysSetsIt)
{
    // The rows below run in order on this one cell, so each expected position builds on the row
    // before; reordering them breaks the figures. The cell is shown first because CPos and CPosM
    // do not mark a hidden one.
    run("CMake 1, 0, 0, 0, 8, 8, 10, 20, 30, 40\nCShow 1, 1\n");
    CellRec* c = CELLget(1);
    // Omitted values keep the current ones. In the CPosM mask, bits 0 to 3 set x, y, z and
    // priority, and bits 4 to 7 add to them. So 0x11 with 5 sets x to 5 and adds 5, giving 10, and
    // 0xF0 with 1, 2, 3, 4 turns 10, 20, 30, 40 into 11, 22, 33, 44. ChangeZ stores z without
    // marking the cell, even a shown one.
    struct Case {
        const char* stmt;
        bool changed;
        int32_t x, y, z, pri;
    } cases[] = {
        {"CPos 1, 10, 20, 30, 40", false, 10, 20, 30, 40},
        {"CPos 1", false, 10, 20, 30, 40},
        {"CPos 1, 10, 20, 30, 40, 2, 2", false, 10, 20, 30, 40},  // ratio 1.0 again
        {"CPos 1, 11", true, 11, 20, 30, 40},
        {"CPos 1, 11, 20, 30, 40, 1, 2", true, 11, 20, 30, 40},  // only the ratio
        {"CPosM 1, 0", true, 11, 20, 30, 40},
        {"CPosM 1, 0x11, 5", true, 10, 20, 30, 40},  // set then add: 5 + 5
        {"CPosM 1, 0xF0, 1, 2, 3, 4", true, 11, 22, 33, 44},
        {"CPosM 1, 0x102, 7", true, 11, 22, 33, 44},  // bit 8 does not count; y := its own value
        {"CPosZ 1, 11, 22, 33", false, 11, 22, 33, 44},
        {"CPosZ 1, 11, 22, 34", true, 11, 22, 34, 44},
        {"CMove 1, 0, 0", false, 11, 22, 34, 44},
        {"CMove 1, -1, 1", true, 10, 23, 34, 44},
        {"ChangeZ 1, 99", false, 10, 23, 99, 44},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stmt);
        c->changed = 0;
        run(k.stmt);
        EXPECT_EQ(c->changed != 0, k.changed);
        EXPECT_EQ(c->x, k.x);
        EXPECT_EQ(c->y, k.y);
        EXPECT_EQ(c->z, k.z);
        EXPECT_EQ(c->priority, k.pri);
    }
    // The ratio is the sixth CPos value divided by the seventh. 1, 2 in the fifth row gave 0.5,
    // and none of the later rows disturbs it.
    EXPECT_FLOAT_EQ(c->ratio, 0.5f);
    // A hidden cell is not marked by CPos or CPosM.
    c->shown = 0;
    c->changed = 0;
    run("CPos 1, 1, 2\nCPosM 1, 1, 3\n");
    EXPECT_EQ(c->changed, 0);
    EXPECT_EQ(c->x, 3);
}

TEST_F(CellCmd, TimedSourceCommandsHoldTheScriptForTheirFrames)
{
    DXGLcreateSurf(2, 64, 64, 0);
    // CCellA picks a record by index: index 2 gives srcX 16 and originX 3, index 1 gives 8 and 2.
    SurfCellRec table[] = {{0, 0, 8, 8, 1, 1}, {8, 0, 8, 8, 2, 2}, {16, 0, 8, 8, 3, 3}, {0, 0, 0, 0, 0, 0}};
    DXGLsetCellTable(2, table, 1);
    // A time of n frames lets the next statement run in frame n + 1, so 2 continues in frame 3,
    // while 0 does not wait. A time of -1 does not wait either and leaves the source as CMake made
    // it, hence srcX 0. The time is the second value of CSrcA and CSrcAC but the last of CCellA.
    struct Case {
        const char* stmt;
        int continuesInFrame;  // the frame in which the next statement runs
        int32_t srcX, originX;
    } cases[] = {
        {"CSrcA 1, 2, 5, 6, 7, 8", 3, 5, 0},
        {"CSrcA 1, 0, 5, 6, 7, 8", 1, 5, 0},
        {"CSrcA 1, -1, 5, 6, 7, 8", 1, 0, 0},
        {"CSrcAC 1, 3, 9, -2147483648, 1, 1, 4, 4", 4, 9, 4},
        {"CSrcAC 1, 0, 9, 9, 9, 9, 9, 9", 1, 9, 9},
        {"CCellA 1, 2, 1", 2, 16, 3},
        {"CCellA 1, 1, 0", 1, 8, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stmt);
        // Makes the cell afresh for each row, with surface 2 as its source, which is where CCellA
        // finds the table set above.
        run("CMake 1, 2\n");
        RegisterFile[100] = 0;
        // Register 100 turns 1 only once the timed statement lets the script go on. The idle loop
        // after it keeps the main script alive instead of letting it run off its end.
        startMain((std::string(k.stmt) + "\n@100 = 1\n:Idle\nWait 1\nJump \"Idle\"\n").c_str());
        int frame = 0;
        // The limit of 10 frames turns a wait that never ends into a failed comparison rather than
        // a hung test.
        while (RegisterFile[100] == 0 && frame < 10) {
            SCRrunFrame();
            frame++;
            if (frame == 1) {
                EXPECT_EQ(CELLget(1)->srcX, k.srcX) << "the values are set in the first frame";
                EXPECT_EQ(CELLget(1)->originX, k.originX);
            }
        }
        EXPECT_EQ(frame, k.continuesInFrame);
        EXPECT_LE(CELLget(1)->waitCount, 0);
    }
    // CSrcAC keeps a value given as 0x80000000.
    EXPECT_EQ(CELLget(1)->srcY, 0);
}

TEST_F(CellCmd, ToneAlphaAndModeEdges)
{
    // Tones 0 to 255 are used as they are, with black. From 256 to 511 the colour is white and the
    // tone runs backwards as 511 - n, so 300 gives 211 and 511 gives 0. In the alpha column, 255
    // means that the statement leaves alpha alone. Alpha modes 0, 4 and -1 all end with alpha 256
    // and mode 0.
    struct Case {
        const char* stmt;
        int32_t tone;
        uint32_t toneColour;
        int32_t alpha, alphaMode;
    } cases[] = {
        {"CTone 1, 255", 255, 0, 255, 0},
        {"CTone 1, 256", 255, 0xFFFFFF, 255, 0},
        {"CTone 1, 300", 211, 0xFFFFFF, 255, 0},
        {"CTone 1, 511", 0, 0xFFFFFF, 255, 0},
        {"CTone 1, 0", 0, 0, 255, 0},
        {"CToneC 1, 0x123456, 77", 77, 0x123456, 255, 0},
        {"CAlpha 1, 128", 255, 0, 128, 1},
        {"CAlphaM 1, 128, 0", 255, 0, 256, 0},
        {"CAlphaM 1, 10, 1", 255, 0, 10, 1},
        {"CAlphaM 1, 10, 3", 255, 0, 10, 3},
        {"CAlphaM 1, 10, 4", 255, 0, 256, 0},
        {"CAlphaM 1, 10, -1", 255, 0, 256, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stmt);
        // A new cell for each row keeps the tone of one row out of the next. It also starts with
        // changed at 0, so the mark checked below comes from the statement itself, although the
        // cell is hidden.
        run(std::string("CMake 1\n") + k.stmt);
        const CellRec* c = CELLget(1);
        EXPECT_EQ(c->tone, k.tone);
        EXPECT_EQ(c->toneColour, k.toneColour);
        EXPECT_EQ(c->alpha, k.alpha == 255 ? 256 : k.alpha) << "CMake gives alpha 256";
        EXPECT_EQ(c->alphaMode, k.alphaMode);
        EXPECT_EQ(c->changed, 1);
    }
}

TEST_F(CellCmd, ScaleSourceKeyAndDrawMode)
{
    // Scales are given in units of 1/65536: 32768 is 0.5, 131072 is 2.0 and -65536 is -1.0. The
    // third value of CDrawMode selects the operation: 255 copies the mode into the register named
    // by the second value, and 1 switches bits on.
    run("CMake 1, 0, 0, 0, 8, 8\n"
        "CReduct 1, 32768\n"
        "CMake 2\n"
        "CReductXY 2, 131072, -65536\n"
        "CMake 3\n"
        "CReduct 3, 1, 0\n"
        "CMake 4\n"
        "CSrc 4, 1, 2, 0, 9\n"
        "CMake 5\n"
        "CCKey 5, 0xFF00FF\n"
        "CDrawMode 5, 2, 2\n"
        "CDrawMode 5, 100, 255\n"
        "CDrawMode 5, 0x10, 1\n"
        "CMake 6\n"
        "CDrawSurf 6, 5\n"
        "CSurf 6, 7\n"
        "CGroup 6, 3, 12\n"
        "COvl 6, 2, 9\n");
    EXPECT_FLOAT_EQ(CELLget(1)->scaleX, 0.5f);
    EXPECT_FLOAT_EQ(CELLget(1)->scaleZ, 0.5f);
    EXPECT_FLOAT_EQ(CELLget(2)->scaleX, 2.0f);
    EXPECT_FLOAT_EQ(CELLget(2)->scaleY, -1.0f);
    EXPECT_FLOAT_EQ(CELLget(2)->scaleZ, 1.0f) << "omitted: the current scale";
    EXPECT_FLOAT_EQ(CELLget(3)->scaleX, 1.0f) << "a zero divisor changes nothing";
    EXPECT_EQ(CELLget(4)->srcX, 1);
    EXPECT_EQ(CELLget(4)->srcH, 0) << "width 0 keeps the size";
    EXPECT_EQ(CELLget(5)->colourKey, 0xFF00FFu);
    EXPECT_EQ(CELLget(5)->changed, 0) << "neither key nor a hidden cell's mode mark it";
    // The copy is taken between the two edits: CMake's 0x10003 has lost bit 1 and become 0x10001.
    // Adding 0x10 afterwards gives the 0x10011 checked next.
    EXPECT_EQ(RegisterFile[100], 0x10001);
    EXPECT_EQ(CELLget(5)->drawMode, 0x10011u);
    EXPECT_EQ(CELLget(6)->drawSurf, 5);
    EXPECT_EQ(CELLget(6)->srcSurf, 7);
    EXPECT_EQ(CELLget(6)->groupMask, 3u);
    EXPECT_EQ(CELLget(6)->redrawMask, 12u);
    EXPECT_EQ(CELLget(6)->kind, CellKindCapture);
    EXPECT_EQ(CELLget(6)->captureSrc, 9);
}

TEST_F(CellCmd, ClipRectanglesAreSharedAndTheSeventeenthIsRefused)
{
    // Both cells must exist before the calls, as the test sets and reads their clipIndex.
    CELLalloc(1);
    CELLalloc(2);
    SurfRect whole = {0, 0, 800, 600};
    EXPECT_EQ(CELLsetClip(1, &whole), 0) << "the whole screen is entry 0";
    SurfRect r = {10, 10, 20, 20};
    EXPECT_EQ(CELLsetClip(1, &r), 1);
    EXPECT_EQ(CELLsetClip(2, &r), 1) << "an equal rectangle is shared";
    EXPECT_EQ(ClipRectTable.count, 2);
    // Cell number -1 adds a rectangle without giving it to a cell. Fourteen distinct ones, entries
    // 2 to 15, fill the table to its 16.
    for (int i = 2; i < 16; i++) {
        SurfRect n = {i, 0, 100, 100};
        EXPECT_EQ(CELLsetClip(-1, &n), i);
    }
    SurfRect extra = {99, 99, 100, 100};
    CELLget(2)->clipIndex = 1;
    EXPECT_EQ(CELLsetClip(2, &extra), -1);
    EXPECT_EQ(CELLget(2)->clipIndex, 1) << "the cell keeps its clip";
    EXPECT_EQ(ClipRectTable.count, 16);
    EXPECT_EQ(CELLsetClip(2, &r), 1) << "existing ones are still found";
    // This equals the rectangle added above as entry 3, so the command finds it although the table
    // is full.
    run("CClip 1, 3, 0, 100, 100\n");
    EXPECT_EQ(CELLget(1)->clipIndex, 3);
}

TEST_F(CellCmd, ShowGroupsWithTheShowStack)
{
    // Gives cells 0, 1 and 2 the group masks 1, 2 and 4, so mask 0x3 below reaches the first two
    // only.
    for (int n = 0; n < 3; n++)
        CELLalloc(n)->groupMask = 1u << n;
    CELLget(2)->redrawMask = 0x10;
    CELLget(0)->redrawMask = CELLget(1)->redrawMask = 0;
    // The first argument selects what the mask is compared with: 0 the group mask, 1 the redraw
    // mask, 2 takes every cell. The last argument says whether the old shown value is pushed
    // first.
    EXPECT_EQ(CELLshowGroup(0, 0x3, 1, 1), 1);
    EXPECT_EQ(CELLget(0)->shown, 1);
    EXPECT_EQ(CELLget(1)->shown, 1);
    EXPECT_EQ(CELLget(2)->shown, 0);
    EXPECT_EQ(CELLget(0)->showDepth, 1) << "the old value was pushed";
    EXPECT_EQ(CELLget(0)->showStack[0], 0);
    // Shown without a push, so cell 2 still has an empty stack when every cell is popped below.
    CELLshowGroup(1, 0x10, 1, 0);
    EXPECT_EQ(CELLget(2)->shown, 1);
    for (int n = 0; n < 3; n++)
        CELLget(n)->changed = 0;
    run("CShowGroup 2, 0, -1, 0\n");  // every cell pops
    EXPECT_EQ(CELLget(0)->shown, 0);
    EXPECT_EQ(CELLget(0)->changed, 1);
    EXPECT_EQ(CELLget(2)->shown, 1) << "an empty stack keeps the current value";
    EXPECT_EQ(CELLget(2)->changed, 0);
}

TEST_F(CellCmd, EraseEndsOnlyACellTasksOwnTurn)
{
    // CChk stores the cell's number when the cell exists and -1 when it does not. Asked for cell
    // -1 it gives the running task's own record, 1500 for the main script.
    run("CMake 3\nCMake 4\nCChk 100, 4\nCChk 101, 9\nCChk 102, -1\nCErase 4\nCChk 103, 4\n");
    EXPECT_EQ(RegisterFile[100], 4);
    EXPECT_EQ(RegisterFile[101], -1);
    EXPECT_EQ(RegisterFile[102], 1500);
    EXPECT_EQ(RegisterFile[103], -1);
    // The main script erases every cell and goes on.
    run("CErase\n@104 = 1\n");
    EXPECT_EQ(CELLget(3), nullptr);
    EXPECT_EQ(RegisterFile[104], 1);
    EXPECT_NE(CELLget(1500), nullptr);
}

TEST_F(CellCmd, CopiesMoveThePictureWords)
{
    CellRec* s = CELLalloc(1);
    // Each word holds 1000 plus its index, so a word that lands in the wrong place shows where it
    // came from.
    for (int w = 0; w < CELL_WORDS; w++)
        s->setWord(w, 1000u + uint32_t(w));
    CELLalloc(2)->setWord(24, 7);
    run("CCopy 2, 1\nCCopyReg 200, 1\nCCopyReg 4990, 1\n");
    const CellRec* d = CELLget(2);
    // Words 0 to 22 and 28 to 38 are copied; 23 to 27 and 39 stay the target's own.
    for (int w = 0; w <= 22; w++)
        EXPECT_EQ(d->word(w), 1000u + uint32_t(w)) << w;
    for (int w = 23; w <= 27; w++)
        EXPECT_NE(d->word(w), 1000u + uint32_t(w)) << w;
    for (int w = 28; w <= 38; w++)
        EXPECT_EQ(d->word(w), 1000u + uint32_t(w)) << w;
    EXPECT_NE(d->word(39), 1039u);
    // The registers receive the same two ranges with the gap closed up: words 0 to 22 go to 200 to
    // 222, and word 28 follows at once in 223. That makes 34 registers, so a copy from 4990 would
    // end at 5023; it is refused whole, not cut short.
    EXPECT_EQ(RegisterFile[200], 1000);
    EXPECT_EQ(RegisterFile[222], 1022);
    EXPECT_EQ(RegisterFile[223], 1028);
    EXPECT_EQ(RegisterFile[233], 1038);
    EXPECT_EQ(RegisterFile[4990], 0) << "a run past the last register is refused";
}

TEST_F(CellCmd, AdjMsgAndScreenWords)
{
    // CAdjMsg doubles the source rectangle about the point 4, 6. The corner 10, 20 moves to 16, 34
    // and the size 30 x 40 becomes 60 x 80.
    run("CMake 1, 0, 10, 20, 30, 40\nCAdjMsg 1, 4, 6\nScreenPos 5, -3\nScreenClip 1, 2, 3, 4\n");
    const CellRec* c = CELLget(1);
    EXPECT_EQ(c->srcX, (10 - 4) * 2 + 4);
    EXPECT_EQ(c->srcY, (20 - 6) * 2 + 6);
    EXPECT_EQ(c->srcW, 60);
    EXPECT_EQ(c->srcH, 80);
    EXPECT_EQ(screenOffsetX, 5);
    EXPECT_EQ(screenOffsetY, -3);
    // CellCmd's TearDown does not restore the screen offset, so it is put back here.
    screenOffsetX = screenOffsetY = 0;
}

TEST_F(CellCmd, HitTestWithAlphaKeyAndScale)
{
    ASSERT_EQ(DXGLcreateSurf(7, 4, 4, 0), 1);
    // Column 0 transparent black, column 1 half alpha, 2 the key, 3 opaque.
    for (int y = 0; y < 4; y++) {
        setPixel(7, 0, y, 0x00000000);
        setPixel(7, 1, y, 0x80112233);
        setPixel(7, 2, y, 0x00FF00FF);
        setPixel(7, 3, y, 0xFF445566);
    }
    CellRec* c = CELLalloc(1);
    c->srcSurf = 7;
    c->srcW = c->srcH = 4;
    c->x = 100;
    c->y = 50;
    // The result is the pixel under the mouse, or 0 for a miss. In alpha mode a pixel with alpha 0
    // is a miss; in draw mode 2 a key other than 0xFFFFFF is subtracted, so the key colour itself
    // becomes 0. The mouse offset is divided by the scale: at 2x, 107 - 100 = 7 falls in column 3
    // and 8 in column 4, outside. At half size, offset 1 reads column 2 and offset 2 is already
    // outside.
    struct Case {
        const char* name;
        uint32_t drawMode, key;
        float sx, sy;
        int32_t mx, my;
        uint32_t expected;
    } cases[] = {
        {"alpha: transparent", 0, 0xFFFFFF, 1, 1, 100, 50, 0},
        {"alpha: half", 0, 0xFFFFFF, 1, 1, 101, 50, 0x80112233},
        {"alpha: zero-alpha key colour", 0, 0xFF00FF, 1, 1, 102, 51, 0},
        {"opaque without key", 2, 0xFFFFFF, 1, 1, 100, 50, 0},
        {"opaque without key, colour", 2, 0xFFFFFF, 1, 1, 103, 53, 0xFF445566},
        {"opaque with key: the key", 2, 0x00FF00FF, 1, 1, 102, 52, 0},
        {"opaque with key: other", 2, 0x00FF00FF, 1, 1, 103, 52, 0xFF445566 - 0x00FF00FF},
        {"right edge outside", 0, 0xFFFFFF, 1, 1, 104, 50, 0},
        {"scaled 2x", 0, 0xFFFFFF, 2, 2, 107, 57, 0xFF445566},
        {"scaled 2x, outside", 0, 0xFFFFFF, 2, 2, 108, 50, 0},
        {"half size", 2, 0xFFFFFF, 0.5f, 0.5f, 101, 51, 0x00FF00FF},
        {"half size, past the shrunk edge", 2, 0xFFFFFF, 0.5f, 0.5f, 102, 51, 0},
        {"mirrored: never hit", 0, 0xFFFFFF, -1, 1, 99, 50, 0},
        {"zero scale", 0, 0xFFFFFF, 0, 0, 100, 50, 0},
        {"huge scale saturates", 0, 0xFFFFFF, 1e30f, 1e30f, 700, 500, 0},
        {"mouse off the screen", 0, 0xFFFFFF, 1, 1, 800, 50, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->drawMode = k.drawMode;
        c->colourKey = k.key;
        c->scaleX = k.sx;
        c->scaleY = k.sy;
        mouseX = k.mx;
        mouseY = k.my;
        EXPECT_EQ(CELLpixelUnderMouse(1), k.expected);
    }
}

TEST_F(CellCmd, HitTestStaysInsideItsSurface)
{
    ASSERT_EQ(DXGLcreateSurf(7, 2, 2, 0), 1);
    DXGLfillRect(7, nullptr, 0xFFFFFFFF);
    CellRec* c = CELLalloc(1);
    c->srcSurf = 7;
    // A source rectangle larger than the surface and off its corner.
    c->srcX = 1;
    c->srcY = 1;
    c->srcW = 300;
    c->srcH = 300;
    // Mouse 0 reads surface pixel 1, 1, the last one. The next step, 7, would read 8, 8, which is
    // inside the source rectangle but outside the 2 x 2 surface, so it must give 0.
    for (int m = 0; m < 300; m += 7) {
        mouseX = m;
        mouseY = m;
        uint32_t p = CELLpixelUnderMouse(1);
        EXPECT_EQ(p, m == 0 ? 0xFFFFFFFFu : 0u) << m;
    }
    // The source column is now -5, which tests the lower bound as the loop tested the upper one.
    c->srcX = -5;
    mouseX = mouseY = 0;
    EXPECT_EQ(CELLpixelUnderMouse(1), 0u);
    EXPECT_EQ(CELLpixelUnderMouse(2), 0u) << "no cell";
    c->srcSurf = 8;
    EXPECT_EQ(CELLpixelUnderMouse(1), 0u) << "no surface";
    // Through the script command.
    c->srcSurf = 7;
    c->srcX = c->srcY = 0;
    // The mouse is still at 0, 0. Registers are signed, so the stored pixel is cast back before it
    // is compared.
    run("MChkChr 100, 1\n");
    EXPECT_EQ(uint32_t(RegisterFile[100]), 0xFFFFFFFFu);
}

TEST_F(CellCmd, TruncationSaturates)
{
    // Fractions are cut towards zero and NaN becomes 0. In C++, converting a double that does not
    // fit the integer type is undefined, so huge values and infinities have to be limited first.
    // The checks ask only for a result beyond 2^60, not for an exact limit.
    EXPECT_EQ(CELLtruncSat(1.9), 1);
    EXPECT_EQ(CELLtruncSat(-1.9), -1);
    EXPECT_EQ(CELLtruncSat(NAN), 0);
    EXPECT_GT(CELLtruncSat(1e300), int64_t(1) << 60);
    EXPECT_LT(CELLtruncSat(-INFINITY), -(int64_t(1) << 60));
}

TEST_F(CellCmd, InitFreesCellsAndKeepsTheMainTask)
{
    // CInit runs inside the main task, whose record is cell 1500. Register 100 shows that the
    // script reached the statement after it.
    run("CMake 1\nCMake 1499\nCInit\n@100 = 1\n");
    EXPECT_EQ(CELLget(1), nullptr);
    EXPECT_EQ(CELLget(1499), nullptr);
    EXPECT_NE(CELLget(1500), nullptr);
    EXPECT_EQ(RegisterFile[100], 1);
}

TEST_F(CellCmd, DispOffHidesEveryCellAndClearsThePage)
{
    ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 8, 8, 0), 1);
    // Filled with white first, so that a page left untouched would fail the pixel check.
    DXGLfillRect(SURF_PAGE0, nullptr, 0xFFFFFFFF);
    run("CMake 1\nCShow 1, 1\nCMake 2\nDispOff\n");
    EXPECT_EQ(CELLget(1)->shown, 0);
    // Cell 2 was never shown, yet DispOff marks it as well.
    EXPECT_EQ(CELLget(2)->changed, 1);
    EXPECT_EQ(pixelOf(SURF_PAGE0, 3, 3), 0u);
}

TEST_F(CellCmd, ALoadedPictureShownAsACellIsDrawnByWrite)
{
    put("Graph/spr.bmp", TESTmakeBmp(32, 2, 2, {bgraRow({0xFF112233, 0xFF445566}), bgraRow({0xFF778899, 0xFFAABBCC})}));
    // Cell 1 puts the 2 x 2 picture at 10, 4 of surface 5. Cell 2 would land on 0, 0 but is never
    // shown, and cell 9 is never made, so the last two Writes must draw nothing.
    run("LoadPic 3, \"spr\"\n"
        "SMake 5, 16, 16\n"
        "CMake 1, 3, 0, 0, 2, 2, 10, 4\n"
        "CShow 1, 1\n"
        "Write 5, 1\n"
        "CMake 2, 3, 1, 1, 1, 1, 0, 0\n"
        "Write 5, 2\n"
        "Write 5, 9\n");
    // The mask drops the alpha byte, so only the colours are compared. Together the two corners
    // show that neither rows nor columns are swapped, and 12, 4 is the first pixel past the right
    // edge.
    EXPECT_EQ(pixelOf(5, 10, 4) & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(pixelOf(5, 11, 5) & 0xFFFFFF, 0xAABBCCu);
    EXPECT_EQ(pixelOf(5, 12, 4), 0u);
    EXPECT_EQ(pixelOf(5, 0, 0), 0u) << "a hidden cell is not drawn";
}
