// Pen, line, page and wait escapes from compiled message blocks: frames of
// the timed and page waits, the end of a message with its canvas clear and
// name plate, register text with line feeds, and the pen escapes.
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include "base/cursor.h"
#include "base/input.h"
#include "base/reset.h"
#include "base/surface.h"
#include "escfixture.h"
#include "game/charname.h"
#include "lib/testlib.h"
#include "plat/font.h"
#include "script/pagemode.h"
#include "text/escface.h"
#include "text/font.h"
#include "text/msgcmd.h"
#include "text/msgkeys.h"
#include "text/printf.h"

namespace {

constexpr uint32_t KEY = 0xFF101010u, INK = 0xFFFFFFFFu;
constexpr int CANVAS = 20;
constexpr uint32_t kAdvance = 0x10;  // the default advance key: logical button 4 (OK)

class EscPage : public EscTest {
protected:
    int frameNo = 0;

    void SetUp() override
    {
        TESTbackend().fontStub = 1;
        EscTest::SetUp();
        FONTdeleteAll();
        ASSERT_GT(PLATfontEnumFaces(), 0);
        // Units 4 pixels wide per column pair, 8 high; twice that doubled.
        FontTable[0][0].normal = PLATfontCreate(0, 8, 2, 400, 0, 0);
        FontTable[0][0].dbl = PLATfontCreate(0, 16, 4, 400, 0, 0);
        TextColourSets[0][1] = INK;
        canvas(320, 100);
        win->size = 0;
        win->advance = 24;
        win->lineHeight = 30;
        win->colour = 1;
        win->backColour = -1;
        win->outlineFirst = win->outlineLast = -1;
        repeatMask2 = heldMask = 0;
        frameNo = 0;
        // A replayed page is shown in the same window.
        replayMsgWinId = kCell;
    }
    void TearDown() override
    {
        repeatMask2 = heldMask = 0;
        DXGLfreeSurf(CANVAS);
        EscTest::TearDown();
        BASEreset();
        TESTbackend().fontStub = 0;
        PLATfontReset();
    }
    void canvas(int w, int h)
    {
        DXGLfreeSurf(CANVAS);
        ASSERT_EQ(DXGLcreateSurf(CANVAS, w, h, 0), 1);
        DXGLfillRect(CANVAS, nullptr, INK);
        CellRec* c = showing();
        c->srcSurf = CANVAS;
        c->srcX = c->srcY = 0;
        c->srcW = w;
        c->srcH = h;
        c->colourKey = KEY;
    }
    // Runs one message block to the script's end; each under a name of its
    // own, as the script cache keeps what it loaded.
    void run(const std::string& text)
    {
        const std::string name = "m" + std::to_string(++scripts) + ".gks";
        start("{5 " + text + "}\n", name.c_str());
        EXPECT_LT(runFrames(10), 10) << text;
    }
    int scripts = 0;
    static CellRec* showing() { return CELLget(kCell); }
    static CellRec* task() { return CELLget(TASK_MAIN); }
    static uint32_t px(int x, int y)
    {
        SurfRec* r = DXGLgetSurf(CANVAS);
        return reinterpret_cast<const uint32_t*>(r->pixels + int64_t(y) * r->pitch)[x];
    }
    static int count(int x0, int y0, int x1, int y1, uint32_t colour)
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += px(x, y) == colour;
        return n;
    }
    // The message, then register 100 set: the frame (from 1) in which the
    // script went past the message, 0 when it did not within max frames.
    void begin(const std::string& text) { start("{5 " + text + "}\n@100 = 1\n:L\nWait 1\nJump \"L\"\n"); }
    int step()
    {
        frameNo++;
        EXPECT_EQ(SCRrunFrame(), 0);
        return RegisterFile[100];
    }
    int passedWithin(int max)
    {
        for (int i = 0; i < max; i++)
            if (step())
                return frameNo;
        return 0;
    }
    static void putText(int reg, const std::string& s) { std::memcpy(&RegisterFile[reg], s.c_str(), s.size() + 1); }
};

