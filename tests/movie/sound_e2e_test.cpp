// A movie's sound as the player hears it: in the runner's mix (--wav) and
// in the game's own output (SDL's disk driver), the movie's sound from its
// open on, every 10 ms of it at one lag, none of it twice, all of it heard,
// whether the file puts its sound packs early or after a second of pictures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "lib/process.h"
#include "lib/soundmatch.h"
#include "lib/testlib.h"
#include "plat/encode.h"
#include "plat/movie.h"
#include "script/compiler.h"
#include "tools/wavfile.h"

namespace {

constexpr int kFps = 25, kPictures = 50;  // two seconds
constexpr int kWindow = 441;              // 10 ms at 44.1 kHz
// The runner's frame step moves the fake clock by 16 ms.
constexpr double kStepFrames = 44100 * 0.016;

uint32_t noiseAt(int64_t i, int ch)
{
    uint64_t x = uint64_t(i) * 2 + uint64_t(ch) + 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return uint32_t(x);
}

// Noise that tells every 10 ms apart: no stretch of it matches another.
void noise(void*, int64_t first, int n, int16_t* out)
{
    for (int k = 0; k < n; k++)
        for (int ch = 0; ch < 2; ch++) out[2 * k + ch] = int16_t(int(noiseAt(first + k, ch) % 16001) - 8000);
}

// Picture i is grey level i (of 50, again and again).
int greyLuma(int64_t i) { return 16 + int(i % 50) * 4; }

// The picture number of a grey shown (the red, green or blue of it).
int pictureOfGrey(int g) { return ((g * 219 + 127) / 255 + 2) / 4; }

void grey(void*, int i, const PlatMoviePlanes& p)
{
    for (int y = 0; y < p.height; y++) std::memset(p.y + y * p.yStride, greyLuma(i), size_t(p.width));
    for (int y = 0; y < p.height / 2; y++) {
        std::memset(p.u + y * p.uvStride, 128, size_t(p.width / 2));
        std::memset(p.v + y * p.uvStride, 128, size_t(p.width / 2));
    }
}

PlatMovieSpec noiseSpec(int pictures = kPictures, int64_t soundFrames = -1, int gop = kFps, int bFrames = 0)
{
    PlatMovieSpec spec;
    spec.fps = kFps;
    spec.frames = pictures;
    spec.gop = gop;
    spec.bFrames = bFrames;
    spec.draw = grey;
    spec.sound = noise;
    spec.soundFrames = soundFrames;
    return spec;
}

std::string noiseMovie(int pictures = kPictures, int64_t soundFrames = -1, int gop = kFps, int bFrames = 0)
{
    return PLATencodeMovie(noiseSpec(pictures, soundFrames, gop, bFrames));
}

// The packets of an MPEG-1 system stream, each with the header of the pack
// it lies in: where it starts and what it carries (0xC0-0xDF sound,
// 0xE0-0xEF pictures), and its time stamp in 90 kHz ticks (-1: none).
struct Pack {
    size_t head, at, size;
    int id;
    int64_t pts;
    size_t ptsAt;  // where the stamp's five bytes lie (0: none)
};

std::vector<Pack> packsOf(const std::string& s)
{
    std::vector<Pack> out;
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    size_t p = 0;
    auto code = [&](size_t i) { return i + 4 <= s.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 ? b[i + 3] : 0; };
    while (code(p) == 0xBA && p + 12 <= s.size()) {
        size_t q = p + 12;
        while (q + 6 <= s.size() && code(q) > 0xBA) {
            const size_t len = size_t(b[q + 4]) << 8 | b[q + 5];
            Pack k{p, q, std::min(6 + len, s.size() - q), code(q), -1, 0};
            if (code(q) != 0xBB && code(q) != 0xBE) {
                size_t h = q + 6;
                while (h < s.size() && b[h] == 0xFF) h++;
                if (h < s.size() && (b[h] & 0xC0) == 0x40) h += 2;
                if (h + 5 <= s.size() && (b[h] & 0xE0) == 0x20) {
                    k.pts = int64_t(b[h] >> 1 & 7) << 30 | int64_t(b[h + 1]) << 22 | int64_t(b[h + 2] >> 1) << 15 |
                            int64_t(b[h + 3]) << 7 | int64_t(b[h + 4] >> 1);
                    k.ptsAt = h;
                }
            }
            out.push_back(k);
            q += 6 + len;
        }
        p = q;
    }
    return out;
}

// A packet as a pack of its own.
std::string packOf(const std::string& s, const Pack& k) { return s.substr(k.head, 12) + s.substr(k.at, k.size); }

bool isSound(const Pack& k) { return k.id >= 0xC0 && k.id <= 0xDF; }

// The pictures' time (ms from the first picture) that the file has read
// before its first sound pack.
int64_t picturesBeforeSound(const std::string& s)
{
    int64_t first = -1, last = -1;
    for (const Pack& k : packsOf(s)) {
        if (isSound(k)) break;
        if (k.pts < 0) continue;
        if (first < 0) first = k.pts;
        last = k.pts;
    }
    return first < 0 ? 0 : (last - first) / 90;
}

// The same stream with the packs of one kind (the sound's, or with
// pictures the pictures') each moved behind the other kind's packs of the
// movie's first ms: that kind comes that late in the file.
std::string packsLate(const std::string& s, int64_t ms, bool pictures = false)
{
    const std::vector<Pack> packs = packsOf(s);
    auto moved = [pictures](const Pack& k) { return isSound(k) != pictures; };
    std::vector<const Pack*> stay, late;
    int64_t first = -1;
    size_t shift = 0, n = 0;
    for (const Pack& k : packs) {
        if (moved(k)) continue;
        n++;
        if (k.pts >= 0 && first < 0) first = k.pts;
        if (k.pts >= 0 && (k.pts - first) / 90 < ms) shift = n;
    }
    std::string out;
    size_t seen = 0, next = 0;
    std::vector<size_t> lateAfter;  // the packs that stay each moved pack follows
    for (const Pack& k : packs) {
        if (moved(k)) {
            late.push_back(&k);
            lateAfter.push_back(seen + shift);
        } else {
            stay.push_back(&k);
            seen++;
        }
    }
    size_t tail = packs.empty() ? 0 : packs.back().at + packs.back().size;
    for (size_t i = 0; i <= stay.size(); i++) {
        while (next < late.size() && (lateAfter[next] <= i || i == stay.size())) {
            out += packOf(s, *late[next]);
            next++;
        }
        if (i < stay.size()) out += packOf(s, *stay[i]);
    }
    return out + s.substr(tail);
}

std::string soundPacksLate(const std::string& s, int64_t ms) { return packsLate(s, ms); }

// The same stream with every sound stamp that many 90 kHz ticks earlier.
std::string soundStampsEarly(std::string s, int64_t ticks)
{
    for (const Pack& k : packsOf(s)) {
        if (!isSound(k) || !k.ptsAt) continue;
        const int64_t t = k.pts - ticks;
        uint8_t* b = reinterpret_cast<uint8_t*>(&s[k.ptsAt]);
        b[0] = uint8_t((b[0] & 0xF0) | (t >> 29 & 0x0E) | 1);
        b[1] = uint8_t(t >> 22);
        b[2] = uint8_t((t >> 14 & 0xFE) | 1);
        b[3] = uint8_t(t >> 7);
        b[4] = uint8_t((t << 1 & 0xFE) | 1);
    }
    return s;
}

// The first stamps of the sound and of the pictures, in 90 kHz ticks.
std::pair<int64_t, int64_t> firstStamps(const std::string& s)
{
    int64_t sound = -1, pictures = -1;
    for (const Pack& k : packsOf(s)) {
        int64_t& first = isSound(k) ? sound : pictures;
        if (k.pts >= 0 && first < 0) first = k.pts;
    }
    return {sound, pictures};
}

// The movie's sound as the decoder gives it: what the mix must hold.
std::vector<int16_t> soundOf(const std::string& movie) { return TESTmovieSound(movie); }

extern const char kRest[];

// Opens the movie at frame step 11 (looping or not), runs then, waits for
// its end, ends the game half a second later.
std::string script(int loop, const char* then)
{
    return std::string(":Start\n"
                       "Wait 10\n"
                       "MovieS 0, 0, \"m.mpg\", -1, 0, 0, 64, 48, 1, ") +
           std::to_string(loop) + "\n" + then + kRest;
}

extern const char kRest[] =
    ":L\n"
    "Wait 1\n"
    "MovieS 128, 0, \"\", 100\n"
    "If2 @100 == 1\n"
    "  Jump \"L\"\n"
    "EndIf\n"
    "Wait 30\n"
    "@10 = 1\n"
    ":Idle\n"
    "Wait 1\n"
    "Jump \"Idle\"\n";

bool makeGame(const std::string& dir, const std::string& movie, const std::string& src = script(0, ""))
{
    ScriptCompileResult out;
    return SCRcompileSource(src.data(), src.size(), &out) &&
           TESTwriteFile(dir + "/ScrBin/_system.gkx",
               std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())) &&
           TESTwriteFile(dir + "/m.mpg", movie);
}

