// Music of channel counts whose frame does not divide 64 KB, played by a
// game in a headless run: MPlay streams it with its loop, MGetPos follows
// it every frame, and no box names a WAV file in its place.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "lib/sounddata.h"
#include "saves/runner_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each piece of music is played, its position latched at once (300, 301),
// then the last one's position read every frame: 302 the lowest, 303 the
// highest seen.
const char kMusic[] =
    ":Start\n"
    "MPlay 10, \"tri\", 1000, 20000, 100, 100\n"
    "MGetPos 10, 300\n"
    "MPlay 10, \"five1\", 1000, 20000, 100, 100\n"
    "MGetPos 10, 301\n"
    "@302 = 99999\n"
    "@303 = -99999\n"
    ":Loop\n"
    "Wait 1\n"
    "MGetPos 10, 304\n"
    "If2 @304 < @302\n"
    "  @302 = @304\n"
    "EndIf\n"
    "If2 @304 > @303\n"
    "  @303 = @304\n"
    "EndIf\n"
    "Jump \"Loop\"\n";

using MusicRun = RunnerGame;

TEST_F(MusicRun, ThreeAndSixChannelMusicPlaysInAGame)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    ASSERT_TRUE(writeScript(game, kMusic));
    const struct {
        const char* name;
        int channels;
    } files[] = {{"tri", 3}, {"five1", 6}};
    for (const auto& f : files) {
        const Bytes b = TESTencodeOgg(TESTchannelTones(30000, f.channels), f.channels, 44100);
        ASSERT_TRUE(TESTwriteFile(game + "/Sound/" + f.name + ".ogg", std::string(b.begin(), b.end())));
    }
    const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 40 --regs regs.bin", here);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_EQ(r.out.find("Cannot open file"), std::string::npos) << r.out;
    const std::string regs = TESTreadFile(here + "/regs.bin");
    const char* what[] = {"3 channels at once", "6 channels at once", "6 channels, lowest", "6 channels, highest"};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(what[k]);
        EXPECT_GE(regAt(regs, 300 + k), 0) << "-1: no music plays";
        EXPECT_LT(regAt(regs, 300 + k), 20000) << "the position stays within the loop";
    }
}

}  // namespace