TEST_F(EscPage, TimedWaitsHoldTheScriptForTheirFrames)
{
    struct Case {
        const char* text;
        uint32_t held;
        int frame;  // in which the text goes on
    };
    const Case cases[] = {
        {"\\t(0)", 0, 1},
        {"\\t(-3)", 0, 1},
        {"\\t(1)", 0, 2},
        {"\\t(10)", 0, 11},
        {"\\tk(100)", 0, 101},
        {"\\tk(100)", 1u << 4, 26},  // OK held: four times as fast
        {"\\tk(100)", (1u << 4) | (1u << 5), 7},  // cancel held: sixteen times
        {"\\t(-2147483648)", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        heldMask = c.held;
        begin(c.text);
        EXPECT_EQ(passedWithin(120), c.frame);
        // The window stays marked as waiting until something clears it.
        EXPECT_EQ(win->waiting, c.frame > 1 ? 1 : 0);
    }
}

TEST_F(EscPage, CountdownOfALongWaitSaturates)
{
    // n * 16 + 16 wraps to 0 in 32 bits for these.
    for (const char* text : {"\\t(268435455)", "\\t(2147483647)", "\\tk(2147483647)"}) {
        SCOPED_TRACE(text);
        fresh();
        begin(text);
        EXPECT_EQ(passedWithin(50), 0);
        EXPECT_EQ(task()->waitCount, INT32_MAX - 50 * 16);
    }
}

TEST_F(EscPage, PageWaitEndsOnAPressAfterItsArrivalFrame)
{
    win->waitPosX = 7;
    win->waitPosY = 9;
    begin("a\\p");
    repeatMask2 = kAdvance;  // pressed in the arrival frame: ignored
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(win->pageWaitShown, 1);
    EXPECT_EQ(win->waiting, 1);
    EXPECT_EQ(win->waitIconX, 7);
    EXPECT_EQ(win->waitIconY, 9);
    EXPECT_EQ(win->waitIconKind, 0);
    repeatMask2 = 0;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(win->waiting, 0);
    EXPECT_EQ(step(), 0);
    repeatMask2 = kAdvance;
    // Ends in the frame of the press; the rest follows in the next frame.
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(win->pageWaitShown, 0);
    repeatMask2 = 0;
    EXPECT_EQ(step(), 1);

    // Another key, or the advance key with advancing by key off, ends nothing.
    const std::pair<uint32_t, uint32_t> keys[] = {{0xCF, 0x1}, {0xCD, kAdvance}};
    for (const auto& [enable, key] : keys) {
        fresh();
        msgKeyEnable = enable;
        begin("\\p");
        step();
        repeatMask2 = key;
        EXPECT_EQ(passedWithin(5), 0);
    }
}

TEST_F(EscPage, PageWaitPlacesItsIcon)
{
    struct Case {
        uint32_t flags;
        int32_t x, y;
    };
    // pen (40, 60) at scale 1, showing cell at (100, 200), wait place (7, 9)
    const Case cases[] = {
        {0x000, 7, 9},
        {0x001, 0, 9},
        {0x203, 40, 69},
        {0x707, 140, 260},
        {0x406, 147, 209},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        fresh();
        showing()->x = 100;
        showing()->y = 200;
        begin("\\WaitPos(" + std::to_string(c.flags) + ",7,9)\\v(40,60)\\p");
        step();
        EXPECT_EQ(win->waitPosFlags, c.flags);
        EXPECT_EQ(win->waitIconX, c.x);
        EXPECT_EQ(win->waitIconY, c.y);
    }
    // Left-out arguments keep the current place.
    fresh();
    win->waitPosFlags = 0x102;
    win->waitPosX = 3;
    win->waitPosY = 4;
    run("\\WaitPos(5)");
    EXPECT_EQ(win->waitPosFlags, 5u);
    EXPECT_EQ(win->waitPosX, 3);
    EXPECT_EQ(win->waitPosY, 4);
}

TEST_F(EscPage, PageWaitEndsAtOnceInSkipAndReplay)
{
    PageModeWord |= PageModeSkipActive;
    begin("\\p");
    EXPECT_EQ(step(), 0);  // ends the task's turn
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(win->pageWaitShown, 0);

    fresh();
    PageModeWord |= PageModeReplay;
    replayTask = TASK_MAIN;
    win->pageWaitShown = 1;
    win->waiting = 1;
    // Waits do nothing on a replayed page: the script runs to its end at once.
    start("{5 \\p}\n@100 = 1\n");
    EXPECT_EQ(runFrames(3), 0);
    EXPECT_EQ(RegisterFile[100], 1);
    EXPECT_EQ(win->pageWaitShown, 0);
    EXPECT_EQ(win->waiting, 0);
}

TEST_F(EscPage, PageWaitHidesShowsAndHoldsForTheMessageObjects)
{
    ASSERT_NE(CELLalloc(7), nullptr);
    CELLget(7)->shown = 1;
    MsgObjectList.entry[0] = {7, -1};
    MsgObjectList.count = 1;
    msgHideRequest = 1;
    begin("\\p");
    repeatMask2 = kAdvance;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(CELLget(7)->shown, 0);
    EXPECT_EQ(CELLget(7)->changed, 1);
    EXPECT_EQ(msgHidden, 1);
    EXPECT_EQ(win->waiting, 1);
    // Hidden: the key does nothing.
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(win->pageWaitShown, 0);
    msgShowRequest = 1;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(CELLget(7)->shown, 1);
    EXPECT_EQ(msgHidden, 0);
    EXPECT_EQ(win->waiting, 0);
    // Shown again, the wait arms and the next press ends it.
    repeatMask2 = 0;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(win->pageWaitShown, 1);
    repeatMask2 = kAdvance;
    step();
    repeatMask2 = 0;
    EXPECT_EQ(step(), 1);

    // Byte 2 of the cursor-hide word holds the wait.
    fresh();
    cursorHideWord = 0x10000;
    begin("\\p");
    step();
    repeatMask2 = kAdvance;
    EXPECT_EQ(passedWithin(3), 0);
    EXPECT_EQ(win->waiting, 1);
    EXPECT_EQ(win->pageWaitShown, 0);

    // A window that does not hold ignores both the request and the word.
    fresh();
    ASSERT_NE(CELLalloc(7), nullptr);
    CELLget(7)->shown = 1;
    MsgObjectList.entry[0] = {7, -1};
    MsgObjectList.count = 1;
    msgHideRequest = 1;
    cursorHideWord = 0x10000;
    win->flags = MsgWinFlagNoHold;
    begin("\\p");
    step();
    repeatMask2 = kAdvance;
    step();
    repeatMask2 = 0;
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(CELLget(7)->shown, 1);
    EXPECT_EQ(msgHideRequest, 1);
}

TEST_F(EscPage, EndOfMessageKeepsTheFaceAreaOfTheDoubledCanvas)
{
    canvas(800, 600);
    showing()->effect = 18;  // half-size reduction: double mode
    smoothOffFlag = 0;
    smoothOffPending = 1;
    faceChar = 3;
    *MSGfaceField(win, 1, 20) = 0;
    *MSGfaceField(win, 1, 21) = 0;
    *MSGfaceField(win, 1, 22) = 200;
    *MSGfaceField(win, 1, 23) = 150;
    win->originX = 10;
    win->originY = 20;
    run("\\e");
    EXPECT_EQ(count(0, 0, 400, 300, INK), 400 * 300);
    EXPECT_EQ(count(0, 0, 800, 600, KEY), 800 * 600 - 400 * 300);
    EXPECT_EQ(showing()->changed, 1);
    // The new smoothing is for the next message: the pen keeps the old scale.
    EXPECT_EQ(smoothOffFlag, 1);
    EXPECT_EQ(win->penX, 20);
    EXPECT_EQ(win->penY, 40);
    EXPECT_EQ(win->lineStartX, 20);
    EXPECT_EQ(msgTextExtent.minX, 10);
    EXPECT_EQ(pageTextExtent.lastY, 20);

    // At scale 1 the area is the top-left quarter, and the face-less side's
    // rectangle is kept when no face character is set.
    fresh();
    canvas(200, 100);
    *MSGfaceField(win, 0, 20) = 10;
    *MSGfaceField(win, 0, 21) = 5;
    *MSGfaceField(win, 0, 22) = 20;
    *MSGfaceField(win, 0, 23) = 10;
    run("\\e");
    EXPECT_EQ(count(10, 5, 30, 15, INK), 200);
    EXPECT_EQ(count(0, 0, 100, 50, KEY), 100 * 50 - 200);
    EXPECT_EQ(count(100, 0, 200, 100, INK) + count(0, 50, 100, 100, INK), 100 * 100 + 100 * 50);

    // \ea and \e of a replayed page clear the whole surface.
    for (bool replay : {false, true}) {
        fresh();
        canvas(200, 100);
        *MSGfaceField(win, 0, 22) = 20;
        *MSGfaceField(win, 0, 23) = 10;
        if (replay) {
            PageModeWord |= PageModeReplay;
            replayTask = TASK_MAIN;
        }
        run(replay ? "\\e" : "\\ea");
        EXPECT_EQ(count(0, 0, 200, 100, KEY), 200 * 100) << replay;
    }
}

TEST_F(EscPage, EndOfMessageFillsOnlyInsideTheCanvas)
{
    struct Case {
        int32_t srcX, srcY, srcW, srcH, fx, fy, fw, fh;
    };
    const Case cases[] = {
        {0, 0, 2000, 2000, 0, 0, 0, 0},
        {-50, -40, 100, 100, 0, 0, 0, 0},
        {0, 0, INT32_MAX, INT32_MAX, 10, 10, INT32_MAX, INT32_MAX},
        {0, 0, 200, 100, -1000, -1000, 990, 1000},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.srcW);
        fresh();
        canvas(64, 32);
        showing()->effect = 18;
        CellRec* cell = showing();
        cell->srcX = c.srcX;
        cell->srcY = c.srcY;
        cell->srcW = c.srcW;
        cell->srcH = c.srcH;
        faceChar = 1;
        *MSGfaceField(win, 1, 20) = c.fx;
        *MSGfaceField(win, 1, 21) = c.fy;
        *MSGfaceField(win, 1, 22) = c.fw;
        *MSGfaceField(win, 1, 23) = c.fh;
        run("\\e");
        EXPECT_EQ(count(0, 0, 64, 32, KEY) + count(0, 0, 64, 32, INK), 64 * 32);
    }
}

