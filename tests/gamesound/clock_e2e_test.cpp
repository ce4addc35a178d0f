// A headless run's sound follows the run's own clock: positions, a sound's
// end, a voice a page waits for and what the runner writes with --wav are
// the same on every run, however fast or loaded the machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "lib/moviedata.h"
#include "lib/sounddata.h"
#include "saves/runner_run.h"
#include "tools/wavfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fake clock's frame step, in ms, and the output's rate.
constexpr int kStepMs = 16;
constexpr int kRate = 44100;

// A tone in stretches: each (frames, hertz) in turn, 0 Hz silent, on every
// channel alike.
struct Stretch {
    int frames;
    int hz;
};
std::vector<int16_t> tones(const std::vector<Stretch>& parts, int channels = 2)
{
    std::vector<int16_t> out;
    long t = 0;
    for (const Stretch& s : parts)
        for (int i = 0; i < s.frames; i++, t++) {
            const int16_t v = s.hz ? int16_t(lrint(9000 * std::sin(2 * M_PI * s.hz * double(t) / kRate))) : 0;
            for (int c = 0; c < channels; c++) out.push_back(v);
        }
    return out;
}

bool putOgg(const std::string& path, const std::vector<int16_t>& pcm, int channels)
{
    const Bytes b = TESTencodeOgg(pcm, channels, kRate);
    return TESTwriteFile(path, std::string(b.begin(), b.end()));
}

// The frames of a --wav file: 44.1 kHz stereo 16-bit after a 44-byte header.
struct Wav {
    std::vector<int16_t> left, right;
    bool ok = false;
};
Wav readWav(const std::string& path)
{
    Wav w;
    const std::string d = TESTreadFile(path);
    if (d.size() < 44 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 8, "WAVEfmt ") != 0) return w;
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0, bytes = 0;
    std::memcpy(&channels, d.data() + 22, 2);
    std::memcpy(&rate, d.data() + 24, 4);
    std::memcpy(&bits, d.data() + 34, 2);
    std::memcpy(&bytes, d.data() + 40, 4);
    if (channels != 2 || rate != kRate || bits != 16 || bytes != d.size() - 44) return w;
    for (size_t i = 44; i + 4 <= d.size(); i += 4) {
        int16_t l, r;
        std::memcpy(&l, d.data() + i, 2);
        std::memcpy(&r, d.data() + i + 2, 2);
        w.left.push_back(l);
        w.right.push_back(r);
    }
    w.ok = true;
    return w;
}

// Zero crossings of a stretch of one side, and its loudest sample.
int crossings(const std::vector<int16_t>& s, size_t from, size_t n)
{
    int k = 0;
    for (size_t i = from + 1; i < from + n && i < s.size(); i++)
        if ((s[i - 1] < 0) != (s[i] < 0)) k++;
    return k;
}
int peak(const std::vector<int16_t>& s, size_t from, size_t n)
{
    int m = 0;
    for (size_t i = from; i < from + n && i < s.size(); i++) m = std::max(m, std::abs(int(s[i])));
    return m;
}
size_t firstSound(const std::vector<int16_t>& s)
{
    for (size_t i = 0; i < s.size(); i++)
        if (std::abs(int(s[i])) > 200) return i;
    return s.size();
}

// The tone heard in each 50 ms from `from` on: its crossings, or -1 where
// it is silent.
std::vector<int> heard(const std::vector<int16_t>& s, size_t from, int windows)
{
    std::vector<int> out;
    const size_t n = kRate / 20;
    for (int i = 0; i < windows; i++) {
        const size_t at = from + size_t(i) * n;
        out.push_back(peak(s, at, n) < 1000 ? -1 : crossings(s, at, n));
    }
    return out;
}
// Crossings in 50 ms of a tone of hz.
int crossingsOf(int hz) { return hz / 10; }
bool near(int got, int hz) { return std::abs(got - crossingsOf(hz)) <= 3; }

