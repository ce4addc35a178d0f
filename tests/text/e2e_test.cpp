// Message text from a compiled script, run by the headless runner: fonts
// set up with FontCtrl, a window defined with TSet on a cell that reduces
// its canvas to half size, a line typed into it and a formatted number
// printed into a surface of its own; and text typed into a filled canvas of
// each surface kind. Checked on the page the runner wrote.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "lib/testlib.h"
#include "text/e2e_window.h"

namespace {

// The page is a blue sky (cell 0); the window (cell 6) shows its 800x200
// white canvas at half size at (0, 400); the printed number (cell 7) shows
// a 200x50 white surface at (500, 20), with "00042" printed at (4, 4) from a
// 160x40 canvas. Text colours are colour number 0 of
// the empty colour sets: black.
const std::string kScript =
    ":Start\n" + kTextWindowScene +
    "CExtDraw 6, 17\n"
    "CShow 6, 1\n"
    "TSet 6, 9, 0, 0, 0, 0, 0, 0\n"
    "SMake 11, 200, 50\n"
    "SFillR 11, 0, 0, -1, -1, 0xFFFFFFFF\n"
    "CMake 7, 11, 0, 0, 200, 50, 500, 20, 0, 20\n"
    "CShow 7, 1\n"
    "SPrintf(11, 160, 40, 4, 4, 9, 24, 24, 0, -1, -1, 0, -1, \"%05d\", 42)\n"
    "{6 \x83\x65\x83\x58\x83g\x82\xcc\x8d\x73}\n"  // テストの行
    "@100 = 1\n"
    ":Loop\n"
    "Wait 1\n"
    "Jump \"Loop\"\n";

bool inside(int x, int y, int x0, int y0, int w, int h) { return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h; }

int lum(uint32_t c) { return ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3; }

}  // namespace

TEST(TextEndToEnd, ScriptTypesALineAndPrintsANumber)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const TestPage p = TESTrunScriptGame(kScript, 30, "text_e2e");

    EXPECT_EQ(p.status, 0x6820 & 0xFF);
    ASSERT_EQ(p.w, 800);
    ASSERT_EQ(p.h, 600);
    ASSERT_GT(p.regs.size(), 100u);
    EXPECT_EQ(p.regs[100], 1) << "the script went past the message block";

    // Ink only inside the window and the printed surface; the sky elsewhere.
    const uint32_t sky = 0x203080;
    int ink = 0, grey = 0, printed = 0;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            const uint32_t c = p.at(x, y);
            if (inside(x, y, 0, 400, 400, 100)) {
                ink += lum(c) < 64;
                grey += lum(c) >= 64 && lum(c) < 224;
            } else if (inside(x, y, 500, 20, 200, 50)) {
                printed += lum(c) < 128;
            } else {
                ASSERT_EQ(c, sky) << "at " << x << "," << y;
            }
        }
    // Five 24-px characters at half size: solid strokes and, where a stroke
    // edge falls inside a 2x2 block, the grey of the reduction.
    EXPECT_GT(ink, 100);
    EXPECT_GT(grey, 50);
    // The text starts at the window's origin and stays on its first line.
    for (int y = 400 + 40; y < 500; y++)
        for (int x = 0; x < 400; x++)
            ASSERT_GE(lum(p.at(x, y)), 224) << "below the first line at " << x << "," << y;
    // "00042": five digits of ink in the printed surface.
    EXPECT_GT(printed, 40);
}

TEST(TextEndToEnd, TextKeepsWhatIsInACanvasOfEveryKind)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    // A 400x100 blue canvas of each kind shown by the window's cell at
    // (0, 400) and one character typed into it at its origin.
    for (const char* kind : {"0", "0x80000000", "0x40000000"}) {
        SCOPED_TRACE(kind);
        const std::string src = ":Start\n" + kTextWindowScene + "SMake 11, 400, 100, " + kind + "\n" +
                                "SFillR 11, 0, 0, -1, -1, 0xFF0000FF\n"
                                "CMake 6, 11, 0, 0, 400, 100, 0, 400, 0, 10\n"
                                "CShow 6, 1\n"
                                "TSet 6, 18, 0, 0, 0, 0, 0, 0\n"
                                "{6 \x88\x9f}\n"
                                "@100 = 1\n"
                                ":Loop\n"
                                "Wait 1\n"
                                "Jump \"Loop\"\n";
        const TestPage p = TESTrunScriptGame(src, 30, "text_e2e_kind");
        EXPECT_EQ(p.status, 0x6820 & 0xFF);
        ASSERT_EQ(p.w, 800);
        ASSERT_EQ(p.h, 600);
        ASSERT_GT(p.regs.size(), 100u);
        EXPECT_EQ(p.regs[100], 1);
        // The character in black near the origin, blue everywhere else in
        // the canvas.
        int ink = 0, blue = 0;
        for (int y = 400; y < 500; y++)
            for (int x = 0; x < 400; x++) {
                const uint32_t c = p.at(x, y);
                if (x < 40 && y < 440)
                    ink += lum(c) < 64;
                else
                    blue += c == 0x0000FF;
            }
        EXPECT_GT(ink, 20);
        EXPECT_EQ(blue, 400 * 100 - 40 * 40);
    }
}
