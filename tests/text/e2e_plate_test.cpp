// The name plate of a page through the headless runner: with the presets
// the game starts with, a face chosen on the page moves the message text
// behind its plate.
#include <gtest/gtest.h>
#include <string>
#include "lib/testlib.h"
#include "text/e2e_window.h"

namespace {

// The window scene; character 3 is named, page kind 0 draws the plate at
// the end of message, and the face (no face picture laid out) leaves the
// text origin at (0, 0).
std::string script(const std::string& presets)
{
    return ":Start\n" + kTextWindowScene +
           "CShow 6, 1\n"
           "TSet 6, 18, 0, 0, 0, 0, 0, 0\n"
           "VoiceChrSet 3, 0, 0, 0, -1, 0, -1, \"\x88\x9f\x88\x9f\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"\n"
           "IPageReset\n"
           "{6 \\ms(0,18,12,24,24,30)" +
           presets +
           "\\FaceMode(0,0x10000)\\Face(3,0)\\e\x88\x9f}\n"
           "@100 = 1\n"
           ":Loop\n"
           "Wait 1\n"
           "Jump \"Loop\"\n";
}

// Dark pixels in a rectangle of the page.
int ink(const TestPage& p, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint32_t c = p.at(x, y);
            n += ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 3 * 96;
        }
    return n;
}

}  // namespace

TEST(PlateEndToEnd, TheStartUpPresetsMoveTheTextBehindThePlate)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    struct Case {
        const char* what;
        const char* presets;
        int dx, dy;  // where the line's one character starts in the canvas
    };
    const Case cases[] = {
        {"start-up presets", "", 28, 40},
        {"presets set by hand", "\\FaceConv(1,0,0,0,11,50,60)", 50, 60},
        {"no move", "\\FaceConv(1,0,0,0,11,0,0)", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestPage p = TESTrunScriptGame(script(c.presets), 30, "plate_e2e");
        EXPECT_EQ(p.status, 0x6820 & 0xFF);
        ASSERT_EQ(p.w, 800);
        ASSERT_EQ(p.h, 600);
        ASSERT_GT(p.regs.size(), 100u);
        EXPECT_EQ(p.regs[100], 1) << "the script went past the message";
        // The character's ink lies in its 24-pixel box at the moved pen, and
        // nothing in the rows of that box lies to its left.
        const int x = c.dx, y = 400 + c.dy;
        EXPECT_GT(ink(p, x, y, x + 30, y + 30), 20);
        EXPECT_EQ(ink(p, 0, y + 4, x, y + 24), 0);
    }
}