TEST_F(EscPage, EndOfMessageResetsPenLinesAndStyles)
{
    win->baseColour = 4;
    win->baseOutlineFirst = 2;
    win->baseOutlineLast = 9;
    win->baseSize = -3;  // one size above the base
    textSizeBasePending = 6;
    win->baseAdvance = 30;
    win->baseRubyColour = 5;
    win->baseRubySize = 9;
    win->baseRubyRaise = 7;
    win->rubyWidth = 77;
    win->originX = 12;
    win->originY = 8;
    win->column = 9;
    win->line = 3;
    win->pageWaitShown = 1;
    run("abc\\e");
    EXPECT_EQ(win->colour, 4);
    EXPECT_EQ(win->outlineFirst, 2);
    EXPECT_EQ(win->outlineLast, 9);
    EXPECT_EQ(win->size, 9);
    EXPECT_EQ(win->height, TextSizeTable[9].height);
    EXPECT_EQ(win->advance, 30);
    EXPECT_EQ(win->rubyColour, 5);
    EXPECT_EQ(win->rubySize, 9);
    EXPECT_EQ(win->rubyAdvance, TextSizeTable[9].width);
    EXPECT_EQ(win->rubyRaise, 7);
    EXPECT_EQ(win->rubyWidth, 77);
    EXPECT_EQ(win->column, 0);
    EXPECT_EQ(win->line, 0);
    EXPECT_EQ(win->penX, 12);
    EXPECT_EQ(win->penY, 8);
    EXPECT_EQ(win->pageWaitShown, 0);
    EXPECT_EQ(textSizeBase, 6);
    const TextExtentRec point{12, 8, 12, 8, 12, 8, 12, 8};
    EXPECT_EQ(std::memcmp(&msgTextExtent, &point, sizeof point), 0);
    EXPECT_EQ(std::memcmp(&pageTextExtent, &point, sizeof point), 0);
}

