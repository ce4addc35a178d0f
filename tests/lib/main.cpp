// Main of every test program: headless SDL drivers unless the caller chose
// others, so no test needs a display or a sound card.
#include <cstdlib>
#include <gtest/gtest.h>
#include "engine/install.h"
#include "lib/testlib.h"

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ENGinstall();
    PLATinstallTestBackend(&TESTbackend());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