// Where the movie's sound lies in a mix (interleaved stereo): the lag of its
// first 10 ms that is not silence, and what came of every 10 ms at that lag.
struct Heard {
    int64_t lag = -1;
    int windows = 0, missing = 0, firstMissing = -1;
    int64_t loudOutside = 0, firstLoudOutside = -1;  // frames outside the movie's sound
};

Heard hear(const std::vector<int16_t>& mix, const std::vector<int16_t>& ref)
{
    Heard h;
    const int64_t mf = int64_t(mix.size() / 2), rf = int64_t(ref.size() / 2);
    int64_t j0 = 0;
    auto loud = [&](int64_t w) {
        int64_t e = 0;
        for (int64_t t = w * kWindow; t < std::min(rf, (w + 1) * kWindow); t++) e += std::abs(ref[size_t(2 * t)]);
        return e > 1000 * kWindow;
    };
    while (j0 * kWindow < rf && !loud(j0)) j0++;
    if (j0 * kWindow + kWindow > rf) return h;
    int64_t best = -1, bestErr = INT64_MAX;
    for (int64_t lag = 0; lag + j0 * kWindow + kWindow <= mf; lag++) {
        int64_t err = 0;
        for (int64_t t = 0; t < kWindow && err < bestErr; t++) {
            const size_t a = size_t(2 * (lag + j0 * kWindow + t)), b = size_t(2 * (j0 * kWindow + t));
            err += std::abs(mix[a] - ref[b]) + std::abs(mix[a + 1] - ref[b + 1]);
        }
        if (err < bestErr) {
            bestErr = err;
            best = lag;
        }
    }
    h.lag = best;
    for (int64_t w = 0; w * kWindow < rf; w++) {
        h.windows++;
        bool ok = true;
        for (int64_t t = w * kWindow; t < std::min(rf, (w + 1) * kWindow) && ok; t++)
            for (int ch = 0; ch < 2; ch++) {
                const int64_t at = 2 * (best + t) + ch;
                const int v = at < int64_t(mix.size()) ? mix[size_t(at)] : 0;
                ok = ok && std::abs(v - ref[size_t(2 * t + ch)]) <= 2;
            }
        if (!ok && h.missing++ == 0) h.firstMissing = int(w);
    }
    for (int64_t f = 0; f < mf; f++) {
        if (f >= best && f < best + rf) continue;
        if (std::abs(mix[size_t(2 * f)]) > 2 || std::abs(mix[size_t(2 * f + 1)]) > 2)
            if (h.loudOutside++ == 0) h.firstLoudOutside = f;
    }
    return h;
}

// The lag at which ref's 10 ms from frame at lie in the mix best.
int64_t lagOf(const std::vector<int16_t>& mix, const std::vector<int16_t>& ref, int64_t at)
{
    const int64_t mf = int64_t(mix.size() / 2);
    int64_t best = -1, bestErr = INT64_MAX;
    for (int64_t lag = 0; lag + at + kWindow <= mf; lag++) {
        int64_t err = 0;
        for (int64_t t = 0; t < kWindow && err < bestErr; t++) {
            const size_t a = size_t(2 * (lag + at + t)), b = size_t(2 * (at + t));
            err += std::abs(mix[a] - ref[b]) + std::abs(mix[a + 1] - ref[b + 1]);
        }
        if (err < bestErr) {
            bestErr = err;
            best = lag;
        }
    }
    return best;
}

