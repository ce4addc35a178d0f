// Faces, voices and page kinds from compiled message blocks. The face
// pictures are BMPs packed as FBX by the pack tool: face03 holds 16 frames
// of 96x96 (4 a row) for side 1, face00 one 32x32 frame per character (8 a
// row) for side 0, each picture of one colour.
#include <gtest/gtest.h>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include "base/pack.h"
#include "base/picture.h"
#include "base/reset.h"
#include "base/surface.h"
#include "escfixture.h"
#include "game/charname.h"
#include "game/globalstore.h"
#include "lib/testlib.h"
#include "plat/font.h"
#include "picture/picmake.h"
#include "script/pagemode.h"
#include "script/task.h"
#include "script/vm.h"
#include "text/escface.h"
#include "text/font.h"
#include "text/msgcfg.h"
#include "text/msgcmd.h"

namespace {

// The canvas starts out in INK and its cell's colour key is BG, so a cleared area shows up as BG
// pixels on an INK ground.
constexpr uint32_t BG = 0xFF101010u, INK = 0xFFFFFFFFu;
constexpr uint32_t FACE03 = 0xFF0000C0u, FACE00 = 0xFF00C000u;
constexpr int CANVAS = 20, CW = 200, CH = 100;
// The fixture allocates the two cells but creates neither surface. SURF1 and SURF0 come into being
// when \Face loads a picture, so a null DXGLgetSurf on them proves that nothing was loaded.
constexpr int SURF1 = 30, SURF0 = 31, CELL1 = 40, CELL0 = 41;

Bytes solidBmp(int w, int h, uint32_t colour)
{
    // One row is built and repeated h times, so the order in which a BMP stores its rows does not
    // matter. The colour's low byte goes first: 0xFF0000C0 becomes C0 00 00 FF.
    Bytes row;
    for (int x = 0; x < w; x++)
        for (int i = 0; i < 4; i++)
            row.push_back(uint8_t(colour >> (8 * i)));
    return TESTmakeBmp(32, w, h, std::vector<Bytes>(size_t(h), row));
}

// A missing surface or a point outside it gives 0xDEADBEEF, which is none of the colours the tests
// compare with. A wrong expectation then fails as a plain mismatch instead of reading out of
// bounds.
uint32_t pixelOf(int id, int x, int y)
{
    const SurfRec* r = DXGLgetSurf(id);
    if (!r || !r->pixels || x < 0 || y < 0 || x >= r->width || y >= r->height)
        return 0xDEADBEEFu;
    // Copied with memcpy because the surface is addressed in bytes, and a cast to uint32_t* would
    // depend on alignment and aliasing.
    uint32_t v;
    std::memcpy(&v, r->pixels + int64_t(y) * r->pitch + x * 4, 4);
    return v;
}

// The 35 fields of a face side, in field order.
using Side = std::array<int32_t, FACE_FIELDS>;

// What each played or stopped sound looked like.
struct Played {
    std::string name;
    int channel, loopStart, loopEnd, left, right;
};
// These lists and lipCell sit at namespace scope because the hook lambdas capture nothing and can
// only reach objects like these.
std::vector<Played> played;
std::vector<int> stopped;
int32_t lipCell = 0;

// Runs face and voice escapes against real pictures packed into an archive, with the sound calls
// replaced by recorders. A test sets up tables and page state, calls run() once and then again()
// for further blocks on the same state, and reads the result from the cells, the surfaces, the
// window record and the played and stopped lists. Set-up and tear-down can be repeated within a
// test through fresh(), so whatever a test changes must be restored by one of them.
class EscFace : public EscTest {
protected:
    std::string dir;

