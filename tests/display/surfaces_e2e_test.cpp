// Surfaces 1006 and 1007 from compiled scripts: made, filled, copied and
// drawn by cells, run by the headless runner and checked on the page.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "lib/testlib.h"
#include "sky_game.h"

TEST(SpareSurfacesEndToEnd, DrawnLikeAnyScriptSurface)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    // A red 40 x 40 in 1006, copied into the left of a green 80 x 40 in
    // 1007, both kept by SInit and erase-all (which take the sky with
    // them: it is made again); cells show 1006 at (100, 100) and 1007 at
    // (300, 100).
    const std::string made = "SMake 1006, 40, 40\n"
                             "SFillR 1006, 0, 0, -1, -1, 0xFFFF0000\n"
                             "SMake 1007, 80, 40\n"
                             "SFillR 1007, 0, 0, -1, -1, 0xFF00FF00\n"
                             "SCopy 1007, 1006\n"
                             "SInit\n"
                             "SErase\n"
                             "SMake 20, 800, 600\n"
                             "SFillR 20, 0, 0, -1, -1, 0xFF0000C0\n"
                             "CMake 1, 1006, 0, 0, 40, 40, 100, 100, 0, 10\n"
                             "CShow 1, 1\n"
                             "CMake 2, 1007, 0, 0, 80, 40, 300, 100, 0, 10\n"
                             "CShow 2, 1\n";
    const struct {
        const char* what;
        std::string script;
        std::vector<Probe> probes;
    } cases[] = {
        {"after SInit and erase-all", made,
            {{100, 100, 0xFF0000}, {139, 139, 0xFF0000}, {140, 139, kSky}, {300, 100, 0xFF0000},
                {339, 139, 0xFF0000}, {340, 100, 0x00FF00}, {379, 139, 0x00FF00}, {380, 100, kSky}}},
        {"1006 erased", made + "SErase 1006\n", {{100, 100, kSky}, {139, 139, kSky}, {300, 100, 0xFF0000}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TestPage p = runSkyGame(k.script, "spare_e2e");
        EXPECT_EQ(p.status, 0x6820 & 0xFF);
        ASSERT_EQ(p.w, 800);
        for (const Probe& q : k.probes)
            EXPECT_EQ(p.at(q.x, q.y), q.want) << std::hex << p.at(q.x, q.y) << " at " << std::dec << q.x << ","
                                               << q.y;
    }
}