// The 10 ms windows of ref's frames from to to that the mix does not hold
// at the lag.
int missingAt(const std::vector<int16_t>& mix, const std::vector<int16_t>& ref, int64_t from, int64_t to, int64_t lag)
{
    int missing = 0;
    for (int64_t w = from; w < to; w += kWindow) {
        bool ok = true;
        for (int64_t t = w; t < std::min(to, w + kWindow) && ok; t++)
            for (int ch = 0; ch < 2; ch++) {
                const int64_t at = 2 * (lag + t) + ch;
                const int v = at >= 0 && at < int64_t(mix.size()) ? mix[size_t(at)] : 0;
                ok = ok && std::abs(v - ref[size_t(2 * t + ch)]) <= 2;
            }
        missing += ok ? 0 : 1;
    }
    return missing;
}

std::vector<int16_t> samplesOf(const std::string& bytes, size_t skip)
{
    std::vector<int16_t> v;
    if (bytes.size() <= skip) return v;
    v.resize((bytes.size() - skip) / 4 * 2);
    std::memcpy(v.data(), bytes.data() + skip, v.size() * 2);
    return v;
}

struct Layout {
    const char* name;
    int64_t lateMs;  // the sound packs behind this much of the pictures (0: as muxed)
    int64_t leadMs;  // the sound's stamps this much before the first picture's
};

const Layout kLayouts[] = {{"SoundPacksEarly", 0, 0}, {"SoundPacksAfterASecond", 1000, 0},
    {"SoundStampedThirtyMsEarly", 0, 30}, {"SoundStampedATenthEarly", 0, 110},
    {"SoundStampedThreeTenthsEarly", 0, 300}, {"SoundStampedATenthEarlyPacksLate", 1000, 110}};

struct MovieSoundHeard : ::testing::TestWithParam<Layout> {
    std::string dir, runtime, movie;
    std::vector<int16_t> ref;
    void SetUp() override
    {
        runtime = TESTprivateRuntimeDir();
        dir = TESTmakeTempDir("moviesound");
        movie = noiseMovie();
        ASSERT_FALSE(movie.empty());
        if (GetParam().lateMs == 0) {
            // As muxed, the sound comes with the first pictures.
            ASSERT_LT(picturesBeforeSound(movie), 200);
        } else {
            movie = soundPacksLate(movie, GetParam().lateMs);
            ASSERT_GE(picturesBeforeSound(movie), GetParam().lateMs - 40);
        }
        if (const int64_t lead = GetParam().leadMs) {
            // The sound stamped to start with the first picture, and then
            // that much before it: the lead goes, and the rest is heard
            // from the first picture on.
            const auto [sound, pictures] = firstStamps(movie);
            ASSERT_GE(sound, 0);
            ASSERT_GE(pictures, 0);
            movie = soundStampsEarly(movie, sound - pictures);
            ref = soundOf(movie);
            ASSERT_GT(ref.size(), size_t(lead * 441 / 10 * 2));
            ref.erase(ref.begin(), ref.begin() + lead * 441 / 10 * 2);
            movie = soundStampsEarly(movie, lead * 90);
        } else {
            ref = soundOf(movie);
        }
        ASSERT_GT(ref.size(), size_t(2 * 44100 * 16 / 10));
        ASSERT_TRUE(makeGame(dir, movie));
    }
    // Runs the game itself, its output recorded by SDL's disk driver, with
    // more environment changes after the usual ones; what it played.
    void runGame(const std::vector<std::string>& more, std::vector<int16_t>* mix)
    {
        std::error_code ec;
        std::filesystem::copy_file(TEST_GAME_PROGRAM, dir + "/sorano", ec);
        ASSERT_FALSE(ec) << ec.message();
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime, "SORANO_SAVE_DIR=" + dir + "/save",
            "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir + "/out.raw"};
        env.insert(env.end(), more.begin(), more.end());
        const pid_t game = TESTspawn({dir + "/sorano"}, env, dir, dir + "/stderr.txt");
        ASSERT_GT(game, 0);
        const int status = TESTwaitOrKill(game, 120);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0x20) << TESTreadFile(dir + "/stderr.txt");
        *mix = samplesOf(TESTreadFile(dir + "/out.raw"), 0);
        ASSERT_GT(mix->size(), ref.size()) << TESTreadFile(dir + "/stderr.txt");
    }
    void TearDown() override
    {
        TESTremoveDir(dir);
        TESTremoveDir(runtime);
    }
};

}  // namespace

// The runner's mix: the sound starts within a frame step of the open's
// (step 11, 10 steps after the sound opened), at one lag to its end.
TEST_P(MovieSoundHeard, TheRunnersMixHoldsTheSoundWholeAndInStep)
{
    const TestRunResult r = TESTrunRunner(TESTquote(dir) + " --frames 400 --wav mix.wav", dir);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;  // the script ended the game
    const std::vector<int16_t> mix = samplesOf(TESTreadFile(dir + "/mix.wav"), 44);
    const Heard h = hear(mix, ref);
    ASSERT_GE(h.lag, 0);
    EXPECT_EQ(h.missing, 0) << "of " << h.windows << " windows of 10 ms, from window " << h.firstMissing
                            << ", at lag " << h.lag;
    EXPECT_EQ(h.loudOutside, 0) << "frames heard outside the movie's sound, from mix frame " << h.firstLoudOutside;
    const double open = 10 * kStepFrames;
    EXPECT_GE(double(h.lag), open);
    EXPECT_LE(double(h.lag), open + 2 * kStepFrames);
}

// The game itself through SDL's disk driver, in real time: the lag is the
// device's and the machine's, but one and the same for all of the sound.
TEST_P(MovieSoundHeard, TheGamesOutputHoldsTheSoundWholeAndInStep)
{
    std::vector<int16_t> mix;
    ASSERT_NO_FATAL_FAILURE(runGame({}, &mix));
    const Heard h = hear(mix, ref);
    ASSERT_GE(h.lag, 0);
    EXPECT_EQ(h.missing, 0) << "of " << h.windows << " windows of 10 ms, from window " << h.firstMissing
                            << ", at lag " << h.lag;
    EXPECT_EQ(h.loudOutside, 0) << "frames heard outside the movie's sound, from frame " << h.firstLoudOutside;
}