using HeadlessSound = RunnerGame;

// A second of sound from the first frame, music beside it: the sound ends
// in the step where the clock passes its second, and the music's position
// grows by the time of the frames between two readings.
const char kClock[] =
    ":Start\n"
    "MPlay 10, \"long\", -1, -1, 100, 100\n"
    "PcmPlay 1, \"one\", -1, -1, 100, 100\n"
    "PcmGetPos 1, 299\n"
    ":Loop\n"
    "Wait 1\n"
    "@300 = @300 + 1\n"
    "If2 @300 == 10\n  MGetPos 10, 310\nEndIf\n"
    "If2 @300 == 30\n  MGetPos 10, 330\nEndIf\n"
    "If2 @300 == 50\n  MGetPos 10, 350\nEndIf\n"
    "PcmGetPos 1, 301\n"
    "If2 @301 < 0 && @302 == 0\n  @302 = @300\nEndIf\n"
    "If @300 < 90 \"Loop\"\n"
    "GameEnd 0\n";

TEST_F(HeadlessSound, PositionsAndASoundsEndFollowTheGamesClock)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    ASSERT_TRUE(writeScript(game, kClock));
    ASSERT_TRUE(putOgg(game + "/Sound/one.ogg", tones({{kRate, 440}}), 2));
    ASSERT_TRUE(putOgg(game + "/Sound/long.ogg", tones({{kRate * 10, 330}}), 2));
    const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 400 --regs regs.bin", here);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;
    const std::string regs = TESTreadFile(here + "/regs.bin");
    EXPECT_EQ(regAt(regs, 299), 0) << "no time has passed since the play";
    // 1000 ms of 16 ms steps: the clock passes the second in step 63.
    const int endStep = (1000 + kStepMs - 1) / kStepMs;
    EXPECT_GE(regAt(regs, 302), endStep - 1) << "the sound ended early";
    EXPECT_LE(regAt(regs, 302), endStep + 1) << "the sound ended late, or not at all (0)";
    const int twenty = 20 * kStepMs * kRate / 1000;
    const int p10 = regAt(regs, 310), p30 = regAt(regs, 330), p50 = regAt(regs, 350);
    EXPECT_GT(p10, 0);
    EXPECT_NEAR(p30 - p10, twenty, 1) << p10 << " " << p30;
    EXPECT_NEAR(p50 - p30, twenty, 1) << p30 << " " << p50;
}

// What --wav holds, case by case: a script, the sounds it plays and what
// the mix must show.
struct WavCase {
    const char* what;
    const char* script;
    void (*files)(const std::string& game);
    void (*check)(const Wav& w);
};