    void SetUp() override
    {
        // The base set-up comes first because it allocates kCell, whose record is filled in below.
        EscTest::SetUp();
        dir = TESTmakeTempDir("escface");
        ASSERT_FALSE(dir.empty());
        TESTuseProgramFolder(dir);
        // 384x384 is 4 by 4 frames of 96 and 256x64 is 8 by 2 frames of 32, so both pictures hold
        // frames 0 to 15.
        ASSERT_TRUE(TESTwriteFile(dir + "/src/face03.bmp", asString(solidBmp(384, 384, FACE03))));
        ASSERT_TRUE(TESTwriteFile(dir + "/src/face00.bmp", asString(solidBmp(256, 64, FACE00))));
        ASSERT_EQ(TESTpackTool(dir, "create ZEV_Grp.fpk --prefix 'Graph\\' --fbx '*.bmp' src/face03.bmp src/face00.bmp"),
            0);
        // The archive is opened by its bare name, so the program folder must already be set and
        // the pack tool must have finished.
        ASSERT_GE(FPKopen("ZEV_Grp.fpk", 0, 0), 1);

        ASSERT_EQ(DXGLcreateSurf(CANVAS, CW, CH, 0), 1);
        DXGLfillRect(CANVAS, nullptr, INK);
        // \Face clears its area on the surface this cell shows, to the cell's colour key. Without
        // these two values there would be no canvas to look at.
        CellRec* shown = CELLget(kCell);
        shown->srcSurf = CANVAS;
        shown->colourKey = BG;
        // Both face cells must exist beforehand: rect() dereferences what CELLget returns without
        // a check.
        ASSERT_NE(CELLalloc(CELL1), nullptr);
        ASSERT_NE(CELLalloc(CELL0), nullptr);

        // Emptied here and not only at program start, so that each round of a case table that
        // calls fresh() counts its own sounds.
        played.clear();
        stopped.clear();
        lipCell = 0;
        MSGvoicePlayHook = [](const char* name, int ch, int ls, int le, int l, int r) {
            played.push_back({name, ch, ls, le, l, r});
            return 1;
        };
        MSGvoiceStopHook = [](int ch) {
            stopped.push_back(ch);
            return 1;
        };
        MSGvoiceLipCellHook = [](int32_t) { return lipCell; };
        MSGglobalFlagHook = SAVEtestGlobalFlag;
    }
    void TearDown() override
    {
        MSGvoicePlayHook = nullptr;
        MSGvoiceStopHook = nullptr;
        MSGvoiceLipCellHook = nullptr;
        MSGglobalFlagHook = nullptr;
        // Tests write these two directly to simulate skip, auto and replay. Left set, they would
        // carry over into the next test.
        PageModeWord = 0;
        replayTask = -1;
        EscTest::TearDown();
        BASEreset();
        // The archive is let go before its folder is deleted.
        FPKfreeAll();
        TESTremoveDir(dir);
    }
    // Runs another message block on the state the last one left.
    void again(const std::string& text)
    {
        // The counter runs on across tests, so each block gets a script name of its own:
        // again1.gks, again2.gks and so on.
        static int serial = 0;
        // The previous script has run to its end by now, so the running flag is raised again
        // before another one starts.
        gameRunning = 1;
        start("{5 " + text + "}\n", ("again" + std::to_string(++serial) + ".gks").c_str());
        // Fewer than 10 frames means that the script ended by itself; 10 means that it was still
        // going at the limit.
        EXPECT_LT(runFrames(10), 10) << text;
    }
    static std::string asString(const Bytes& b) { return std::string(b.begin(), b.end()); }