namespace {

constexpr int kDeviceBuffer = 1024;  // the game's sound device buffer, in frames
constexpr int kClickFrames = 2205;

// A 50 ms click on the right side only, as a WAV file: the left side of a
// mix holds the movie's sound alone.
std::string clickWav()
{
    unsigned char h[WAV_HEADER_BYTES];
    WAVputHeader(h, 44100, 2, kClickFrames * 4);
    std::string d(reinterpret_cast<const char*>(h), sizeof h);
    for (int i = 0; i < kClickFrames; i++) {
        const int16_t side[2] = {0, int16_t(i / 50 % 2 ? 20000 : -20000)};
        d.append(reinterpret_cast<const char*>(side), sizeof side);
    }
    return d;
}

// The first frame of the mix whose right side is loud where the movie's
// sound at lag is not (the click); -1 when none is.
int64_t clickAt(const std::vector<int16_t>& mix, const std::vector<int16_t>& ref, int64_t lag)
{
    for (int64_t f = 0; f < int64_t(mix.size() / 2); f++) {
        const int64_t t = f - lag;
        const int r = t >= 0 && t < int64_t(ref.size() / 2) ? ref[size_t(2 * t + 1)] : 0;
        if (std::abs(mix[size_t(2 * f + 1)] - r) > 10000) return f;
    }
    return -1;
}

}  // namespace

// A click and the movie's open in one script step, with a sound decoder
// that falls a few device buffers behind half a second into the movie: the
// movie's first sample is heard with the click (the two in one device
// buffer), and all of its sound at that lag.
TEST_P(MovieSoundHeard, TheGamesSoundStartsWithAClickOfTheSameStep)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/Sound/click.WAV", clickWav()));
    ASSERT_TRUE(makeGame(dir, movie,
        ":Start\n"
        "Wait 10\n"
        "PcmPlay 1, \"click\", -1, -1, 100, 100\n"
        "MovieS 0, 0, \"m.mpg\", -1, 0, 0, 64, 48, 1, 0\n" +
            std::string(kRest)));
    const char* asan = getenv("ASAN_OPTIONS");
    std::vector<int16_t> mix;
    ASSERT_NO_FATAL_FAILURE(runGame({std::string("LD_PRELOAD=") + TEST_LATEAUDIO_LIB, "TEST_LATE_AUDIO_MS=500",
                                        "TEST_LATE_MIXES=6",
                                        "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
        &mix));
    // By the left side alone, which the click leaves silent.
    std::vector<int16_t> left = mix, refLeft = ref;
    for (size_t i = 1; i < left.size(); i += 2) left[i] = 0;
    for (size_t i = 1; i < refLeft.size(); i += 2) refLeft[i] = 0;
    const int64_t lag = TESTsoundLag(left, refLeft), click = clickAt(mix, ref, lag);
    ASSERT_GE(lag, 0) << "the movie's first 10 ms are not heard";
    ASSERT_GE(click, 0) << "the click is not heard";
    // One device buffer on a machine that can play; the open itself runs on
    // the main thread while the device goes on, so a machine loaded past its
    // cores, or a sanitizer build, may lose a buffer or more there. An open
    // that waits for the held packet before the voice starts is late by all
    // six the decoder is held for.
    EXPECT_LT(std::abs(lag - click), 6 * kDeviceBuffer)
        << "the movie's first sample at " << lag << ", the click at " << click;
    EXPECT_EQ(TESTsoundMissing(left, refLeft, lag), 0) << "at lag " << lag;
}

INSTANTIATE_TEST_SUITE_P(Layouts, MovieSoundHeard, ::testing::ValuesIn(kLayouts),
    [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

namespace {

struct AfterOpen : ::testing::Test {
    std::string dir, runtime, movie;
    std::vector<int16_t> ref;
    void SetUp() override
    {
        runtime = TESTprivateRuntimeDir();
        dir = TESTmakeTempDir("moviesound");
        movie = soundPacksLate(noiseMovie(), 1000);
        ref = soundOf(movie);
        ASSERT_GT(ref.size(), size_t(2 * 88200));
    }
    void TearDown() override
    {
        TESTremoveDir(dir);
        TESTremoveDir(runtime);
    }
    std::vector<int16_t> run(int loop, const char* then, const std::string& more = "")
    {
        EXPECT_TRUE(makeGame(dir, movie, script(loop, then)));
        const TestRunResult r = TESTrunRunner(TESTquote(dir) + " --frames 600 --wav mix.wav" + more, dir);
        EXPECT_EQ(r.exitCode, 0x20) << r.out;
        return samplesOf(TESTreadFile(dir + "/mix.wav"), 44);
    }
};

}  // namespace

// Paused for 30 frame steps (half a second) a second into the movie: the
// sound before the pause at one lag, the rest at that lag and the pause's.
TEST_F(AfterOpen, APauseDelaysTheRestOfTheSoundByItsLength)
{
    const std::vector<int16_t> mix = run(0, "Wait 60\nMovieS 4, 0, \"\", 1\nWait 30\nMovieS 4, 0, \"\", 0\n");
    const int64_t rf = int64_t(ref.size() / 2);
    const int64_t before = lagOf(mix, ref, 22050), after = lagOf(mix, ref, rf - 4 * kWindow);
    // The pause falls between 0.9 and 1.1 s of the movie.
    EXPECT_EQ(missingAt(mix, ref, 2205, 39690, before), 0) << "lag " << before;
    EXPECT_EQ(missingAt(mix, ref, 48510, rf, after), 0) << "lag " << after;
    EXPECT_NEAR(double(after - before), 30.0 * kStepFrames, kStepFrames) << before << " " << after;
}

// A looping movie closed in its second pass: the second pass's sound
// follows the first at the pictures' length (two seconds), at one lag.
TEST_F(AfterOpen, ALoopGoesOnInStep)
{
    const std::vector<int16_t> mix = run(1, "Wait 180\nMovieS 1, 0, \"\"\n");
    const int64_t pass = 2 * 44100;
    const int64_t lag = lagOf(mix, ref, 22050);
    EXPECT_EQ(missingAt(mix, ref, 2205, pass - kWindow, lag), 0) << "lag " << lag;
    // Closed 2.88 s after its open.
    EXPECT_EQ(missingAt(mix, ref, 4410, 35280, lag + pass), 0) << "lag " << lag;
}

// Alt+Enter half a second into the movie switches the screen, which saves
// the movie and rebuilds it where its sound had got to: the sound goes on
// at one lag, none of it heard twice.
TEST_F(AfterOpen, AScreenSwitchRepeatsNoSound)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/keys.txt",
        "40 key down Alt\n40 key down Return\n41 key up Return\n41 key up Alt\n"
        "70 key down Alt\n70 key down Return\n71 key up Return\n71 key up Alt\n"));
    const std::vector<int16_t> mix = run(0, "", " --input keys.txt");
    const Heard h = hear(mix, ref);
    ASSERT_GE(h.lag, 0);
    EXPECT_EQ(h.missing, 0) << "of " << h.windows << " windows of 10 ms, from window " << h.firstMissing
                            << ", at lag " << h.lag;
    EXPECT_EQ(h.loudOutside, 0) << "frames heard outside the movie's sound, from mix frame " << h.firstLoudOutside;
}