const WavCase kWavCases[] = {
    {"a sound at left 100, right 0 is heard on the left only",
     ":Start\nPcmPlay 1, \"tone\", -1, -1, 100, 0\n:L\nWait 1\nJump \"L\"\n",
     [](const std::string& g) { ASSERT_TRUE(putOgg(g + "/Sound/tone.ogg", tones({{kRate, 440}}), 2)); },
     [](const Wav& w) {
         const size_t at = firstSound(w.left);
         ASSERT_LT(at, w.left.size()) << "nothing heard on the left";
         EXPECT_TRUE(near(crossings(w.left, at + 4410, kRate / 20), 440));
         EXPECT_EQ(peak(w.right, 0, w.right.size()), 0) << "the right side is not silent";
     }},
    {"a looped music repeats its loop, not its start nor the silence after it",
     // 1 s of 300 Hz, 1 s of 1000 Hz (the loop), then silence.
     ":Start\nMPlay 10, \"loop\", 44100, 88200, 100, 100\n:L\nWait 1\nJump \"L\"\n",
     [](const std::string& g) {
         ASSERT_TRUE(putOgg(g + "/Sound/loop.ogg", tones({{kRate, 300}, {kRate, 1000}, {kRate, 0}}), 2));
     },
     [](const Wav& w) {
         const size_t at = firstSound(w.left);
         ASSERT_LT(at, w.left.size());
         const std::vector<int> h = heard(w.left, at, 80);
         for (int i = 2; i < 18; i++) EXPECT_TRUE(near(h[i], 300)) << "before the loop, 50 ms no. " << i << ": " << h[i];
         for (int i = 22; i < 80; i++) EXPECT_TRUE(near(h[i], 1000)) << "in the loop, 50 ms no. " << i << ": " << h[i];
     }},
    {"a 6-channel music mixed down is heard on both sides",
     ":Start\nMPlay 10, \"six\", -1, -1, 100, 100\n:L\nWait 1\nJump \"L\"\n",
     [](const std::string& g) {
         ASSERT_TRUE(putOgg(g + "/Sound/six.ogg", tones({{kRate * 2, 500}}, 6), 6));
     },
     [](const Wav& w) {
         const size_t at = firstSound(w.left);
         ASSERT_LT(at + kRate, w.left.size()) << "nothing heard";
         EXPECT_TRUE(near(crossings(w.left, at + 4410, kRate / 20), 500));
         EXPECT_TRUE(near(crossings(w.right, at + 4410, kRate / 20), 500));
         EXPECT_GT(peak(w.right, at, kRate), 3000);
     }},
    {"a music stopped and played again starts again from its start",
     // 0.5 s of 300 Hz, then 1000 Hz; stopped and played again at frame 60.
     ":Start\nMPlay 10, \"again\", -1, -1, 100, 100\n:L\nWait 1\n@300 = @300 + 1\n"
     "If2 @300 == 60\n  MStop 10\n  MPlay 10, \"again\", -1, -1, 100, 100\nEndIf\nJump \"L\"\n",
     [](const std::string& g) {
         ASSERT_TRUE(putOgg(g + "/Sound/again.ogg", tones({{kRate / 2, 300}, {kRate * 3, 1000}}), 2));
     },
     [](const Wav& w) {
         const size_t at = firstSound(w.left);
         ASSERT_LT(at, w.left.size());
         const std::vector<int> h = heard(w.left, at, 60);
         // The first play: 300 Hz, then 1000 Hz until the stop at 60 steps
         // (960 ms), then 300 Hz again for half a second, then 1000 Hz.
         for (int i : {2, 3, 6}) EXPECT_TRUE(near(h[i], 300)) << i << ": " << h[i];
         for (int i : {12, 15, 18}) EXPECT_TRUE(near(h[i], 1000)) << i << ": " << h[i];
         for (int i : {21, 24, 27}) EXPECT_TRUE(near(h[i], 300)) << "after the play again, " << i << ": " << h[i];
         for (int i : {33, 40, 55}) EXPECT_TRUE(near(h[i], 1000)) << i << ": " << h[i];
     }},
};

TEST_F(HeadlessSound, TheWavFileHoldsWhatTheMixPlayed)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    for (const WavCase& c : kWavCases) {
        SCOPED_TRACE(c.what);
        TESTremoveDir(game);
        ASSERT_TRUE(writeScript(game, c.script));
        c.files(game);
        const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 300 --wav mix.wav", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const Wav w = readWav(here + "/mix.wav");
        ASSERT_TRUE(w.ok) << "no WAV file of the output's format";
        // 300 steps of 16 ms, at the output's rate.
        EXPECT_EQ(w.left.size(), size_t(300) * kStepMs * kRate / 1000);
        c.check(w);
    }
}

