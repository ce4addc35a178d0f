// Hostile Ogg sounds met as a game meets them, in headless runs: a small
// file whose last page claims a length of gigabytes, through every loader
// that decodes a sound whole (the start-up sounds, PcmPlay, PcmLoad, a sound
// effect, SysVoice and a message voice), and a file whose honest data
// passes the cap; and music stating a rate no sound has. Memory is bounded
// by the runs' peak, against the same game with honest files.
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "base/ogg.h"
#include "lib/sounddata.h"
#include "saves/runner_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the runner as TESTrunRunner does; *peakKb gets the peak resident
// memory of the runner itself, as the kernel counted it (through the peak
// helper: a child of this program would start from its size).
TestRunResult runMeasured(const std::string& args, const std::string& cwd, const std::string& prefix, long* peakKb)
{
    const std::string file = cwd + "/peak.txt";
    std::remove(file.c_str());
    const TestRunResult r =
        TESTrunRunner(args, cwd, prefix + "exec " + TESTquote(TEST_PEAK_PROGRAM) + " " + TESTquote(file) + " ");
    *peakKb = TESTpeakKbOf(file);
    return r;
}

// The limit on the address space of a run, where the build allows one:
// far below the gigabytes the claims would take, far above what the game needs.
std::string addressLimit()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "";  // the sanitizers reserve terabytes of address space
#else
    return "ulimit -v 1500000; ";
#endif
}

const char kAllPaths[] =
    ":Start\n"
    "PcmLPlay 31, \"SEcmove\", 0, -1, 100, 100\n"
    "PcmGetPos 31, 300\n"
    "PcmLPlay 30, \"SEok\", 0, -1, 100, 100\n"
    "PcmGetPos 30, 301\n"
    "PcmLPlay 29, \"SEcancel\", 0, -1, 100, 100\n"
    "PcmGetPos 29, 302\n"
    "PcmPlay 3, \"music\", 0, -1, 100, 100\n"
    "PcmGetPos 3, 303\n"
    "PcmLoad 4, \"later\"\n"
    "PcmLPlay 4, \"later\", 0, -1, 100, 100\n"
    "PcmGetPos 4, 304\n"
    "PcmPlay 5, \"SEbell\", 0, -1, 100, 100\n"
    "PcmGetPos 5, 305\n"
    "SysVoice 1, 1, 1, 100, 1, \"hello\"\n"
    "SysVoice 16, 7, 1, 1, 306\n"
    // A message voice: character 0 speaks on voice slot 0 (channel 8);
    // cell 98's script latches the channel's position the frame it plays.
    "SMake 61, 528, 96\n"
    "CMake 61, 61, 0, 0, 528, 96, 136, 392, 0, 55\n"
    "CShow 61, 1\n"
    "TSet 61, 18, 0, 0, 0, 0, 0, 0\n"
    "VoiceChrSet 0, 200, 0, -1, -1, -1, -1, \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"\n"
    "IGblFlgSet 200, 1\n"
    "SEKWaitSet 0, 0, 8, 9, 10, 11\n"
    "@307 = -1\n"
    "CMake 98, 61, 0, 0, 1, 1, 0, 0, 0, 0\n"
    "CAnime 98, \"VoiceWatch\"\n"
    "IPageStart(60)\n"
    "{61 \\xp(8,8)\\v(0,0)\\Voice(0,0,1,100)Hello.}\n"
    "IPageEnd(61)\n"
    ":Loop\n"
    "Wait 1\n"
    "Jump \"Loop\"\n"
    ":VoiceWatch\n"
    "PcmGetPos 8, 308\n"
    "If2 @308 >= 0\n"
    "  If2 @307 < 0\n"
    "    @307 = @308\n"
    "  EndIf\n"
    "EndIf\n"
    "Wait 1\n"
    "Jump \"VoiceWatch\"\n";

const char* const kSounds[] = {"SEcmove", "SEok", "SEcancel", "music", "later", "SEbell", "hello", "00_00001"};

class HostileSounds : public RunnerGame {
protected:
    // The game with every sound made by make; the run's registers and peak.
    TestRunResult run(const std::function<Bytes(int)>& make, std::vector<int32_t>* regs, long* peakKb)
    {
        EXPECT_TRUE(writeScript(game, kAllPaths));
        for (int i = 0; i < int(std::size(kSounds)); i++) {
            const Bytes b = make(i);
            EXPECT_TRUE(TESTwriteFile(game + "/Sound/" + kSounds[i] + ".ogg", std::string(b.begin(), b.end())));
        }
        TestRunResult r = runMeasured(TESTquote(game) + " --frames 40 --regs regs.bin", here, addressLimit(), peakKb);
        const std::string raw = TESTreadFile(here + "/regs.bin");
        regs->clear();
        for (int n = 300; n < 310; n++) regs->push_back(regAt(raw, n));
        return r;
    }
};