namespace {

// A movie with B-pictures (two between the others, twelve to a group, as
// most encoders make them) played by the runner: a page dump at each step
// shows the picture up, which must be the one whose time the sound heard
// has reached, with every picture shown in order. Steps from to to are
// checked, at the lag the sound has at its frame lagAt.
struct PictureRun {
    const char* name;
    int pictures;
    int64_t soundFrames;  // -1: as long as the pictures
    int loop;
    const char* then;
    int from, to;
    int64_t lagAt;
};

const PictureRun kPictureRuns[] = {
    {"Plain", 125, -1, 0, "", 60, 75, 22050},
    {"AcrossTheLoop", 50, -1, 1, "", 124, 139, 22050},
    {"AfterAPause", 125, -1, 0, "Wait 60\nMovieS 4, 0, \"\", 1\nWait 30\nMovieS 4, 0, \"\", 0\n", 104, 119, 66150},
    {"PastTheEndOfItsSound", 50, 44100, 0, "", 86, 101, 22050},
};

struct BPicturesShown : ::testing::TestWithParam<PictureRun> {
    std::string dir, runtime;
    void SetUp() override
    {
        runtime = TESTprivateRuntimeDir();
        dir = TESTmakeTempDir("bpictures");
    }
    void TearDown() override
    {
        TESTremoveDir(dir);
        TESTremoveDir(runtime);
    }
    // The picture in the movie's window after steps frame steps (-1: no page).
    int pictureAt(int steps)
    {
        const std::string page = dir + "/page.png";
        std::remove(page.c_str());
        TESTrunRunner(TESTquote(dir) + " --frames " + std::to_string(steps) + " --page page.png", dir);
        int w = 0, h = 0;
        const std::vector<uint32_t> p = TESTreadPng(page, &w, &h);
        if (w != 800 || h != 600) return -1;
        return pictureOfGrey(int(p[size_t(24) * 800 + 32] >> 8 & 255));
    }
};

}  // namespace

TEST_P(BPicturesShown, EachStepShowsThePictureOfTheSoundHeard)
{
    const PictureRun& c = GetParam();
    const std::string movie = noiseMovie(c.pictures, c.soundFrames, 12, 2);
    ASSERT_FALSE(movie.empty());
    const std::vector<int16_t> ref = soundOf(movie);
    ASSERT_GT(int64_t(ref.size() / 2), c.lagAt + kWindow);
    ASSERT_TRUE(makeGame(dir, movie, script(c.loop, c.then)));
    const TestRunResult r = TESTrunRunner(TESTquote(dir) + " --frames 400 --wav mix.wav", dir);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;
    const std::vector<int16_t> mix = samplesOf(TESTreadFile(dir + "/mix.wav"), 44);
    const int64_t lag = lagOf(mix, ref, c.lagAt);
    ASSERT_EQ(missingAt(mix, ref, c.lagAt, c.lagAt + 4 * kWindow, lag), 0);
    std::string shown, due;
    for (int step = c.from; step <= c.to; step++) {
        // The movie's time that the mix has played by the step's end.
        const int64_t ms = int64_t((step * kStepFrames - double(lag)) * 1000 / 44100);
        due.append(" ").append(std::to_string(ms / 40 % 50));
        shown.append(" ").append(std::to_string(pictureAt(step)));
    }
    EXPECT_EQ(shown, due) << "steps " << c.from << " to " << c.to << " at lag " << lag;
}

INSTANTIATE_TEST_SUITE_P(Runs, BPicturesShown, ::testing::ValuesIn(kPictureRuns),
    [](const ::testing::TestParamInfo<PictureRun>& i) { return std::string(i.param.name); });

namespace {

// The grey level of the current picture's centre, as a picture number of 50 (-1: none).
int shownPicture(PlatMovie* m)
{
    if (!PMOVhasFrame(m)) return -1;
    std::vector<uint32_t> px(64 * 48);
    if (!PMOVconvert(m, reinterpret_cast<uint8_t*>(px.data()), 64 * 4, 64, 48)) return -1;
    return pictureOfGrey(int(px[24 * 64 + 32] >> 8 & 255));
}

// A movie played as a slot plays it, without a worker, in steps of 40 ms
// of clock: the due picture, and the sound up to a second ahead of the clock.
struct Played {
    std::vector<int16_t> sound;
    std::vector<int> shown;  // the picture of each step
    uint64_t peakKept = 0;   // the most bytes of sound the decoder held
    int64_t endMs = -1;
};

Played play(PlatMovie* m, int64_t untilMs)
{
    Played p;
    std::vector<int16_t> buf(2 * 4096);
    for (int64_t t = 0; t <= untilMs; t += 40) {
        int ended = 0;
        PMOVadvance(m, t, &ended);
        p.shown.push_back(shownPicture(m));
        const uint64_t want = uint64_t(t + 1000) * 44100 / 1000;
        while (p.sound.size() / 2 < want) {
            const uint32_t n = PMOVtakeAudio(m, buf.data(), uint32_t(std::min<uint64_t>(4096, want - p.sound.size() / 2)));
            if (n == 0) break;
            p.sound.insert(p.sound.end(), buf.begin(), buf.begin() + n * 2);
        }
        p.peakKept = std::max(p.peakKept, PMOVaudioKept(m));
        if (ended) {
            p.endMs = t;
            break;
        }
    }
    return p;
}

// Two seconds of sound, in bytes: the most a decoder may hold.
constexpr uint64_t kKeepBound = 2 * 44100 * 4;

struct Ahead {
    const char* name;
    int64_t ms;      // the pictures this far behind their sound in the file
    int64_t leadMs;  // the sound's stamps this much earlier than as muxed
};

const Ahead kAhead[] = {{"TwoAndAHalfSeconds", 2500, 0}, {"NineSeconds", 9000, 0},
    {"TwoAndAHalfSecondsSoundStampedATenthEarly", 2500, 110}};

struct SoundAhead : ::testing::TestWithParam<Ahead> {};

}  // namespace