// A looping sound heard as written: a WAV whose every frame says where it
// lies (frame i holds i + 1 on the left, -(i + 1) on the right) is in the
// mix pass after pass, each ending on the loop's last frame and the next
// beginning on its first, and PcmGetPos, read every frame, says the same.
TEST_F(HeadlessSound, ASoundsLoopIsHeardAsWrittenAndPcmGetPosFollowsIt)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/.keep", ""));
    const struct {
        int frames, ls, le;
    } cases[] = {{8000, 1000, 5000}, {8000, 3000, 3500}, {16000, 5000, 16000}};
    constexpr int kFrames = 120;
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.frames << " frames, loop " << k.ls << "-" << k.le);
        std::string pcm;
        for (int i = 0; i < k.frames; i++) {
            const int16_t fr[2] = {int16_t(i + 1), int16_t(-(i + 1))};
            pcm.append(reinterpret_cast<const char*>(fr), 4);
        }
        unsigned char h[WAV_HEADER_BYTES];
        WAVputHeader(h, kRate, 2, pcm.size());
        ASSERT_TRUE(TESTwriteFile(game + "/Sound/num.WAV", std::string(reinterpret_cast<char*>(h), sizeof h) + pcm));
        std::string src = ":Start\nPcmPlay 1, \"num\", " + std::to_string(k.ls) + ", " + std::to_string(k.le) +
                          ", 100, 100\n:Loop\nWait 1\n@300 = @300 + 1\n";
        for (int f = 1; f <= kFrames; f++)
            src += "If2 @300 == " + std::to_string(f) + "\n  PcmGetPos 1, " + std::to_string(400 + f) + "\nEndIf\n";
        src += "If @300 < " + std::to_string(kFrames) + " \"Loop\"\nGameEnd 0\n";
        ASSERT_TRUE(compile("_system", src));
        const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 400 --regs regs.bin --wav mix.wav", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const Wav w = readWav(here + "/mix.wav");
        ASSERT_TRUE(w.ok);
        const std::string regs = TESTreadFile(here + "/regs.bin");

        // Where the sound is after n frames heard.
        auto at = [&](int64_t n) { return n < k.le ? n : k.ls + (n - k.le) % (k.le - k.ls); };
        const size_t from = size_t(std::find(w.left.begin(), w.left.end(), int16_t(1)) - w.left.begin());
        ASSERT_LT(from + 3 * size_t(k.frames), w.left.size()) << "the sound was not heard";
        for (size_t i = from; i < w.left.size(); i++) {
            const int64_t want = at(int64_t(i - from)) + 1;
            ASSERT_EQ(w.left[i], want) << "mix frame " << i << ", " << i - from << " frames into the sound";
            ASSERT_EQ(w.right[i], -want) << "mix frame " << i;
        }
        // Frame 1's position is the frames heard by then; each frame adds
        // a step's time.
        const int64_t p1 = regAt(regs, 401);
        ASSERT_GE(p1, 0);
        ASSERT_LT(p1, k.ls);
        for (int f = 2; f <= kFrames; f++) {
            const int64_t n = p1 + std::llround((f - 1) * kStepMs * kRate / 1000.0);
            const int32_t got = regAt(regs, 400 + f);
            EXPECT_TRUE(got == at(n) || got == at(n - 1) || got == at(n + 1))
                << "frame " << f << ": PcmGetPos " << got << ", the sound at " << at(n);
        }
    }
}