Bytes sound(int i)
{
    std::vector<int16_t> pcm(size_t(150000) * 2);
    for (size_t k = 0; k < pcm.size(); k++) pcm[k] = int16_t(((k / 2) * (37 + i)) % 12000 - 6000);
    return TESTencodeOgg(pcm, 2, 44100);
}

// Each loader plays the real data of a file claiming 536,870,911 samples
// (2 GB) and the run takes no more memory than with honest files.
TEST_F(HostileSounds, AClaimedLengthOfGigabytesCostsNothingOnAnyPath)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    std::vector<int32_t> honestRegs, craftedRegs;
    long honestKb = 0, craftedKb = 0;
    TestRunResult honest = run(sound, &honestRegs, &honestKb);
    ASSERT_EQ(honest.exitCode, 0x20) << honest.out;
    TestRunResult crafted = run([](int i) { return TESTwithLastGranule(sound(i), 536870911u); }, &craftedRegs, &craftedKb);
    EXPECT_EQ(crafted.exitCode, 0x20) << crafted.out;
    EXPECT_EQ(crafted.out, honest.out);
    std::printf("peak %ld KB with honest files, %ld KB with the claims\n", honestKb, craftedKb);
    EXPECT_LT(craftedKb - honestKb, 8 * 1024) << "KB above the game with honest files";
    // Registers 300 on, in the script's order.
    const char* what[] = {"SEcmove", "SEok", "SEcancel", "PcmPlay", "PcmLoad", "a sound effect", "SysVoice", "a message voice"};
    for (size_t k = 0; k < std::size(what); k++) {
        SCOPED_TRACE(what[k]);
        const int32_t v = craftedRegs[k], h = honestRegs[k];
        if (k == 6) {
            EXPECT_EQ(v, 1) << "the voice's index, 0 when it did not play";
            EXPECT_EQ(h, 1);
        } else {
            EXPECT_GE(v, 0) << "-1: nothing plays";
            EXPECT_GE(h, 0);
        }
    }
}

// The peak is the runner's own, however big the program that measures it:
// a run beside a quarter of a gigabyte held here costs what it costs alone.
TEST_F(HostileSounds, ThePeakMeasuredIsTheRunnersOwn)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    ASSERT_TRUE(writeScript(game, ":L\nWait 1\nJump \"L\"\n"));
    const std::string args = TESTquote(game) + " --frames 2";
    long aloneKb = -1, besideKb = -1;
    ASSERT_EQ(runMeasured(args, here, "", &aloneKb).exitCode, 0x20);
    {
        std::vector<char> held(256u << 20, 1);
        ASSERT_EQ(runMeasured(args, here, "", &besideKb).exitCode, 0x20);
        EXPECT_EQ(held[held.size() / 2], 1);
    }
    ASSERT_GT(aloneKb, 0);
    EXPECT_LT(besideKb, aloneKb + 32 * 1024) << "KB measured beside the held block, " << aloneKb << " alone";
}

// A sound whose honest data decodes past the cap (a few hundred KB of
// silence in 8 channels) is refused with one line naming it, having taken
// no more than the cap, and the game goes on; the player hears nothing of
// it and sees the box of the WAV file the loader tries in its place.
TEST_F(HostileSounds, ASoundPastTheCapIsRefusedWithOneLine)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    const char src[] =
        ":Start\n"
        "PcmPlay 3, \"huge\", 0, -1, 100, 100\n"
        "PcmGetPos 3, 300\n"
        "@301 = 1\n"
        ":Loop\nWait 1\nJump \"Loop\"\n";
    ASSERT_TRUE(writeScript(game, src));
    const Bytes huge = TESTsilentOgg(8, 8000, STRM_WHOLE_CAP_BYTES / 16 + 20000);
    ASSERT_TRUE(TESTwriteFile(game + "/Sound/huge.ogg", std::string(huge.begin(), huge.end())));
    long peakKb = 0;
    TestRunResult r = runMeasured(TESTquote(game) + " --frames 5 --regs regs.bin", here, addressLimit(), &peakKb);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_NE(r.out.find("steps 5\n"), std::string::npos) << r.out;
    const std::string line = "sorano: sound \"Sound\\huge.ogg\" refused: it decodes to more than the 512 MiB a sound may take\n";
    const size_t at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sorano:", at + 1), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Cannot open file 'Sound\\huge.WAV'"), std::string::npos) << r.out;
    const std::string regs = TESTreadFile(here + "/regs.bin");
    EXPECT_EQ(regAt(regs, 300), -1) << "nothing plays";
    EXPECT_EQ(regAt(regs, 301), 1) << "the script went on";
    std::printf("peak %ld KB\n", peakKb);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (The sanitizers' realloc copies, and keeps what it frees a while.)
    EXPECT_LT(peakKb, long(STRM_WHOLE_CAP_BYTES / 1024) + 128 * 1024);
#endif
}