class EscPlate : public EscPage {
protected:
    void SetUp() override
    {
        EscPage::SetUp();
        canvas(320, 200);
        DXGLfillRect(CANVAS, nullptr, KEY);
        std::strcpy(CharNameTable[3].names[0].name, "\x88\x9f\x88\x9f");  // two kanji
        CharNameTable[3].nameColour = 1;
        NamePlatePresets[1] = {0, 0, 0, 1, 28, 40};
        NamePlatePresets[0] = {0, 0, 0, 1, 14, 20};
        msgPageState = 0x21;
        faceChar = 3;
        win->originX = 10;
        win->originY = 20;
    }
    // Ink of a plate drawn at the pen (its units are boxes 8 pixels high).
    static int plateInk(int x, int y) { return count(x, y, x + 60, y + 8, INK); }
};

TEST_F(EscPlate, EndOfMessageDrawsOnePlatePerPage)
{
    FaceModeTable[0] = 0x10000;
    run("\\e");
    EXPECT_GT(plateInk(10, 20), 0);
    EXPECT_EQ(msgPageState, 0x61);
    EXPECT_EQ(win->penX, 38);
    EXPECT_EQ(win->lineStartX, 38);
    EXPECT_EQ(win->penY, 60);
    EXPECT_EQ(msgTextExtent.minY, 60);
    // The next end of message of the page: no plate, the text not moved.
    DXGLfillRect(CANVAS, nullptr, KEY);
    run("\\e");
    EXPECT_EQ(count(0, 0, 320, 200, INK), 0);
    EXPECT_EQ(win->penX, 10);
    EXPECT_EQ(win->penY, 20);

    // An empty name draws nothing and still moves the text by textDx.
    fresh();
    FaceModeTable[0] = 0x10000;
    CharNameTable[3].names[0].name[0] = 0;
    run("\\e");
    EXPECT_EQ(count(0, 0, 320, 200, INK), 0);
    EXPECT_EQ(win->penX, 38);
    EXPECT_EQ(win->penY, 20);
    EXPECT_EQ(msgPageState & 0x40, 0x40);
}