    // Side 1: frames of 96x96, 4 a row, in SURF1 shown by CELL1; side 0:
    // 32x32, 8 a row, in SURF0 shown by CELL0. No plates.
    static Side side1()
    {
        Side f{};
        f[FaceOriginX] = 110, f[FaceOriginY] = 12;
        f[FaceFrameW] = 96, f[FaceFrameH] = 96, f[FacePerRow] = 4;
        f[FaceCellOriginX] = 5, f[FaceCellOriginY] = 6;
        // Fields 7 to 18 get -100 and not -1, because -1 already has a meaning in some of them: in
        // field 7 it asks for the character's own colours.
        for (int k = 7; k <= 18; k++)
            f[size_t(k)] = -100;
        f[FaceAreaX] = 0, f[FaceAreaY] = 0, f[FaceAreaW] = 100, f[FaceAreaH] = 100;
        f[FaceSurface] = SURF1, f[FaceCell] = CELL1;
        return f;
    }
    static Side side0()
    {
        // Starts from side 1, so the cell origin (5, 6), the -100 fields and the zero plate mode
        // are the same. The areas only touch: side 1 covers x 0 to 99 and side 0 covers x 100 to
        // 131.
        Side f = side1();
        f[FaceOriginX] = 10, f[FaceOriginY] = 8;
        f[FaceFrameW] = 32, f[FaceFrameH] = 32, f[FacePerRow] = 8;
        f[FaceAreaX] = 100, f[FaceAreaY] = 0, f[FaceAreaW] = 32, f[FaceAreaH] = 32;
        f[FaceSurface] = SURF0, f[FaceCell] = CELL0;
        return f;
    }
    // \FaceInit( for a side, its values in the escape's order.
    static std::string faceInit(int side, const Side& f)
    {
        // The escape takes 33 values after the side, and not in index order: surface and cell come
        // first, and the text origin stands between fields 6 and 7. The two remaining fields,
        // FaceLoadedChar and FaceShown, are state that the escape resets itself.
        std::string s = "\\FaceInit(" + std::to_string(side);
        auto add = [&](int k) { s += "," + std::to_string(f[size_t(k)]); };
        add(FaceSurface);
        add(FaceCell);
        for (int k = 2; k <= 6; k++)
            add(k);
        add(FaceOriginX);
        add(FaceOriginY);
        for (int k = 7; k <= 30; k++)
            add(k);
        return s + ")";
    }
    std::string layouts() const { return faceInit(1, side1()) + faceInit(0, side0()); }
    // MSGfaceField gives a pointer into the live window record, so tests can also write a field
    // through it.
    int32_t field(int side, int k) { return *MSGfaceField(win, side, k); }
    static std::array<int32_t, 4> rect(int cell)
    {
        const CellRec* c = CELLget(cell);
        return {c->srcX, c->srcY, c->srcW, c->srcH};
    }
};

using Rect = std::array<int32_t, 4>;

TEST_F(EscFace, FaceInitFillsTheSideInItsOrderAndForgetsThePicture)
{
    std::string s = "\\FaceInit(7";
    // Argument v carries the value 100 + v, so each stored value tells which argument it came
    // from.
    for (int v = 1; v <= 33; v++)
        s += "," + std::to_string(100 + v);
    *MSGfaceField(win, 1, FaceLoadedChar) = 3;
    run(s + ")");
    // Any side other than 0 is side 1.
    EXPECT_EQ(field(1, FaceSurface), 101);
    EXPECT_EQ(field(1, FaceCell), 102);
    // Field 2 is the third value, 103, hence 101 + k. From field 7 on, the two origin values have
    // come in between: field 7 is the tenth value, 110, hence 103 + k.
    for (int k = 2; k <= 6; k++)
        EXPECT_EQ(field(1, k), 101 + k) << k;
    EXPECT_EQ(field(1, FaceOriginX), 108);
    EXPECT_EQ(field(1, FaceOriginY), 109);
    for (int k = 7; k <= 30; k++)
        EXPECT_EQ(field(1, k), 103 + k) << k;
    // It was set to 3 before the run, so -1 can only come from the escape. A kept 3 would let the
    // next \Face(3,...) skip loading into the new surface.
    EXPECT_EQ(field(1, FaceLoadedChar), -1);
    EXPECT_EQ(field(1, FaceShown), -1);
    EXPECT_EQ(field(0, FaceSurface), 0) << "side 0 untouched";
}

TEST_F(EscFace, FaceShowsItsFrameAndKeepsThePictureForTheSameCharacter)
{
    // Starts a page. With the page state at 0, \Face would record neither character nor number, as
    // FaceBeforeAnyPageRecordsNothingAndClearsNothing shows.
    MSGresetPageState(0);
    run(layouts() + "\\Face(3,7)");
    // Frame 7 at 4 a row is column 3 of row 1: x = 3 * 96 = 288, y = 96.
    EXPECT_EQ(rect(CELL1), (Rect{288, 96, 96, 96}));
    EXPECT_EQ(CELLget(CELL1)->originX, 5);
    EXPECT_EQ(CELLget(CELL1)->originY, 6);
    EXPECT_EQ(CELLget(CELL1)->changed, 1);
    EXPECT_EQ(pixelOf(SURF1, 0, 0), FACE03);
    EXPECT_EQ(field(1, FaceLoadedChar), 3);
    EXPECT_EQ(field(1, FaceShown), 7);
    EXPECT_EQ(faceChar, 3);
    EXPECT_EQ(faceNumber, 7);
    // The page start left 1, and showing the face added 0x22.
    EXPECT_EQ(msgPageState, 0x23);
    EXPECT_EQ(win->originX, 110);
    EXPECT_EQ(win->originY, 12);

    // A reload would bring back the picture's own pixel here.
    const uint32_t marker = 0xFF123456u;
    SurfRec* r = DXGLgetSurf(SURF1);
    std::memcpy(r->pixels, &marker, 4);
    again("\\Face(3,2)");
    // Frame 2 is column 2 of row 0, x = 192. The rectangle moves while the marker stays, so the
    // frame changed without a reload.
    EXPECT_EQ(rect(CELL1), (Rect{192, 0, 96, 96}));
    EXPECT_EQ(pixelOf(SURF1, 0, 0), marker);
    EXPECT_EQ(faceNumber, 2);
}

TEST_F(EscFace, FaceOutsideThePictureFallsBackToTheFacelessSide)
{
    MSGresetPageState(0);
    // Frame 40 would be row 10, y = 960, far below the 384 rows of face03. The fallback uses the
    // character number as the frame of face00: 3 * 32 = 96. It is recorded as character 0 with
    // face 3.
    run(layouts() + "\\Face(3,40)");
    EXPECT_EQ(rect(CELL0), (Rect{96, 0, 32, 32})) << "frame 3 of face00";
    EXPECT_EQ(pixelOf(SURF0, 0, 0), FACE00);
    EXPECT_EQ(field(0, FaceLoadedChar), 0);
    EXPECT_EQ(faceChar, 0);
    EXPECT_EQ(faceNumber, 3);
    EXPECT_EQ(win->originX, 10) << "side 0's origin";
    EXPECT_EQ(win->originY, 8);
}

TEST_F(EscFace, FaceWhosePictureDidNotLoadNeverShowsTheOldCharacter)
{
    MSGresetPageState(0);
    // Loads face03 first, so that SURF1 holds a valid but wrong picture when face05 fails to load.
    run(layouts() + "\\Face(3,1)");
    ASSERT_EQ(pixelOf(SURF1, 0, 0), FACE03);
    // There is no face05: SURF1 still holds face03, which must not pass for it.
    again("\\Face(5,1)");
    EXPECT_EQ(field(1, FaceLoadedChar), -1) << "tried again next time";
    EXPECT_EQ(rect(CELL0), (Rect{160, 0, 32, 32})) << "frame 5 of face00";
    EXPECT_EQ(faceChar, 0);
    EXPECT_EQ(faceNumber, 5);
}

TEST_F(EscFace, FaceBeforeAnyPageRecordsNothingAndClearsNothing)
{
    // No page has been started here, so the page state is still 0. The canvas keeps its INK even
    // though the face cell changes.
    run(layouts() + "\\Face(3,7)");
    EXPECT_EQ(rect(CELL1), (Rect{288, 96, 96, 96})) << "the face still changes";
    EXPECT_EQ(faceChar, 0);
    EXPECT_EQ(faceNumber, 0);
    EXPECT_EQ(msgPageState, 0);
    EXPECT_EQ(pixelOf(CANVAS, 0, 0), INK);
}

TEST_F(EscFace, FaceAreaIsClearedClippedToTheCanvas)
{
    struct Case {
        const char* what;
        int32_t x, y, w, h;
        bool doubled;
        int x1, y1;  // first cleared pixel; the canvas is cleared from there to its end
    };
    const Case cases[] = {
        {"past the right and bottom edges", 150, 40, 1000, 1000, false, 150, 40},
        {"from above the top left corner", -20, -30, 60, 50, false, 0, 0},
        {"doubled, sizes that overflow 32 bits", 10, 10, INT32_MAX - 5, INT32_MAX - 5, true, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a canvas full of INK again, and the doubling set on the cell must not
        // reach the next case.
        fresh();
        MSGresetPageState(0);
        Side f = side1();
        f[FaceAreaX] = c.x, f[FaceAreaY] = c.y, f[FaceAreaW] = c.w, f[FaceAreaH] = c.h;
        if (c.doubled)
            CELLget(kCell)->effect = 18;
        run(faceInit(1, f) + faceInit(0, side0()) + "\\Face(3,7)");
        // The end of the cleared area. From above the corner it is start plus size: -20 + 60 = 40
        // and -30 + 50 = 20. The cases that start at 0 or later all run past the canvas, so their
        // end is the canvas edge; a new case that starts inside and ends inside would need its own
        // formula.
        const int64_t x2 = c.x < 0 ? int64_t(c.x) + c.w : CW, y2 = c.y < 0 ? int64_t(c.y) + c.h : CH;
        EXPECT_EQ(pixelOf(CANVAS, c.x1, c.y1), BG);
        EXPECT_EQ(pixelOf(CANVAS, int(x2) - 1, int(y2) - 1), BG);
        // The neighbours are checked only where they exist, since pixelOf returns its error value,
        // not INK, outside the canvas.
        if (c.x1 > 0) {
            EXPECT_EQ(pixelOf(CANVAS, c.x1 - 1, c.y1), INK);
        }
        if (c.y1 > 0) {
            EXPECT_EQ(pixelOf(CANVAS, c.x1, c.y1 - 1), INK);
        }
        if (x2 < CW) {
            EXPECT_EQ(pixelOf(CANVAS, int(x2), c.y1), INK);
        }
        if (y2 < CH) {
            EXPECT_EQ(pixelOf(CANVAS, c.x1, int(y2)), INK);
        }
        EXPECT_EQ(CELLget(kCell)->changed, 1);
    }

    // Doubled, an area that starts past every canvas clears nothing.
    fresh();
    MSGresetPageState(0);
    Side f = side1();
    // INT32_MAX / 2 + 1 is 2^30, and doubled it is 2^31, one more than 32 bits can hold. Wrapped
    // around, the start would turn negative and no longer lie past the canvas.
    f[FaceAreaX] = f[FaceAreaY] = INT32_MAX / 2 + 1;
    CELLget(kCell)->effect = 18;
    run(faceInit(1, f) + "\\Face(3,7)");
    for (int y = 0; y < CH; y++)
        for (int x = 0; x < CW; x++)
            ASSERT_EQ(pixelOf(CANVAS, x, y), INK) << x << "," << y;
}

TEST_F(EscFace, PageKindWithoutFacesKeepsTheLayoutOnly)
{
    MSGresetPageState(0);
    Side f = side1();
    f[7] = -1;  // the character's colour
    f[8] = 6;
    f[9] = 12;
    f[10] = -1;  // kept
    f[13] = 4;
    CharNameTable[3].nameColour = 9;
    CharNameTable[3].nameOutlineColour = 2;
    win->baseHeight = 77;
    // The mode is stored for kind 2 and the kind is chosen before \Face, which looks up the mode
    // of the current kind. 128 is the 0x80 bit that keeps faces from showing.
    run(faceInit(1, f) + "\\FaceMode(2,128)\\PageKind(2)\\Face(3,7)");
    EXPECT_EQ(curPageKind, 2);
    EXPECT_EQ(DXGLgetSurf(SURF1), nullptr) << "no picture loaded";
    EXPECT_EQ(rect(CELL1), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(win->originX, 110);
    EXPECT_EQ(win->baseColour, 9);
    // Field 7 at -1 takes both colours from the character's entry, the name colour 9 and the
    // outline colour 2.
    EXPECT_EQ(win->baseOutlineColour, 2);
    EXPECT_EQ(win->outlineColour, 2);
    EXPECT_EQ(win->baseSize, 6);
    EXPECT_EQ(win->baseWidth, 12);
    EXPECT_EQ(win->baseHeight, 77);
    EXPECT_EQ(win->baseRubyColour, 4);
    EXPECT_EQ(faceChar, 3) << "the face is still recorded";
}

TEST_F(EscFace, RestoredPageKindOutsideTheTableReadsModeZero)
{
    // Every entry says "no faces", so an index clamped into the table would give 0x80. Only a real
    // range check gives 0 and lets the face below appear.
    for (int32_t& m : FaceModeTable)
        m = 0x80;
    curPageKind = 15;  // as a restored page id's top bits can give
    EXPECT_EQ(MSGfaceMode(15), 0);
    EXPECT_EQ(MSGfaceMode(-1), 0);
    EXPECT_EQ(MSGfaceMode(14), 0x80);
    run(layouts() + "\\Face(3,7)");
    EXPECT_EQ(rect(CELL1), (Rect{288, 96, 96, 96}));
}

TEST_F(EscFace, FaceOnAReplayedPageTakesTheLayoutAndTheWordsOnly)
{
    MSGresetPageState(0);
    PageModeWord = PageModeReplay;
    replayTask = TASK_MAIN;
    replayMsgWinId = kCell;
    // Frame 40 lies outside the picture, yet character 3 and face 40 are recorded as given: with
    // no picture loaded there is no fallback to side 0.
    run(layouts() + "\\Face(3,40)");
    EXPECT_EQ(DXGLgetSurf(SURF1), nullptr);
    EXPECT_EQ(DXGLgetSurf(SURF0), nullptr);
    EXPECT_EQ(win->originX, 110) << "as received: side 1";
    EXPECT_EQ(faceChar, 3);
    EXPECT_EQ(faceNumber, 40);
    EXPECT_EQ(pixelOf(CANVAS, 0, 0), INK);
}

TEST_F(EscFace, TableIndicesOutsideTheirTablesDoNothing)
{
    // Each index is one step outside its table: the presets run from 0 to 1, the modes and page
    // kinds from 0 to 14. The second block then uses the last valid index of each, so a check that
    // is too strict fails as well.
    run("\\FaceConv(2,1,2,3,4,5,6)\\FaceConv(-1,1,2,3,4,5,6)\\FaceMode(15,7)\\FaceMode(-1,7)\\PageKind(15)"
        "\\PageKind(-1)");
    for (const NamePlatePreset& p : NamePlatePresets) {
        EXPECT_EQ(p.colour, 11);
        EXPECT_EQ(p.textDx, 28);
        EXPECT_EQ(p.textDy, 40);
    }
    for (int32_t m : FaceModeTable)
        EXPECT_EQ(m, 0);
    EXPECT_EQ(curPageKind, 0);
    EXPECT_EQ(msgPageState, 0) << "nothing spilled past the mode table";

    again("\\FaceConv(1,1,2,3,4,5,6)\\FaceMode(14,7)\\PageKind(14)");
    const NamePlatePreset& p = NamePlatePresets[1];
    EXPECT_EQ((std::array<int32_t, 6>{p.x, p.y, p.nameNumber, p.colour, p.textDx, p.textDy}),
        (std::array<int32_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(NamePlatePresets[0].colour, 11);
    EXPECT_EQ(FaceModeTable[14], 7);
    EXPECT_EQ(curPageKind, 14);
}

TEST_F(EscFace, ResetPageStateFollowsThePageStartAndReset)
{
    struct Case {
        int32_t before;
        uint32_t flags;
        int32_t after;
    };
    // With bit 0 of the flags clear the state becomes 1. With it set, the low four bits stay and
    // 0x10 is added: 0x63 gives 0x13 and 0xFF gives 0x1F. The 0x100 in the flags makes no
    // difference.
    const Case cases[] = {
        {0, 0, 1},  // the first page start, or the page reset
        {0x63, 0, 1},  // a page of its own starts afresh
        {0x63, 1, 0x13},  // a continuing page keeps the low bits
        {0xFF, 0x101, 0x1F},
        {0, 1, 0x10},
    };
    for (const Case& c : cases) {
        msgPageState = c.before;
        // Set beforehand so that the 0 below is the work of the call, on continuing pages too.
        pageVoiceKept = 1;
        MSGresetPageState(c.flags);
        EXPECT_EQ(msgPageState, c.after) << std::hex << c.before << " " << c.flags;
        EXPECT_EQ(pageVoiceKept, 0);
    }
    MSGresetFaces();
    EXPECT_EQ(msgPageState, 0);
    EXPECT_EQ(NamePlatePresets[0].textDy, 40);
}

TEST_F(EscFace, VoiceDecisions)
{
    struct Case {
        const char* what;
        uint32_t mode;
        bool replay, flagOn;
        int32_t autoWait;  // for unread pages
        bool plays, kept;
    };
    const Case cases[] = {
        {"live", 0, false, true, 0, true, true},
        {"replay records only", 0, true, true, 0, false, true},
        {"auto that neither types nor waits", PageModeAutoActive, false, true, 0, false, false},
        {"auto with a wait", PageModeAutoActive, false, true, 500, true, true},
        {"skip", PageModeSkipActive, false, true, 0, false, false},
        {"voice switched off", 0, false, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before the settings below, since it resets the tables they go into.
        fresh();
        voiceSlotChannels[0] = 12;
        // The character's voice depends on a global flag, number 50 here; the last case leaves it
        // unset.
        CharNameTable[3].voiceFlagNo = 50;
        if (c.flagOn)
            SAVEsetGlobalFlag(50);
        msgAutoWait[0] = c.autoWait;
        PageModeWord = c.mode | (c.replay ? uint32_t(PageModeReplay) : 0u);
        replayTask = c.replay ? TASK_MAIN : -1;
        run("\\Voice(0,3,120,80)\\Voice(0,3,121,70)");
        if (c.plays) {
            ASSERT_EQ(played.size(), 2u);
            // The name is the character in two digits and the voice number in five: 3 and 120 give
            // 03_00120. The one volume goes to both left and right.
            EXPECT_EQ(played[0].name, "03_00120");
            EXPECT_EQ(played[0].channel, 12);
            EXPECT_EQ(played[0].loopStart, -1);
            EXPECT_EQ(played[0].loopEnd, -1);
            EXPECT_EQ(played[0].left, 80);
            EXPECT_EQ(played[0].right, 80);
            EXPECT_EQ(played[1].name, "03_00121");
        } else {
            EXPECT_TRUE(played.empty());
        }
        // Playing and keeping are separate results: a replay keeps the voice without playing it,
        // while skipping does neither.
        if (c.kept) {
            EXPECT_EQ(pageVoiceKept, 1);
            EXPECT_EQ((std::array<int32_t, 4>{pageVoice.slot, pageVoice.character, pageVoice.number,
                          pageVoice.volume}),
                (std::array<int32_t, 4>{0, 3, 120, 80}))
                << "only the first voice of the page";
        } else {
            EXPECT_EQ(pageVoiceKept, 0);
            EXPECT_EQ(pageVoice.number, 0);
        }
        // With the flag unset, each of the two escapes stops channel 12 instead of playing. With
        // it set there is no stop, not even in the skip case.
        const std::vector<int> stops = c.flagOn ? std::vector<int>{} : std::vector<int>{12, 12};
        EXPECT_EQ(stopped, stops);
    }
}

TEST_F(EscFace, VoiceStopsTheSlotsLipCellEvenWhenSkipping)
{
    voiceSlotChannels[1] = 9;
    PageModeWord = PageModeSkipActive;
    lipCell = 60;
    ASSERT_NE(CELLalloc(60), nullptr);
    // The main script jumps over the Lip loop and ends, so the loop runs only as the animation of
    // cell 60. It is loaded after start(), which brings in the script holding the label.
    start("{5 \\Voice(1,3,120,80)}\nJump \"End\"\n:Lip\nWait 1\nJump \"Lip\"\n:End\n");
    ASSERT_NE(CELLloadAnime(60, "main", "Lip", 0), 0u);
    ASSERT_GE(CELLtaskPosition(60), 0);
    EXPECT_LT(runFrames(10), 10);
    // A negative position means that the cell has no running task, so the escape ended the loop,
    // which never ends by itself.
    EXPECT_LT(CELLtaskPosition(60), 0);
    // No global flag is set in this test, so the channel gets its stop as in the switched-off case
    // of VoiceDecisions.
    EXPECT_EQ(stopped, std::vector<int>{9});
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(pageVoiceKept, 0);
}

TEST_F(EscFace, VoiceOutsideTheSlotsOrCharactersDoesNothing)
{
    voiceSlotChannels[0] = 12;
    lipCell = 60;
    ASSERT_NE(CELLalloc(60), nullptr);
    // With flag 0 set, a character whose flag number is 0 may speak, so the silence comes from the
    // indices. Valid slots are 0 to 3 and valid characters 0 to 127; the calls try both sides of
    // each range.
    SAVEsetGlobalFlag(0);
    run("\\Voice(4,3,120,80)\\Voice(-1,3,120,80)\\Voice(0,128,120,80)\\Voice(0,-1,120,80)");
    EXPECT_TRUE(played.empty());
    EXPECT_TRUE(stopped.empty());
    EXPECT_EQ(pageVoiceKept, 0);
}

// The face's own plate, with the rasteriser's stub drawing each unit as the
// edge of its cell.
class EscFacePlate : public EscFace {
protected:
    static constexpr uint32_t NAME = 0xFF00FFFFu;
    void SetUp() override
    {
        // Switched on before any font is created, and off again in TearDown, so other tests get
        // the real rasteriser.
        TESTbackend().fontStub = 1;
        EscFace::SetUp();
        // Old fonts go first, then the faces are listed, and only then are the two sizes created:
        // 16x8 and its double.
        FONTdeleteAll();
        ASSERT_GT(PLATfontEnumFaces(), 0);
        FontTable[0][0].normal = PLATfontCreate(0, 16, 8, 400, 0, 0);
        FontTable[0][0].dbl = PLATfontCreate(0, 32, 16, 400, 0, 0);
        ASSERT_NE(FontTable[0][0].normal, 0);
        TextFontMap[0] = {0, 0};
        // Colour 5 of set 0 is the name colour given to character 3 below, so pixels in NAME can
        // only be the plate's text.
        TextColourSets[0][5] = NAME;
        DXGLfillRect(CANVAS, nullptr, BG);
        std::strcpy(CharNameTable[3].names[1].name, "\x88\x9f");  // one kanji
        CharNameTable[3].nameColour = 5;
    }
    void TearDown() override
    {
        EscFace::TearDown();
        TESTbackend().fontStub = 0;
        PLATfontReset();
    }
    // Bounds of the name's pixels: x1, y1, count.
    static std::array<int, 3> name()
    {
        // With no name pixel the bounds stay at (CW, CH) and the count at 0. Callers must look at
        // the count before using the bounds.
        std::array<int, 3> b{CW, CH, 0};
        for (int y = 0; y < CH; y++)
            for (int x = 0; x < CW; x++)
                if (pixelOf(CANVAS, x, y) == NAME)
                    b = {std::min(b[0], x), std::min(b[1], y), b[2] + 1};
        return b;
    }
};

TEST_F(EscFacePlate, FaceDrawsItsPlateInTheFaceAreaWhenSideAndCharacterAllowIt)
{
    struct Case {
        const char* what;
        int32_t plateMode, faceOptions, pageMode;
        bool drawn;
        int x1;
    };
    // 0x80 in the plate mode draws the plate and 0x40 only centres it, so 0x40 alone draws
    // nothing. Centred, the 16-pixel kanji in a width of 100 starts at 30 + 42 = 72. In the
    // character's options 0x80 allows the plate, and the 2 leads to the filled entry names[1].
    const Case cases[] = {
        {"plate at the face area", 0x80, 0x82, 0, true, 30},
        {"centred in the plate width", 0xC0, 0x82, 0, true, 30 + (100 - 16) / 2},
        {"the side draws no plate", 0x40, 0x82, 0, false, 0},
        {"the character allows none", 0x80, 0x02, 0, false, 0},
        {"its name number names no name", 0x80, 0x80, 0, false, 0},
        {"the page kind shows no face", 0x80, 0x82, 0x80, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CharNameTable[3].faceOptions = c.faceOptions;
        Side f = side1();
        f[FacePlateMode] = c.plateMode;
        f[FaceAreaX] = 30, f[FaceAreaY] = 20;
        f[24] = -1;  // the character's colour
        f[26] = 16, f[27] = 16, f[28] = 16, f[29] = 20;
        f[30] = 0xFF;
        FaceModeTable[0] = c.pageMode;
        // The cases follow each other through again() without fresh(), so the last case's name has
        // to be wiped or it would count as drawn.
        DXGLfillRect(CANVAS, nullptr, BG);
        again(faceInit(1, f) + "\\Face(3,7)");
        const std::array<int, 3> b = name();
        EXPECT_EQ(b[2] > 0, c.drawn);
        if (c.drawn) {
            EXPECT_EQ(b[0], c.x1);
            EXPECT_EQ(b[1], 20);
        }
    }
}

}  // namespace