// Sounds that are there but cannot be played: each is named once with
// why, beside the box of the WAV file tried in its place, and the game
// goes on.
TEST_F(HostileSounds, RefusedSoundsAreNamedOnceWithWhy)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    const char src[] =
        ":Start\n"
        "PcmPlay 3, \"empty\", 0, -1, 100, 100\n"
        "PcmPlay 3, \"empty\", 0, -1, 100, 100\n"
        "PcmPlay 4, \"junk\", 0, -1, 100, 100\n"
        "@301 = 1\n"
        ":Loop\nWait 1\nJump \"Loop\"\n";
    ASSERT_TRUE(writeScript(game, src));
    const Bytes empty = TESTsilentOgg(2, 44100, 0);
    ASSERT_TRUE(TESTwriteFile(game + "/Sound/empty.ogg", std::string(empty.begin(), empty.end())));
    ASSERT_TRUE(TESTwriteFile(game + "/Sound/junk.ogg", "not a sound at all"));
    const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 5 --regs regs.bin", here);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    for (const char* line : {"sorano: sound \"Sound\\empty.ogg\" refused: it holds no frames\n",
                             "sorano: sound \"Sound\\junk.ogg\" refused: it is not an Ogg Vorbis stream\n"}) {
        const size_t at = r.out.find(line);
        EXPECT_NE(at, std::string::npos) << line << r.out;
        EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << line << r.out;
    }
    EXPECT_NE(r.out.find("Cannot open file 'Sound\\empty.WAV'"), std::string::npos) << r.out;
    EXPECT_EQ(regAt(TESTreadFile(here + "/regs.bin"), 301), 1) << "the script went on";
}

// Music stating a rate no sound has (up to the 32 bits of its header) is
// refused with one line naming it, however often it is played, beside the
// box of the WAV file tried in its place; music at the highest rate taken
// plays. Either way every run of the game gives the same registers.
TEST_F(HostileSounds, MusicAtAMadeUpRateIsRefusedWithOneLine)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    const char src[] =
        ":Start\n"
        "MPlay 10, \"bgm\", 0, -1, 100, 100\n"
        "MGetPos 10, 300\n"
        ":Loop\n"
        "Wait 1\n"
        "@310 = @310 + 1\n"
        "If2 @310 == 2\n  MGetPos 10, 301\nEndIf\n"
        "If2 @310 == 8\n  MGetPos 10, 302\nEndIf\n"
        "If2 @310 == 10\n  MPlay 10, \"bgm\", 0, -1, 100, 100\nEndIf\n"
        "If2 @310 == 20\n  MGetPos 10, 303\nEndIf\n"
        "If2 @310 == 30\n  MGetPos 10, 304\nEndIf\n"
        "If @310 < 35 \"Loop\"\n"
        "GameEnd 0\n";
    const struct {
        uint32_t rate;
        bool plays;
    } cases[] = {{192000, true}, {192001, false}, {50000000, false}, {2147483647, false}, {2147483648u, false}, {4294967295u, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz");
        TESTremoveDir(game);
        ASSERT_TRUE(writeScript(game, src));
        const Bytes b = TESTwithStatedRate(sound(0), k.rate);
        ASSERT_TRUE(TESTwriteFile(game + "/Sound/bgm.ogg", std::string(b.begin(), b.end())));
        const std::string line = "sorano: sound \"Sound\\bgm.ogg\" refused: it states " + std::to_string(k.rate) +
                                 " Hz; music streams at up to 192000 Hz\n";
        std::vector<int32_t> first;
        for (int run = 0; run < 3; run++) {
            SCOPED_TRACE(testing::Message() << "run " << run);
            const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 60 --regs regs.bin", here);
            ASSERT_EQ(r.exitCode, 0x20) << r.out;
            const size_t at = r.out.find("sorano:");
            if (k.plays) {
                EXPECT_EQ(at, std::string::npos) << r.out;
            } else {
                EXPECT_EQ(at, r.out.find(line)) << r.out;
                EXPECT_NE(at, std::string::npos) << r.out;
                EXPECT_EQ(r.out.find("sorano:", at + 1), std::string::npos) << r.out;
                EXPECT_NE(r.out.find("Cannot open file 'Sound\\bgm.WAV'"), std::string::npos) << r.out;
            }
            const std::string raw = TESTreadFile(here + "/regs.bin");
            std::vector<int32_t> regs;
            for (int n = 300; n <= 304; n++) regs.push_back(regAt(raw, n));
            for (int32_t v : regs) {
                if (k.plays)
                    EXPECT_GE(v, 0) << "-1: nothing plays";
                else
                    EXPECT_EQ(v, -1) << "the refused music plays";
            }
            if (run == 0) first = regs;
            EXPECT_EQ(first, regs) << "registers other than the first run's";
        }
    }
}

}  // namespace