TEST_F(EscPlate, NewLineShiftsOnlyItsOwnLine)
{
    FaceModeTable[0] = 0x20000;
    win->lineStartX = 16;
    win->penY = 20;
    run("\\n");
    EXPECT_GT(plateInk(10, 50), 0);
    EXPECT_EQ(win->line, 1);
    EXPECT_EQ(win->penY, 20 + 30 + 40);
    EXPECT_EQ(win->penX, 38);
    EXPECT_EQ(win->lineStartX, 16);
    EXPECT_EQ(msgPageState & 0x40, 0x40);
}

TEST_F(EscPlate, PageKindModeDecidesThePlate)
{
    struct Case {
        int32_t mode;
        bool replay, newLine, plate;
    };
    const Case cases[] = {
        {0x10000, false, false, true},
        {0x10000, false, true, false},  // \n needs bit 17
        {0x20000, false, true, true},
        {0x810000, false, false, false},  // bit 23 forbids it
        {0, true, false, true},  // replayed \e: bit 15 clear is enough
        {0x8000, true, false, false},
        {0x1008000, true, false, true},
        {int32_t(0x81008000), true, false, false},
        {0x2000000, true, true, true},
        {0x200, true, true, true},
        {0x8200, true, true, false},
        {0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " " << c.replay << c.newLine);
        fresh();
        curPageKind = 2;
        replayPageKind = 4;
        FaceModeTable[c.replay ? 4 : 2] = c.mode;
        if (c.replay) {
            PageModeWord |= PageModeReplay;
            replayTask = TASK_MAIN;
        }
        run(c.newLine ? "\\n" : "\\e");
        EXPECT_EQ((msgPageState & 0x40) != 0, c.plate);
        // A replayed page keeps the offsets after its message.
        if (c.plate && c.replay) {
            EXPECT_EQ(pagePrintOffset[0], 14);
        }
    }
    // No face on the page, or a page kind outside the table: no plate.
    for (int32_t kind : {0, 15, -1}) {
        fresh();
        FaceModeTable[0] = 0x10000;
        curPageKind = kind;
        if (kind == 0)
            msgPageState = 1;
        run("\\e");
        EXPECT_EQ(msgPageState & 0x40, 0) << kind;
    }
}