// One game with every kind of sound: a sound, music with loop points, a
// voice that a page waits for in auto mode, and a movie with sound. The
// registers note when things ended and the positions seen on the way.
const char kAll[] =
    ":Start\n"
    "CMake 90, 0, 0, 0, 1, 1, 0, 0, 0, 0\n"
    "CAnime 90, \"Count\"\n"
    "PcmPlay 1, \"tone\", 22050, 44100, 100, 60\n"
    "MPlay 10, \"music\", 22050, 66150, 80, 100\n"
    "MovieS 0, 0, \"clip\", -1, 240, 120, 320, 240, 1, 0\n"
    ":Movie\n"
    "MovieS 128, 0, \"\", 302\n"
    "PcmGetPos 1, 303\n"
    "MGetPos 10, 304\n"
    "Wait 1\n"
    "If @302 != 0 \"Movie\"\n"
    "MovieS 1, 0, \"\"\n"
    "@305 = @400\n"
    "SMake 10, 400, 100\n"
    "CMake 10, 10, 0, 0, 400, 100, 200, 400, 0, 50\n"
    "CShow 10, 1\n"
    "TSet 10, 18, 0, 0, 0, 0, 0, 0\n"
    "VoiceChrSet 0, 200, 0, -1, -1, -1, -1, \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"\n"
    "IGblFlgSet 200, 1\n"
    "SEKWaitSet 0, 3, 8, 9, 20, 21\n"
    "ISkipSet 0x4000000, 1\n"
    "IFileSet(1, \"_system.gks\")\n"
    "IPageInit()\n"
    "IPageStart(1)\n"
    "SFillR 10, 0, 0, -1, -1, 0xFFFFF8E8\n"
    "{10 \\xp(8,8)\\v(0,0)\\Voice(0,0,1,100)Hello.}\n"
    "@306 = @400\n"
    "PcmGetPos 8, 307\n"
    "IPageEnd(10)\n"
    "@308 = @400\n"
    "MGetPos 10, 309\n"
    ":Idle\n"
    "Wait 1\n"
    "Jump \"Idle\"\n"
    ":Count\n"
    "@400 = @400 + 1\n"
    "Wait 1\n"
    "Jump \"Count\"\n";

TEST_F(HeadlessSound, RunsAlikeSideBySideBesideBusyLoops)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/.keep", ""));
    ASSERT_TRUE(compile("_system", kAll));
    ASSERT_TRUE(putOgg(game + "/Sound/tone.ogg", tones({{kRate * 3 / 2, 440}}), 2));
    ASSERT_TRUE(putOgg(game + "/Sound/music.ogg", tones({{kRate, 300}, {kRate, 800}}), 2));
    ASSERT_TRUE(putOgg(game + "/Sound/00_00001.ogg", tones({{kRate * 2, 600}}, 1), 1));
    TestMovieSpec spec;
    spec.frames = 25;
    const std::string movie = TESTmakeMovie(spec);
    ASSERT_FALSE(movie.empty());
    ASSERT_TRUE(TESTwriteFile(game + "/Movie/clip.mpg", movie));

    // Busy loops beside the runs, which the runs' threads compete with.
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 4; i++)
        busy.emplace_back([&] {
            volatile uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    constexpr int kRuns = 6;
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; i++) {
        const std::string n = std::to_string(i);
        const std::string cmd = "cd " + TESTquote(here) + " && exec " + TESTquote(std::string(TEST_TOOLS_DIR) + "/runner") +
                                " " + TESTquote(game) + " --frames 400 --timeout 120 --regs regs" + n + ".bin --page page" +
                                n + ".png --wav mix" + n + ".wav > out" + n + ".txt 2>&1";
        const pid_t p = fork();
        if (p == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
            _exit(127);
        }
        ASSERT_GT(p, 0);
        pids.push_back(p);
    }
    std::vector<int> codes;
    for (pid_t p : pids) {
        int st = 0;
        waitpid(p, &st, 0);
        codes.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : -1);
    }
    stop = true;
    for (std::thread& t : busy) t.join();

    const std::string regs = TESTreadFile(here + "/regs0.bin");
    const std::string page = TESTreadFile(here + "/page0.png");
    const std::string wav = TESTreadFile(here + "/mix0.wav");
    for (int i = 0; i < kRuns; i++) {
        const std::string n = std::to_string(i);
        SCOPED_TRACE("run " + n + ": " + TESTreadFile(here + "/out" + n + ".txt"));
        EXPECT_EQ(codes[i], 0x20);
        EXPECT_TRUE(TESTreadFile(here + "/regs" + n + ".bin") == regs) << "registers differ";
        EXPECT_TRUE(TESTreadFile(here + "/page" + n + ".png") == page) << "pages differ";
        EXPECT_TRUE(TESTreadFile(here + "/mix" + n + ".wav") == wav) << "sound differs";
    }
    // The run went where the game leads: the movie closed, the voice was
    // heard and the page waited for it, then the page ended by itself.
    EXPECT_GT(regAt(regs, 305), 0) << "the movie never closed";
    EXPECT_GE(regAt(regs, 307), 0) << "the voice did not play";
    EXPECT_GT(regAt(regs, 308) - regAt(regs, 306), 2000 / kStepMs - 10) << "the page did not wait for the voice";
    EXPECT_LT(regAt(regs, 308), 390) << "auto mode never ended the page";
    EXPECT_GE(regAt(regs, 309), 22050) << "the music left its loop";
    EXPECT_LT(regAt(regs, 309), 66150) << "the music left its loop";
    const Wav w = readWav(here + "/mix0.wav");
    ASSERT_TRUE(w.ok);
    EXPECT_GT(peak(w.left, 0, w.left.size()), 3000);
}

}  // namespace