// Twelve seconds of pictures that lie behind their sound in the file: the
// pictures are shown, each at its time, and the sound is heard whole and in
// place (as where the pictures come first, also when it starts before
// them), with no more than two seconds of it held.
TEST_P(SoundAhead, PicturesShowAndTheSoundKeepsItsPlace)
{
    const std::string plain = soundStampsEarly(noiseMovie(300), GetParam().leadMs * 90);
    ASSERT_GT(plain.size(), 1000u);
    const std::string movie = packsLate(plain, GetParam().ms, true);
    const std::vector<int16_t> ref = soundOf(plain);
    ASSERT_GT(ref.size(), size_t(2 * 44100 * 11));
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size());
    ASSERT_NE(m, nullptr);
    int w = 0, h = 0;
    PMOVvideoSize(m, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(PMOVpicturesLost(m), 0);
    const Played p = play(m, 14000);
    PMOVclose(m);
    EXPECT_NEAR(double(p.endMs), 12000.0, 40.0);
    int wrong = 0, first = -1;
    for (size_t i = 0; i < p.shown.size() && i < 300; i++)
        if (p.shown[i] != int(i % 50) && wrong++ == 0) first = int(i);
    EXPECT_EQ(wrong, 0) << "pictures not shown at their time, from step " << first << ": "
                        << (first >= 0 ? p.shown[size_t(first)] : 0);
    ASSERT_GE(p.sound.size(), ref.size());
    const int64_t rf = int64_t(ref.size() / 2);
    EXPECT_EQ(missingAt(p.sound, ref, 0, rf, 0), 0);
    EXPECT_LE(p.peakKept, kKeepBound);
}

INSTANTIATE_TEST_SUITE_P(Ahead, SoundAhead, ::testing::ValuesIn(kAhead),
    [](const ::testing::TestParamInfo<Ahead>& i) { return std::string(i.param.name); });

namespace {

struct OrderCase {
    const char* name;
    int bFrames, loop;
    int64_t soundFrames;  // -1: as long as the pictures
};

const OrderCase kOrders[] = {{"NoBPictures", 0, 0, -1}, {"TwoBPictures", 2, 0, -1},
    {"TwoBPicturesLooping", 2, 1, -1}, {"TwoBPicturesSoundOfASecond", 2, 0, 44100}};

struct PictureOrder : ::testing::TestWithParam<OrderCase> {};

}  // namespace

// Two seconds of pictures in groups of twelve, played as a slot plays them
// in steps of one picture: each step shows its own picture, in the order
// shown whatever the order read (over two and a half passes of a loop),
// and the sound is whole beside them.
TEST_P(PictureOrder, EachStepShowsItsOwnPicture)
{
    const OrderCase& c = GetParam();
    const std::string movie = noiseMovie(kPictures, c.soundFrames, 12, c.bFrames);
    ASSERT_FALSE(movie.empty());
    const std::vector<int16_t> ref = soundOf(movie);
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size());
    ASSERT_NE(m, nullptr);
    PMOVsetLoop(m, c.loop);
    const int steps = c.loop ? kPictures * 5 / 2 : kPictures;
    const Played p = play(m, int64_t(steps - 1) * 40);
    PMOVclose(m);
    std::string shown, due;
    for (int i = 0; i < steps; i++) {
        due.append(" ").append(std::to_string(i % 50));
        shown.append(" ").append(std::to_string(i < int(p.shown.size()) ? p.shown[size_t(i)] : -1));
    }
    EXPECT_EQ(shown, due);
    // A loop's pass cuts its sound at its pictures' end.
    const int64_t heard = std::min<int64_t>(int64_t(ref.size() / 2), kPictures * 44100 / kFps);
    ASSERT_GE(int64_t(p.sound.size() / 2), heard);
    EXPECT_EQ(missingAt(p.sound, ref, 0, heard, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, PictureOrder, ::testing::ValuesIn(kOrders),
    [](const ::testing::TestParamInfo<OrderCase>& i) { return std::string(i.param.name); });

namespace {

struct LoopCase {
    const char* name;
    int pictures;
    int64_t soundFrames;
};

// Sound a second longer than three seconds of pictures, and a second of
// sound beside forty seconds of pictures.
const LoopCase kLoops[] = {{"LongerSound", 75, 4 * 44100 + 882}, {"ShorterSound", 1000, 44100}};

struct LoopSound : ::testing::TestWithParam<LoopCase> {};

}  // namespace

// Each pass of a looping movie is heard from the sound's start, cut or
// padded with silence to its pictures' time, and the silence is not held.
TEST_P(LoopSound, EachPassIsHeardFromTheSoundsStart)
{
    const LoopCase& c = GetParam();
    const std::string movie = noiseMovie(c.pictures, c.soundFrames);
    ASSERT_FALSE(movie.empty());
    const std::vector<int16_t> ref = soundOf(movie);
    ASSERT_GE(ref.size() / 2, size_t(c.soundFrames) - 1152);
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size());
    ASSERT_NE(m, nullptr);
    PMOVsetLoop(m, 1);
    const int64_t passMs = int64_t(c.pictures) * 40, pass = passMs * 44100 / 1000;
    const Played p = play(m, passMs * 5 / 2);
    PMOVclose(m);
    const int64_t rf = int64_t(ref.size() / 2), heard = std::min(rf, pass);
    std::vector<int16_t> onePass(ref.begin(), ref.begin() + heard * 2);
    onePass.resize(size_t(pass) * 2, 0);
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE("pass " + std::to_string(k));
        ASSERT_GE(int64_t(p.sound.size() / 2), (k + 1) * pass);
        EXPECT_EQ(missingAt(p.sound, onePass, 0, pass, k * pass), 0);
    }
    EXPECT_LE(p.peakKept, kKeepBound);
}

