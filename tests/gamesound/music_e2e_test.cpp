// Music of channel counts whose frame does not divide 64 KB, played by a
// game in a headless run: MPlay streams it with its loop, MGetPos follows
// it every frame, and no box names a WAV file in its place.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <iterator>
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

namespace {

// Where a music of `total` samples plays after n samples heard with loop
// (ls, le), le below 0 meaning the total; -1 once a one-shot has ended.
int64_t musicAt(int64_t n, int64_t ls, int64_t le, int64_t total)
{
    if (le < 0) le = total;
    if (ls < 0) return n < total ? n : -1;
    return n < le ? n : ls + (n - le) % (le - ls);
}

// A 2 s music (88,200 samples) played from the first frame; MGetPos read
// in frame 10, before any loop turns, and in the frames about its end.
TEST_F(MusicRun, MGetPosFollowsTheMusicPastItsFirstPass)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    constexpr int kTotal = 88200;
    const Bytes ogg = TESTencodeOgg(TESTchannelTones(kTotal, 2), 2, 44100);
    ASSERT_TRUE(TESTwriteFile(game + "/Sound/w1.ogg", std::string(ogg.begin(), ogg.end())));
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/.keep", ""));
    const int frames[] = {10, 100, 124, 126, 127, 128, 150, 200};
    const struct {
        const char* what;
        int ls, le;
    } cases[] = {
        {"a loop to the end of the music", 5000, -1},
        {"a loop whose end is below the total", 30000, 60000},
        {"a one-shot", -1, -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::string src = ":Start\nMPlay 5, \"w1\", " + std::to_string(k.ls) + ", " + std::to_string(k.le) +
                          ", 100, 100\n:Loop\nWait 1\n@300 = @300 + 1\n";
        for (size_t i = 0; i < std::size(frames); i++)
            src += "If2 @300 == " + std::to_string(frames[i]) + "\n  MGetPos 5, " + std::to_string(310 + i) + "\nEndIf\n";
        src += "If @300 < 210 \"Loop\"\nGameEnd 0\n";
        ASSERT_TRUE(compile("_system", src));
        const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 400 --regs regs.bin", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const std::string regs = TESTreadFile(here + "/regs.bin");
        // The samples heard grow by a step's time each frame (16 ms).
        const int64_t p10 = regAt(regs, 310);
        ASSERT_GT(p10, 0);
        for (size_t i = 1; i < std::size(frames); i++) {
            const int64_t heard = p10 + std::llround((frames[i] - 10) * 16 * 44100 / 1000.0);
            const int64_t want = musicAt(heard, k.ls, k.le, kTotal);
            // The one-shot's end falls within a step of the total.
            if (k.ls < 0 && std::llabs(heard - kTotal) < 1000) continue;
            EXPECT_NEAR(regAt(regs, 310 + int(i)), want, 2) << "frame " << frames[i] << ", " << heard << " heard";
        }
    }
}

}  // namespace
