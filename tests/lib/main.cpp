// Main of every test program: headless SDL drivers unless the caller chose
// others, so no test needs a display or a sound card.
#include <cstdlib>
#include <gtest/gtest.h>
#include "engine/install.h"
#include "plat/audio.h"
#include "lib/testlib.h"
#include "lib/vmdiff.h"

namespace {
// Every test process runs with a runtime folder of its own: the engine's
// single-instance lock (and the runner's, which inherits the folder) then
// never meets another test's when tests run in parallel.
struct PrivateRuntimeFolder {
    std::string dir;
    PrivateRuntimeFolder()
    {
        dir = TESTmakeTempDir("xdg");
        if (!dir.empty()) setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        // Nothing a test runs writes to the home folder's saves.
        if (!dir.empty()) setenv("SORANO_SAVE_DIR", (dir + "/saves").c_str(), 1);
    }
    ~PrivateRuntimeFolder() { TESTremoveDir(dir); }
};
}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ENGinstall();
    PLATinstallTestBackend(&TESTbackend());
    PrivateRuntimeFolder runtimeFolder;
    testing::InitGoogleTest(&argc, argv);
    TESTinstallVmDiff();
    const int result = RUN_ALL_TESTS();
    // A device closed last still closes on a thread of its own, which the
    // next open would join; the game leaves it to its exit, a test waits.
    AUDreset();
    return TESTvmDiffFailed() ? 1 : result;
}
