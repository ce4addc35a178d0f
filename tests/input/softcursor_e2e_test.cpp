// The software cursor drawn from a picture sheet, run by the headless
// runner from a compiled script and checked on the page it left.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "lib/testlib.h"

namespace {

constexpr uint32_t kGrey = 0x808080, kRed = 0xFF0000, kCyan = 0x00FFFF;

std::string sheet(uint32_t colour)
{
    return TESTmakePngFile(std::vector<uint32_t>(16 * 16, 0xFF000000u | colour), 16, 16);
}

}  // namespace

// A grey page that is never redrawn, a 4 x 4 cursor from sheet1 at
// (400, 300); then the sheet is swapped for sheet2 while that cursor shows,
// and the pointer moves away. The page under the old cursor must be grey
// again, not a square of the new sheet.
TEST(SoftCursorEndToEnd, ASwappedSheetPutsBackThePageUnderTheCursor)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const std::string start = ":Start\n"
                              "SMake 20, 800, 600\n"
                              "SFillR 20, 0, 0, -1, -1, 0xFF808080\n"
                              "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
                              "CShow 0, 1\n"
                              "CurCtrl 0, 0x101, \"sheet1\"\n"
                              "CurCtrl 0, 0x103, 0, 0, 0, 0, 4, 4, 0, 0, 1, -1\n"
                              "CurCtrl 0, 0x203, 0, 0\n"
                              "Mouse 1\n"
                              "MPos 400, 300\n"
                              "Wait 3\n";
    const std::string idle = ":Idle\nWait 1\nJump \"Idle\"\n";
    const std::vector<TestGameFile> files = {{"Graph/sheet1.png", sheet(kRed)}, {"Graph/sheet2.png", sheet(kCyan)}};
    struct Probe {
        int x, y;
        uint32_t want;
    };
    const struct {
        const char* what;
        std::string script;
        std::vector<Probe> probes;
    } cases[] = {
        {"the cursor from the first sheet", start + idle,
            {{400, 300, kRed}, {403, 303, kRed}, {404, 300, kGrey}, {100, 100, kGrey}}},
        {"the second sheet, the pointer moved away",
            start + "CurCtrl 0, 0x101, \"sheet2\"\nMouse 1\nMPos 100, 100\nWait 3\n" + idle,
            {{400, 300, kGrey}, {403, 303, kGrey}, {401, 302, kGrey}, {100, 100, kCyan}, {103, 103, kCyan}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const TestPage p = TESTrunScriptGame(k.script, 12, "softcursor_e2e", "", files);
        EXPECT_EQ(p.status, 0x6820 & 0xFF);
        ASSERT_EQ(p.w, 800);
        for (const Probe& q : k.probes)
            EXPECT_EQ(p.at(q.x, q.y), q.want) << std::hex << p.at(q.x, q.y) << " at " << std::dec << q.x << ","
                                               << q.y;
    }
}
