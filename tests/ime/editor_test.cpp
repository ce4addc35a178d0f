// The text-entry editor run by a compiled script (IMMCtrl 0x80, 0x81, 0x90,
// 0x91, then 0x92 and 0x94 each frame), fed with SDL key and text events
// through the platform's queue, in both encodings.
#include <cstdio>
#include <string>
#include <vector>
#include "base/surface.h"
#include "engine/shell.h"
#include "game/regtext.h"
#include "game/textentry.h"
#include "ime_fixture.h"
#include "input/input_fixture.h"
#include "lib/testlib.h"
#include "plat/sysinfo.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "plat/font.h"
#include "text/font.h"
#include "text/msgwin.h"
#include "text/printf.h"

namespace {

// begin() makes kCanvas the source surface of cell kCell, and the script names that cell as the
// place to draw the field, so pixel() can read the drawn text straight from the surface.
constexpr int kCell = 5, kCanvas = 20;
// Command 0x90 takes the field's starting text from kSourceReg, and 0x94 copies the edited text to
// kTextReg once a frame.
constexpr int kTextReg = 1000, kSourceReg = 2000;

// What the printer drew: the pieces' texts in Shift-JIS.
std::vector<std::string>& runs()
{
    static std::vector<std::string> r;
    return r;
}

// Keeps what follows the first ": " of each debug line that begins with "TextRun " and drops other
// lines. A later ": " inside the drawn text therefore stays part of it.
void captureRun(int32_t, uint32_t, const char* text)
{
    const char* colon = std::strstr(text, ": ");
    if (std::strncmp(text, "TextRun ", 8) == 0 && colon) runs().push_back(colon + 2);
}

struct FieldSetup {
    int maxLength = 40;
    int columns = 20;
    std::string text;  // Shift-JIS, through register kSourceReg
    // Passed to 0x92 every frame; the decision comes back in register 201.
    uint32_t endMask = 0;
    std::string extra;  // statements after the editing begins
};

// Everything before :Loop runs once, with the extra statements after the field is active. The loop
// then runs the editor (0x92, caret to registers 202 and 203), copies the text out (0x94) and
// gives up the frame with Wait 1. The arguments below must keep the order of the format's
// placeholders.
std::string script(const FieldSetup& s)
{
    char buf[4096];
    std::snprintf(buf, sizeof buf,
        ":Start\n"
        "IMMCtrl 300, 0x11, 1\n"
        "IMMCtrl 300, 0x80, 0, %d, %d, %d, 0, 8, 64, 16, 16, -1, -1, -1, -1, 0\n"
        "IMMCtrl 300, 0x81, 0, 7, 1, -1, -1, -1, 0\n"
        "IMMCtrl 300, 0x81, 0, 3, 2, -1, -1, -1, 0\n"
        "IMMCtrl 300, 0x90, 0, %d\n"
        "IMMCtrl 300, 0x91, 0\n"
        "%s"
        ":Loop\n"
        "IMMCtrl 201, 0x92, %u, 202, 203\n"
        "IMMCtrl 300, 0x94, %d, 0\n"
        "Wait 1\n"
        "Jump \"Loop\"\n",
        kCell, s.maxLength, s.columns, kSourceReg, s.extra.c_str(), s.endMask, kTextReg);
    return buf;
}

class Editor : public InputTest {
protected:
    std::string game;
    WinHandle window = nullptr;
    int unicode = 0;
    FieldSetup setup;

