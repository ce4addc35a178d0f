// The map screen in a game run by the headless runner: the pointer over the
// hit map and a click decide the pin whose place the colour under it names.
#include <gtest/gtest.h>
#include <string>
#include "lib/testlib.h"

namespace {

// Places 1 and 2 (pins far off the pointer) are found only by the blue
// byte of the hit map: place 1 by 0x7f, place 2 by 0x80. The hit map is
// all one colour whose blue byte is 0x80. Events 1 and 2 (indices 1 and
// 2; a filler that is never eligible takes index 0) wait in queue 2.
// Every frame the hover test runs with the decision enabled, and the
// first decided event is kept in @420.
std::string script(const std::string& hitMapKey)
{
    return ":Start\n"
           "EvtCtrl(0)\n"
           "EvtCtrl(1, 50, \"first\")\n"
           "EvtCtrl(1, 51, \"pins\")\n"
           "EvtCtrl(2, 51, 0, 0, 2, 1, 3, -2, 0)\n"
           "EvtCtrl(3, 1, \"north\", 100, 100, 5, 150, 250, 0, 0, -1, 0, -1, 1, 127)\n"
           "EvtCtrl(3, 2, \"south\", 700, 100, 6, 500, 100, 0, 0, -1, 0, -1, 1, 128)\n"
           "EvtCtrl(4, \"filler\", 999, -1, 0, 0, 0, -1, -1, 0, 0, 0, 10, 0, 0, 0)\n"
           "EvtCtrl(4, \"ev\", 1, -1, 0, 0, 1, 51, -1, 0, 0, 100, 10, 0, 0, 0)\n"
           "EvtCtrl(4, \"ev\", 2, -1, 0, 0, 2, 51, -1, 0, 0, 100, 10, 0, 0, 0)\n"
           "EvtCtrl(0x18, 2, 1)\n"
           "EvtCtrl(0x18, 2, 2)\n"
           "SMake 500, 64, 20\n"
           "SMake 503, 800, 600\n"
           "SFillR 503, 0, 0, -1, -1, 0xFF102080\n"
           "EvtCtrl(0xf0)\n" +
           hitMapKey +
           "@420 = -1\n"
           ":Loop\n"
           "@400 = 0x100\n"
           "EvtCtrl(0xf2, 400, 401, 402, 403, 404, 405)\n"
           "If @420 < 0, \"Keep\"\n"
           "Jump \"Next\"\n"
           ":Keep\n"
           "@420 = @402\n"
           ":Next\n"
           "Wait 1\n"
           "Jump \"Loop\"\n";
}

}  // namespace

TEST(MapEndToEnd, AHitMapWithoutAKeyPicksThePlaceOfItsExactColour)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const std::string dir = TESTmakeTempDir("map_e2e_input");
    ASSERT_FALSE(dir.empty());
    const std::string input = dir + "/input.txt";
    ASSERT_TRUE(TESTwriteFile(input, "2 mouse move 400 300\n5 button down 0\n7 button up 0\n"));
    struct Case {
        const char* what;
        const char* key;  // statements after the map is built
        int32_t event;    // the event index decided
    };
    const Case cases[] = {
        // The cell the map makes has no colour key: the pixel is read as it is.
        {"no key", "", 2},
        // A key is taken off the pixel and added back: the same colour.
        {"key", "CCKey 503, 0x00000010\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestPage p = TESTrunScriptGame(script(c.key), 12, "map_e2e", "--input " + TESTquote(input));
        EXPECT_EQ(p.status, 0x6820 & 0xFF);
        ASSERT_GT(p.regs.size(), 420u);
        EXPECT_EQ(p.regs[420], c.event);
    }
    TESTremoveDir(dir);
}