// Music of 2.0 s played once, without a loop, and what reads it as it
// ends: the script counts frames in register 300 and at frame `at` reads
// MGetPos into 310, runs `then`, and reads MGetPos again five frames later
// into 311. The run is over the moment its last sample is heard, not once
// the silence behind it has drained.
TEST_F(HeadlessSound, MusicCountsAsEndedOnceItsLastSampleIsHeard)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    ASSERT_TRUE(putOgg(game + "/Sound/two.ogg", tones({{2 * kRate, 330}}), 2));
    // 2,000 ms of 16 ms steps: the music's last sample plays in step 125.
    const int perStep = kStepMs * kRate / 1000;  // 705.6 frames
    const int fresh = 5 * kStepMs * kRate / 1000;  // five steps of a fresh play
    const struct {
        const char* what;
        int at;
        const char* then;
        int pos, later;  // what 310 and 311 hold, -2 for a position near `at` (and at + 5) steps
    } cases[] = {
        {"MPlay 0.4 s after the end plays it from its start", 150, "MPlay 10, \"two\", -1, -1, 100, 100", -1, fresh},
        {"MPlay just after the end plays it from its start", 127, "MPlay 10, \"two\", -1, -1, 100, 100", -1, fresh},
        {"MLPlay 0.4 s after the end plays it from its start", 150, "MLPlay 10, \"two\", -1, -1, 100, 100", -1, fresh},
        {"MGetPos after the end reads no music", 127, "", -1, -1},
        {"MGetPos 0.4 s after the end reads no music", 150, "", -1, -1},
        {"MPlay just before the end leaves it playing", 118, "MPlay 10, \"two\", -1, -1, 100, 100", -2, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = std::string(":Start\nMPlay 10, \"two\", -1, -1, 100, 100\n:Loop\nWait 1\n@300 = @300 + 1\n") +
                                "If2 @300 == " + std::to_string(c.at) + "\n  MGetPos 10, 310\n  " + c.then + "\nEndIf\n" +
                                "If2 @300 == " + std::to_string(c.at + 5) + "\n  MGetPos 10, 311\nEndIf\n" +
                                "If @300 < " + std::to_string(c.at + 10) + " \"Loop\"\nGameEnd 0\n";
        ASSERT_TRUE(writeScript(game, src.c_str()));
        const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 400 --regs regs.bin", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const std::string regs = TESTreadFile(here + "/regs.bin");
        const int got[2] = {regAt(regs, 310), regAt(regs, 311)};
        const int want[2] = {c.pos, c.later};
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE(k == 0 ? "at the step" : "five steps later");
            if (want[k] == -2)
                EXPECT_NEAR(got[k], (c.at + 5 * k) * perStep, 2 * perStep);
            else if (want[k] == -1)
                EXPECT_EQ(got[k], -1);
            else
                EXPECT_NEAR(got[k], want[k], perStep);
        }
    }
}