INSTANTIATE_TEST_SUITE_P(Loops, LoopSound, ::testing::ValuesIn(kLoops),
    [](const ::testing::TestParamInfo<LoopCase>& i) { return std::string(i.param.name); });

namespace {

// A picture decoder that decodes a picture only when the test lets it.
struct SlowPictures {
    std::mutex mu;
    std::condition_variable cv;
    int tokens = 0, passed = 0;
    bool waiting = false, open = false;
} slow;

void slowPicture(int decoded)
{
    std::unique_lock<std::mutex> g(slow.mu);
    slow.passed++;
    if (!decoded) return;
    slow.waiting = true;
    slow.cv.notify_all();
    slow.cv.wait(g, [] { return slow.tokens > 0 || slow.open; });
    if (!slow.open) slow.tokens--;
    slow.waiting = false;
}

}  // namespace

// The worker may decode one picture in three steps of the clock, where the
// movie wants one a step: the sound is whole and ready at every step, the
// pictures that cannot be had in time are dropped, and the movie ends on
// its clock's time. The test goes on each step once the worker waits for
// its next picture (or has passed them all), so no timing decides. One
// that is slow for a second only shows each step its own picture once it
// has caught up, from the next group of pictures on.
struct SlowCase {
    const char* name;
    int bFrames;     // B-pictures between the others
    int64_t fastAt;  // the decoder keeps up from here on (-1: never)
};

const SlowCase kSlow[] = {{"Throughout", 0, -1}, {"ThroughoutWithBPictures", 2, -1},
    {"ForASecond", 0, 1000}, {"ForASecondWithBPictures", 2, 1000}};