TEST_F(EscPage, RegisterTextBreaksLinesAtLineFeeds)
{
    win->advance = 2;  // one pixel a half-width column
    win->originX = 5;
    win->lineStartX = 5;
    win->penX = 5;
    win->penY = 10;
    putText(300, "ab\ncd");
    DXGLfillRect(CANVAS, nullptr, KEY);
    run("\\$(300)");
    EXPECT_EQ(win->line, 1);
    EXPECT_EQ(win->penX, 7);
    EXPECT_EQ(win->penY, 40);
    EXPECT_EQ(win->column, 2);
    EXPECT_GT(count(5, 10, 7, 18, INK), 0);
    EXPECT_GT(count(5, 40, 7, 48, INK), 0);
    EXPECT_EQ(count(0, 18, 320, 40, INK), 0);
    EXPECT_EQ(showing()->changed, 1);

    struct Case {
        std::string text;
        int32_t line, penX;
    };
    const Case cases[] = {
        {"\\\nx", 0, 5 + 2},  // the line feed guarded by the sign does not cut
        {"\x82\n", 0, 5 + 2},  // nor the one inside a double-byte pair
        {"a\n\nb", 2, 5 + 1},
        {"ab\n", 1, 5},
        {std::string(1500, 'x'), 0, 5 + 1023},  // at most 1023 bytes
        {std::string(1022, 'x') + "\x82\xa0", 0, 5 + 1022},  // cut on a character boundary
        {std::string(1022, 'x') + "\\x", 0, 5 + 1022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 8));
        fresh();
        win->advance = 2;
        win->lineStartX = win->penX = 5;
        putText(300, c.text);
        run("\\$(300)");
        EXPECT_EQ(win->line, c.line);
        EXPECT_EQ(win->penX, c.penX);
    }
    // An empty text only marks the cell.
    fresh();
    putText(300, "");
    showing()->changed = 0;
    win->penX = 5;
    run("\\$(300)");
    EXPECT_EQ(showing()->changed, 1);
    EXPECT_EQ(win->penX, 5);
}

TEST_F(EscPage, IndentMakesThePenTheStartOfFollowingLines)
{
    win->penX = 8;
    win->lineStartX = 8;
    run("\x88\x9f\x88\x9f\\x\\n\\n");
    EXPECT_EQ(win->lineStartX, 8 + 48 + 12);
    EXPECT_EQ(win->lineStartColumn, 5);
    EXPECT_EQ(win->penX, 68);
    EXPECT_EQ(win->column, 5);
    EXPECT_EQ(win->line, 2);
    EXPECT_EQ(win->penY, 60);
}