    // Left empty because begin() calls InputTest::Start() itself, once the video subsystem is up
    // and the test has chosen its encoding.
    void Start() override {}
    // Starts the game with the field set up in one encoding.
    void begin(int wide, const FieldSetup& s)
    {
        unicode = wide;
        setup = s;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        InputTest::Start();
        TEXTENTRYreset();
        TESTbackend().fontStub = 1;
        TESTbackend().debugCapture = captureRun;
        runs().clear();
        ASSERT_TRUE(PLATregisterClass("imeedit", imeTestProc));
        window = PLATcreateWindow("imeedit", "t", WS_CAPTION | WS_SYSMENU);
        ASSERT_NE(window, nullptr);
        sysUnicode = wide;
        ASSERT_EQ(IMEattach(window), 1);
        IMEclearRequests();
        IMEsetCompositionLimit(200);
        game = TESTmakeTempDir("imeedit");
        const std::string src = script(s);
        ScriptCompileResult out;
        // The script is compiled in memory and its image written below a temporary program folder.
        // The folder must be set before SCRstartScript() looks the script up by name.
        ASSERT_EQ(SCRcompileSource(src.c_str(), src.size(), &out), 1);
        ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/_system.gkx",
            std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())));
        PLATsetProgramFolder(game.c_str());
        SYSinitEnvironment();
        // Set a second time, after SYSinitEnvironment(), so that the cells, the script and the
        // field start in the wanted encoding whatever that call leaves in the flag.
        sysUnicode = wide;
        CELLstartup();
        ASSERT_EQ(DXGLcreateSurf(kCanvas, 160, 64, 0), 1);
        CellRec* cell = CELLalloc(kCell);
        ASSERT_NE(cell, nullptr);
        cell->srcSurf = kCanvas;
        smoothOffFlag = 1;
        // Stub faces: a box per character in the style's colour.
        FONTdeleteAll();
        ASSERT_GT(PLATfontEnumFaces(), 0);
        FontTable[0][0].normal = PLATfontCreate(0, 16, 8, 400, 0, 0);
        FontTable[0][0].dbl = PLATfontCreate(0, 32, 16, 400, 0, 0);
        TextFontMap[0] = {0, 0};
        // The text has to be in its registers before the script starts, since 0x90 reads it during
        // the set-up statements.
        ASSERT_TRUE(GAMEstoreRegText(kSourceReg, 1000, s.text.c_str()));
        ASSERT_TRUE(SCRstartScript("_system.gks"));
        gameRunning = 1;
        // The field is set up and the editor's first step takes the change.
        step(2);
        ASSERT_EQ(IMEgetOpen(), 1);
    }
    // Tests that loop over encodings call this followed by SetUp() at the end of each pass. After
    // the last pass the framework calls it again with no begin() in between, which is why window
    // and game are cleared here and tested before use.
    void TearDown() override
    {
        FONTdeleteAll();
        TESTbackend().fontStub = 0;
        TESTbackend().debugCapture = nullptr;
        IMEdetach();
        if (window) PLATdestroyWindow(window);
        window = nullptr;
        PLATsetProgramFolder(nullptr);
        if (!game.empty()) TESTremoveDir(game);
        game.clear();
        DXGLfreeSurf(kCanvas);
        sysUnicode = 0;
        InputTest::TearDown();
        PLATreset();
        BASEreset();
    }
    // One frame as the frame step runs it: messages, requests, input, scripts.
    void step(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            dispatchAll();
            IMEapplyRequests();
            INPupdateFrame();
            ASSERT_EQ(SCRrunFrame(), 0);
        }
    }
    // Press and release are pushed in separate frames, so one call runs the script twice. A test
    // that needs the result of the press frame itself has to push the event on its own.
    void key(SDL_Scancode sc)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        step();
        e.type = SDL_KEYUP;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        step();
    }
    // Shows the text as 0x94 last stored it, so a pushed event is visible here only after a
    // step(). The result is Shift-JIS in both encodings.
    std::string text()
    {
        char buf[4096];
        GAMEreadRegText(kTextReg, buf, sizeof buf);
        return buf;
    }
    int caretX() { return RegisterFile[202]; }
    int caretY() { return RegisterFile[203]; }
    uint32_t pixel(int x, int y)
    {
        SurfRec* s = DXGLgetSurf(kCanvas);
        // The row offset is added in bytes, as pitch counts them, before the cast; x then counts
        // 32-bit pixels.
        return reinterpret_cast<const uint32_t*>(s->pixels + size_t(y) * s->pitch)[x];
    }
    // Looks from x0 up to but not including x1, in the top 16 rows only, which is the first text
    // line. The top byte of the pixel is ignored.
    bool hasColour(int x0, int x1, uint32_t colour)
    {
        for (int y = 0; y < 16; y++)
            for (int x = x0; x < x1; x++)
                if ((pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
        return false;
    }
};

TEST_F(Editor, CommitsStopAtTheMaximumLengthAndTheTailBeyondItIsLost)
{
    struct Case {
        int wide;
        const char* start;  // the field's text
        int lefts;  // caret moves back before the commit
        const char* commit;  // UTF-8
        const char* want;  // Shift-JIS
    };
    // The limit of 10 counts bytes in the field's own encoding. In Shift-JIS 9 letters leave one
    // byte, so "x" fits and the two-byte kana does not. In Unicode "abcd" already takes 8 bytes,
    // so one kana fits and the second is dropped. With the caret moved back, the commit goes in
    // first and the tail pays: "abcdefg" + "xy" + "hi" is 11 bytes, so the "i" is lost.
    const Case cases[] = {
        {0, "abcdefghi", 0, "あ", "abcdefghi"},
        {0, "abcdefghi", 0, "x", "abcdefghix"},
        {0, "", 0, "abc", "abc"},
        {1, "", 0, "abc", "abc"},
        {0, "abcdefghi", 2, "xy", "abcdefgxyh"},
        {1, "abcd", 0, "あい", "abcd\x82\xA0"},
        {1, "abcd", 1, "xy", "abcxy"},
    };
    for (const Case& c : cases) {
        FieldSetup s;
        s.maxLength = 10;
        s.text = c.start;
        begin(c.wide, s);
        for (int i = 0; i < c.lefts; i++) key(SDL_SCANCODE_LEFT);
        ASSERT_TRUE(pushText(c.commit));
        step();
        EXPECT_EQ(text(), c.want) << c.start << " + " << c.commit << " unicode " << c.wide;
        // Each case needs a fresh game, and the closing SetUp() leaves the fixture ready for the
        // next begin() or for the framework's own TearDown().
        TearDown();
        SetUp();
    }
}

TEST_F(Editor, UpOnTheFirstLineGoesToTheStartAndDownOnTheLastToTheEnd)
{
    for (int wide = 0; wide <= 1; wide++) {
        FieldSetup s;
        s.columns = 4;
        // The caret starts at the end of the text, column 2 of the second line. A column is 8
        // pixels wide here, which gives x = 16, and the second line starts at y = 16.
        s.text = "abcdef";  // "abcd" and "ef"
        begin(wide, s);
        // Advance 16 per two columns, line height 16.
        EXPECT_EQ(caretX(), 16);
        EXPECT_EQ(caretY(), 16);
        key(SDL_SCANCODE_UP);
        EXPECT_EQ(caretX(), 16) << "same column of the line above";
        EXPECT_EQ(caretY(), 0);
        key(SDL_SCANCODE_UP);
        EXPECT_EQ(caretX(), 0) << "the start";
        EXPECT_EQ(caretY(), 0);
        // The jump to the start also moved the caret to column 0, so going down lands at x = 0 and
        // not at the earlier column.
        key(SDL_SCANCODE_DOWN);
        EXPECT_EQ(caretX(), 0);
        EXPECT_EQ(caretY(), 16);
        key(SDL_SCANCODE_DOWN);
        EXPECT_EQ(caretX(), 16) << "the end";
        EXPECT_EQ(caretY(), 16);
        // Deleting before the caret.
        key(SDL_SCANCODE_BACKSPACE);
        EXPECT_EQ(text(), "abcde");
        TearDown();
        SetUp();
    }
}

TEST_F(Editor, TextToRegisterStopsAtWholeCharactersWithin1023Bytes)
{
    const std::string single(2000, 'a');
    std::string doublesText;
    for (int i = 0; i < 1000; i++) doublesText += "\x82\xA0";
    const std::string& doubles = doublesText;
    for (int wide = 0; wide <= 1; wide++) {
        for (const std::string* t : {&single, &doubles}) {
            FieldSetup s;
            // Large enough for 2,000 letters in UTF-16, which take 4,000 bytes, so the cut seen
            // below comes from the copy to registers and not from the field.
            s.maxLength = 4000;
            s.text = *t;
            begin(wide, s);
            // Single bytes fill all 1,023. Of the two-byte characters 511 fit, making 1,022 bytes,
            // because the next one would need byte 1,024.
            EXPECT_EQ(text().size(), t == &single ? 1023u : 1022u) << "unicode " << wide;
            EXPECT_EQ(text(), t->substr(0, text().size()));
            TearDown();
            SetUp();
        }
    }
}

TEST_F(Editor, EndMaskPicksTheDecisionBit)
{
    FieldSetup s;
    // Bits 0x10 and 0x01 are both allowed to end the editing; Return must report 0x10 alone.
    s.endMask = 0x11;
    begin(0, s);
    EXPECT_EQ(RegisterFile[201], 0);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    // Pushed by hand and not through key(), because register 201 is rewritten every frame and the
    // release frame would follow the decision.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    step();
    EXPECT_EQ(RegisterFile[201], 0x10);
}

TEST_F(Editor, CompositionIsDrawnAtTheCaretAndItsCommitInserted)
{
    for (int wide = 0; wide <= 1; wide++) {
        FieldSetup s;
        s.text = "a#";
        begin(wide, s);
        // The script's two 0x81 statements give colour entry 1 to style 7 and entry 2 to style 3.
        // Two distinct colours let the pixels tell committed text from the composition.
        const uint32_t committed = 0xFFFF0000u, composing = 0xFF0000FFu;
        TextColourSets[activeColourSet][1] = committed;
        TextColourSets[activeColourSet][2] = composing;
        // begin() has already drawn the field, so the earlier runs are dropped to leave only those
        // of the next step.
        runs().clear();
        ASSERT_TRUE(pushEditing("か", 1, 0));
        step();
        // Committed text first (escaped), then the composition with style 3.
        ASSERT_GE(runs().size(), 2u);
        EXPECT_EQ(runs()[runs().size() - 2], "a\\#");
        EXPECT_EQ(runs().back(), "\x82\xA9");
        EXPECT_EQ(caretX(), 16 + 16) << "the input-method cursor after the composition";
        // "a#" is two columns, pixels 0 to 15; the backslash that escapes '#' takes no room. The
        // two-column kana follows in pixels 16 to 31.
        EXPECT_TRUE(hasColour(16, 32, composing)) << "unicode " << wide;
        EXPECT_FALSE(hasColour(0, 16, composing)) << "unicode " << wide;
        EXPECT_TRUE(hasColour(0, 16, committed)) << "unicode " << wide;
        EXPECT_EQ(pixel(150, 60), uint32_t(TEXT_PRINT_KEY));
        ASSERT_TRUE(pushText("か"));
        // Both commits wait in the queue for the same step, so the second must add to the first
        // and not replace it.
        ASSERT_TRUE(pushText("😀き"));
        step();
        EXPECT_EQ(text(), "a#\x82\xA9\x82\xAB") << "both commits, the emoji lost";
        TearDown();
        SetUp();
    }
}

TEST_F(Editor, ArgumentsOutOfRangeDoNothingAndWriteZero)
{
    FieldSetup s;
    s.text = std::string(40, 'a');
    // Each statement breaks one bound: the field number, the style number, the end of the register
    // file, a result register of 5000, or an unknown command. The 0x10 call still has to write its
    // second register, 316, although its result register is out of range.
    s.extra =
        "IMMCtrl 310, 0x80, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13\n"
        "IMMCtrl 311, 0x81, 0, 8, 1, 2, 3, 4, 5\n"
        "IMMCtrl 312, 0x81, -1, 0, 1, 2, 3, 4, 5\n"
        "IMMCtrl 313, 0x90, 7, \"zz\"\n"
        "IMMCtrl 314, 0x91, 9\n"
        "IMMCtrl 315, 0x94, 4996, 0\n"
        "IMMCtrl 5000, 0x10, 316\n"
        "IMMCtrl 317, 0x77\n";
    // 99 is none of the values expected below, so a register the script did not write cannot pass
    // for a result.
    for (int r = 310; r <= 317; r++) RegisterFile[r] = 99;
    begin(0, s);
    for (int r = 310; r <= 315; r++) EXPECT_EQ(RegisterFile[r], 0) << r;
    EXPECT_EQ(RegisterFile[316], 1) << "the enable request";
    EXPECT_EQ(RegisterFile[317], 0);
    EXPECT_EQ(activeField, 0);
    EXPECT_EQ(TextEntryFields[0].styles[0][0], 0);
    for (int f = 1; f < TEXT_FIELDS; f++)
        for (int v = 0; v < TEXT_FIELD_VALUES; v++) EXPECT_EQ(TextEntryFields[f].values[v], 0);
    // Text to register stops at the end of the register file.
    char tail[64];
    GAMEreadRegText(4996, tail, sizeof tail);
    // Registers 4996 to 4999 hold 16 bytes, so 15 of the 40 letters fit beside the terminator.
    EXPECT_EQ(std::string(tail), std::string(15, 'a'));
}

TEST_F(Editor, MaximumLengthIsBoundByTheTextBuffer)
{
    for (int wide = 0; wide <= 1; wide++) {
        FieldSetup s;
        // Far above the buffer's size, so only the buffer itself can stop the text.
        s.maxLength = 1 << 30;
        s.text = std::string(4000, 'a');
        begin(wide, s);
        for (int i = 0; i < 10; i++) ASSERT_TRUE(pushText("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
        step();
        const TextEntryField& f = TextEntryFields[0];
        if (wide) {
            // The count is bounded by the buffer, so a lost terminator gives a wrong number here
            // instead of a read past the end. The full buffer keeps one unit for the terminator:
            // two bytes in Unicode, one in Shift-JIS.
            size_t n = 0;
            while (n < TEXT_FIELD_BYTES / 2 && f.text.w[n]) n++;
            EXPECT_EQ(n, size_t(TEXT_FIELD_BYTES / 2 - 1));
        } else {
            EXPECT_EQ(strnlen(f.text.a, TEXT_FIELD_BYTES), size_t(TEXT_FIELD_BYTES - 1));
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