struct SlowDecoder : ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowDecoder, DropsPicturesAndKeepsTheSoundAndTheClock)
{
    const SlowCase& c = GetParam();
    const std::string movie = noiseMovie(kPictures, -1, 5, c.bFrames);
    ASSERT_FALSE(movie.empty());
    const std::vector<int16_t> ref = soundOf(movie);
    const uint64_t rf = ref.size() / 2;
    ASSERT_GT(rf, 44100u);
    slow.tokens = slow.passed = 0;
    slow.waiting = slow.open = false;
    TESTbackend().moviePicture = slowPicture;
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size());
    ASSERT_NE(m, nullptr);
    // However the test ends, the decoder is let go before it is closed.
    struct Finish {
        PlatMovie* m;
        ~Finish()
        {
            {
                std::lock_guard<std::mutex> g(slow.mu);
                slow.open = true;
                slow.cv.notify_all();
            }
            PMOVclose(m);
            TESTbackend().moviePicture = nullptr;
        }
    } finish{m};
    ASSERT_TRUE(PMOVstartWorker(m));
    std::vector<int16_t> heard, buf(2 * 4096);
    int64_t endMs = -1;
    int shown = 0, last = -1, early = 0, offTime = 0;
    // The bounds only keep a broken run from hanging.
    auto waitFor = [](auto pred) {
        for (int i = 0; i < 20000 && !pred(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pred();
    };
    for (int64_t t = 0; t <= 4000 && endMs < 0; t += 40) {
        int ended = 0;
        PMOVadvance(m, t, &ended);
        {
            std::lock_guard<std::mutex> g(slow.mu);
            if (t % 120 == 0) slow.tokens++;
            slow.open = c.fastAt >= 0 && t >= c.fastAt;
            slow.cv.notify_all();
        }
        // Kept up, the decoder has passed the step's picture and those read
        // before the next one it shows (two B-pictures and a reference).
        ASSERT_TRUE(waitFor([t] {
            std::lock_guard<std::mutex> g(slow.mu);
            if (slow.open) return slow.passed >= t / 40 + 4 || slow.passed == kPictures;
            return (slow.waiting && slow.tokens == 0) || slow.passed == kPictures;
        })) << "the decoder never came back at " << t << " ms";
        const bool caughtUp = c.fastAt >= 0 && t >= c.fastAt + 400 && t < 1800;
        if (t >= 2000) waitFor([&] {
            PMOVadvance(m, t, &ended);
            return ended != 0;
        });
        PMOVadvance(m, t, &ended);
        if (ended) endMs = t;
        const int now = shownPicture(m);
        if (caughtUp && now != t / 40 && offTime++ == 0) ADD_FAILURE() << "at " << t << " ms picture " << now;
        if (now != last && now >= 0) {
            shown++;
            early += now > t / 40 ? 1 : 0;
            last = now;
        }
        // The sound of the next step is there.
        const uint64_t want = std::min<uint64_t>(uint64_t(t + 40) * 44100 / 1000, rf);
        ASSERT_TRUE(waitFor([&] { return heard.size() / 2 + PMOVaudioHeld(m) >= want; }))
            << "the sound ran dry at " << t << " ms";
        while (heard.size() / 2 < want) {
            const uint32_t n = PMOVtakeAudio(m, buf.data(), uint32_t(std::min<uint64_t>(4096, want - heard.size() / 2)));
            ASSERT_GT(n, 0u);
            heard.insert(heard.end(), buf.begin(), buf.begin() + n * 2);
        }
    }
    EXPECT_EQ(missingAt(heard, ref, 0, int64_t(rf), 0), 0);
    EXPECT_GE(endMs, 2000);
    EXPECT_LE(endMs, 2240);
    EXPECT_GT(shown, 5);
    if (c.fastAt < 0) {
        EXPECT_LT(shown, kPictures / 2);
    }
    EXPECT_EQ(early, 0);
    EXPECT_EQ(offTime, 0);
}

INSTANTIATE_TEST_SUITE_P(Slow, SlowDecoder, ::testing::ValuesIn(kSlow),
    [](const ::testing::TestParamInfo<SlowCase>& i) { return std::string(i.param.name); });

namespace {

// The movie with every picture packet's payload overwritten by fill, but
// for the first keep bytes of the first: nothing in it is a picture a
// decoder can read.
std::string withPicturesLost(std::string movie, size_t keep = 0, char fill = char(0xFF))
{
    for (const Pack& k : packsOf(movie)) {
        if (k.id < 0xE0 || k.id > 0xEF) continue;
        // Past the packet's header: stuffing, buffer size, time stamps.
        size_t h = k.at + 6;
        const auto at = [&](size_t i) { return uint8_t(movie[i]); };
        while (h < k.at + k.size && at(h) == 0xFF) h++;
        if (h < k.at + k.size && (at(h) & 0xC0) == 0x40) h += 2;
        h += (at(h) & 0xF0) == 0x20 ? 5 : (at(h) & 0xF0) == 0x30 ? 10 : 1;
        h += keep;
        keep = 0;
        if (h < k.at + k.size) std::memset(&movie[h], fill, k.at + k.size - h);
    }
    return movie;
}

}  // namespace

// A movie whose picture packets hold nothing a decoder can read: it opens
// for its sound, and says that its pictures are lost.
TEST(PicturesLost, TheSoundPlaysAndTheLossIsTold)
{
    const std::string movie = withPicturesLost(noiseMovie());
    ASSERT_FALSE(movie.empty());
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(PMOVpicturesLost(m), 1);
    EXPECT_EQ(PMOVhasAudio(m), 1);
    EXPECT_GT(PMOVaudioHeld(m), 22050u);
    PMOVclose(m);
}

namespace {

// A second of noise beside 25 pictures: MPEG-1 or MPEG-2 ones, or none.
std::string secondMovie(int pictures, int mpeg2, int audio = 1)
{
    PlatMovieSpec spec = noiseSpec(kFps);
    spec.audio = audio;
    spec.pictures = pictures;
    spec.mpeg2 = mpeg2;
    if (mpeg2) spec.muxer = "vob";
    return PLATencodeMovie(spec);
}

}  // namespace

// Movies with no picture the reader shows, played by a script that counts
// the frame steps for which MovieS 128 reads the movie as playing. Played
// once, each ends when its second of sound ends, as the same movie with
// pictures does; looping, it still plays six seconds on, its sound heard
// to the end of the run; with neither pictures nor sound it ends at once.
// A movie whose pictures are lost is named once, however often it loops.
TEST(PicturesLost, TheMovieEndsWithItsSoundOrLoopsIt)
{
    const std::string runtime = TESTprivateRuntimeDir();
    struct Kind {
        const char* name;
        std::string movie;
        int named;   // the loss is told
        int silent;  // nothing plays
    };
    const Kind kinds[] = {
        {"MPEG-1 pictures", secondMovie(1, 0), 0, 0},
        {"no picture stream", secondMovie(0, 0), 0, 0},
        {"pictures no decoder reads", withPicturesLost(secondMovie(1, 0)), 1, 0},
        // Their size's header alone left: the probe takes the rest for sound.
        {"pictures of a header alone", withPicturesLost(secondMovie(1, 0), 12, 0), 1, 0},
        {"MPEG-2 pictures in a program stream", secondMovie(1, 1), 1, 0},
        {"MPEG-2 pictures and no sound", secondMovie(1, 1, 0), 0, 1},
    };
    int steps[2][std::size(kinds)] = {};
    for (int loop = 0; loop < 2; loop++)
        for (size_t i = 0; i < std::size(kinds); i++) {
            const Kind& k = kinds[i];
            SCOPED_TRACE(std::string(k.name) + (loop ? ", looping" : ", once"));
            ASSERT_FALSE(k.movie.empty());
            const std::string dir = TESTmakeTempDir("moviealone");
            const std::string src = std::string(":Start\n"
                                                "Wait 10\n"
                                                "MovieS 0, 0, \"m.mpg\", -1, 0, 0, 64, 48, 1, ") +
                                    std::to_string(loop) +
                                    "\n"
                                    ":L\n"
                                    "MovieS 128, 0, \"\", 100\n"
                                    "If2 @100 == 1\n"
                                    "  @101 = @101 + 1\n"
                                    "  Wait 1\n"
                                    "  Jump \"L\"\n"
                                    "EndIf\n"
                                    ":Idle\n"
                                    "Wait 1\n"
                                    "Jump \"Idle\"\n";
            ASSERT_TRUE(makeGame(dir, k.movie, src));
            const TestRunResult r =
                TESTrunRunner(TESTquote(dir) + " --frames 400 --wav mix.wav --regs regs.bin", dir);
            EXPECT_EQ(r.exitCode, 0x20) << r.out;
            const std::string regs = TESTreadFile(dir + "/regs.bin");
            ASSERT_GE(regs.size(), 102u * 4);
            int32_t playing = 0, count = 0;
            std::memcpy(&playing, regs.data() + 100 * 4, 4);
            std::memcpy(&count, regs.data() + 101 * 4, 4);
            steps[loop][i] = count;
            size_t told = 0;
            for (size_t at = r.out.find("its pictures cannot be read"); at != std::string::npos;
                 at = r.out.find("its pictures cannot be read", at + 1))
                told++;
            EXPECT_EQ(told, size_t(k.named)) << r.out;
            if (k.silent) {
                EXPECT_EQ(playing, 0);
                EXPECT_LE(count, 1);
            } else if (!loop) {
                // A second is 62.5 steps of 16 ms.
                EXPECT_EQ(playing, 0);
                EXPECT_GE(count, 55);
                EXPECT_LE(count, 75);
                EXPECT_NEAR(count, steps[0][0], 3);
            } else {
                EXPECT_EQ(playing, 1);
                EXPECT_GE(count, 380);
                // The last second and a half of the run is loud in every 10 ms.
                const std::vector<int16_t> mix = samplesOf(TESTreadFile(dir + "/mix.wav"), 44);
                const int64_t mf = int64_t(mix.size() / 2);
                ASSERT_GT(mf, 44100 * 2);
                int quiet = 0;
                for (int64_t w = mf - 3 * 22050; w + kWindow <= mf; w += kWindow) {
                    int64_t e = 0;
                    for (int64_t t = w; t < w + kWindow; t++) e += std::abs(mix[size_t(2 * t)]);
                    quiet += e < 1000 * kWindow ? 1 : 0;
                }
                // A pass's end may fall in a window or two.
                EXPECT_LE(quiet, 4);
            }
            TESTremoveDir(dir);
        }
    TESTremoveDir(runtime);
}