TEST_F(EscPage, PenEscapesCountFromTheOriginAtTheWindowScale)
{
    struct Case {
        const char* text;
        bool doubled;
        int32_t penX, penY, lineStartX, lineStartColumn;
    };
    // origin (30, 40), face-less side's origin (10, 15), print offsets (1, 2) and (3, 4)
    const Case cases[] = {
        {"\\v(5,6)", false, 39, 52, 0, 0},
        {"\\v(5,6)", true, 78, 104, 0, 0},
        {"\\va(5,6)", false, 29, 37, 0, 0},
        {"\\xp(100,200)\\v(0,0)", false, 104, 206, 0, 0},
        {"\\xi(3,50)", true, 0, 0, 108, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        showing()->effect = c.doubled ? 18 : 0;
        win->originX = 30;
        win->originY = 40;
        *MSGfaceField(win, 0, 0) = 10;
        *MSGfaceField(win, 0, 1) = 15;
        // The offsets are set in the statement before the escape, and a
        // replayed page keeps them.
        PageModeWord |= PageModeReplay;
        replayTask = TASK_MAIN;
        textPrintOffset[0] = 1;
        textPrintOffset[1] = 2;
        pagePrintOffset[0] = 3;
        pagePrintOffset[1] = 4;
        run(c.text);
        EXPECT_EQ(win->penX, c.penX);
        EXPECT_EQ(win->penY, c.penY);
        EXPECT_EQ(win->lineStartX, c.lineStartX);
        EXPECT_EQ(win->lineStartColumn, c.lineStartColumn);
    }
    // An empty extent starts at the pen; one with text keeps its bounds.
    fresh();
    msgTextExtent = TextExtentRec{1, 2, 5, 9, 3, 3, 3, 3};
    run("\\v(7,8)");
    const TextExtentRec want{1, 2, 5, 9, 7, 8, 7, 8};
    EXPECT_EQ(std::memcmp(&msgTextExtent, &want, sizeof want), 0);
    EXPECT_EQ(pageTextExtent.minX, 7);
    EXPECT_EQ(pageTextExtent.maxY, 8);
}

TEST_F(EscPage, SpeedAndInstantSwitches)
{
    msgTextSpeed[0] = 30;
    msgTextSpeed[1] = 10;
    curPageRead = 1;
    showing()->waitCount = 99;
    run("\\TextWait(-1)");
    EXPECT_EQ(win->charInterval, 10);
    EXPECT_EQ(showing()->waitCount, 0);
    run("\\TextWait(45)\\w");
    EXPECT_EQ(win->charInterval, 45);
    EXPECT_EQ(win->instant, 1);
    run("\\w\\r");
    EXPECT_EQ(win->instant, 0);
}

TEST_F(EscPage, CellMovesWithTheWindow)
{
    ASSERT_NE(CELLalloc(7), nullptr);
    CellRec* c = CELLget(7);
    c->x = 10;
    c->y = 20;
    c->priority = 3;
    showing()->x = 100;
    showing()->y = 200;
    showing()->priority = 50;
    c->changed = showing()->changed = 0;
    run("\\vw(7,15,10,5)");
    EXPECT_EQ(c->x, 15);
    EXPECT_EQ(c->y, 10);
    EXPECT_EQ(c->priority, 5);
    EXPECT_EQ(showing()->x, 105);
    EXPECT_EQ(showing()->y, 190);
    EXPECT_EQ(showing()->priority, 52);
    EXPECT_EQ(c->changed + showing()->changed, 0);
    // A missing cell moves nothing; the showing cell itself lands where asked.
    run("\\vw(99,0,0,0)\\vw(-1,0,0,0)");
    EXPECT_EQ(showing()->x, 105);
    run("\\vw(5,1,2,3)");
    EXPECT_EQ(showing()->x, 1);
    EXPECT_EQ(showing()->y, 2);
    EXPECT_EQ(showing()->priority, 3);
}

}  // namespace
