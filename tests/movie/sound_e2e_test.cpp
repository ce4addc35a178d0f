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
#include "lib/process.h"
#include "lib/testlib.h"
#include "plat/encode.h"
#include "plat/movie.h"
#include "script/compiler.h"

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

void grey(void*, int i, const PlatMoviePlanes& p)
{
    for (int y = 0; y < p.height; y++) std::memset(p.y + y * p.yStride, 16 + i * 4, size_t(p.width));
    for (int y = 0; y < p.height / 2; y++) {
        std::memset(p.u + y * p.uvStride, 128, size_t(p.width / 2));
        std::memset(p.v + y * p.uvStride, 128, size_t(p.width / 2));
    }
}

std::string noiseMovie()
{
    PlatMovieSpec spec;
    spec.fps = kFps;
    spec.frames = kPictures;
    spec.gop = kFps;
    spec.draw = grey;
    spec.sound = noise;
    return PLATencodeMovie(spec);
}

// The packs of an MPEG-1 system stream: where each starts and what its
// first packet carries (0xC0-0xDF sound, 0xE0-0xEF pictures), and the
// picture packet's time stamp in 90 kHz ticks (-1: none).
struct Pack {
    size_t at, size;
    int id;
    int64_t pts;
};

std::vector<Pack> packsOf(const std::string& s)
{
    std::vector<Pack> out;
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    size_t p = 0;
    auto code = [&](size_t i) { return i + 4 <= s.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 ? b[i + 3] : 0; };
    while (code(p) == 0xBA && p + 12 <= s.size()) {
        Pack k{p, 0, 0, -1};
        size_t q = p + 12;
        while (q + 6 <= s.size() && code(q) > 0xBA) {
            const size_t len = size_t(b[q + 4]) << 8 | b[q + 5];
            if (k.id == 0 && code(q) != 0xBB && code(q) != 0xBE) {
                k.id = code(q);
                size_t h = q + 6;
                while (h < s.size() && b[h] == 0xFF) h++;
                if (h < s.size() && (b[h] & 0xC0) == 0x40) h += 2;
                if (h + 5 <= s.size() && (b[h] & 0xE0) == 0x20)
                    k.pts = int64_t(b[h] >> 1 & 7) << 30 | int64_t(b[h + 1]) << 22 | int64_t(b[h + 2] >> 1) << 15 |
                            int64_t(b[h + 3]) << 7 | int64_t(b[h + 4] >> 1);
            }
            q += 6 + len;
        }
        k.size = std::min(q, s.size()) - p;
        out.push_back(k);
        p = q;
    }
    return out;
}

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

// The same stream with each sound pack moved behind the picture packs of
// the movie's first ms: the sound comes that late in the file.
std::string soundPacksLate(const std::string& s, int64_t ms)
{
    const std::vector<Pack> packs = packsOf(s);
    std::vector<const Pack*> pictures, sound;
    int64_t first = -1;
    size_t shift = 0;
    for (const Pack& k : packs) {
        if (isSound(k)) continue;
        if (k.pts >= 0 && first < 0) first = k.pts;
        if (k.pts >= 0 && (k.pts - first) / 90 < ms) shift = pictures.size() + 1;
    }
    std::string out;
    size_t seen = 0, next = 0;
    std::vector<size_t> soundAfter;  // the picture packs each sound pack follows
    for (const Pack& k : packs) {
        if (isSound(k)) {
            sound.push_back(&k);
            soundAfter.push_back(seen + shift);
        } else {
            pictures.push_back(&k);
            seen++;
        }
    }
    size_t tail = packs.empty() ? 0 : packs.back().at + packs.back().size;
    for (size_t i = 0; i <= pictures.size(); i++) {
        while (next < sound.size() && (soundAfter[next] <= i || i == pictures.size())) {
            out += s.substr(sound[next]->at, sound[next]->size);
            next++;
        }
        if (i < pictures.size()) out += s.substr(pictures[i]->at, pictures[i]->size);
    }
    return out + s.substr(tail);
}

// The movie's sound as the decoder gives it: what the mix must hold.
std::vector<int16_t> soundOf(const std::string& movie)
{
    std::vector<int16_t> all;
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size());
    if (!m) return all;
    while (PMOVdecodeNext(m)) {}
    std::vector<int16_t> buf(2 * 4096);
    for (uint32_t n; (n = PMOVtakeAudio(m, buf.data(), 4096)) > 0;) all.insert(all.end(), buf.begin(), buf.begin() + n * 2);
    PMOVclose(m);
    return all;
}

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
};

const Layout kLayouts[] = {{"SoundPacksEarly", 0}, {"SoundPacksAfterASecond", 1000}};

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
        ref = soundOf(movie);
        ASSERT_GT(ref.size(), size_t(2 * 44100 * 19 / 10));
        ASSERT_TRUE(makeGame(dir, movie));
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
    std::error_code ec;
    std::filesystem::copy_file(TEST_GAME_PROGRAM, dir + "/sorano", ec);
    ASSERT_FALSE(ec) << ec.message();
    const pid_t game = TESTspawn({dir + "/sorano"},
        {"XDG_RUNTIME_DIR=" + runtime, "SORANO_SAVE_DIR=" + dir + "/save", "SDL_VIDEODRIVER=dummy",
         "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir + "/out.raw"},
        dir, dir + "/stderr.txt");
    ASSERT_GT(game, 0);
    const int status = TESTwaitOrKill(game, 120);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0x20) << TESTreadFile(dir + "/stderr.txt");
    const std::vector<int16_t> mix = samplesOf(TESTreadFile(dir + "/out.raw"), 0);
    ASSERT_GT(mix.size(), ref.size()) << TESTreadFile(dir + "/stderr.txt");
    const Heard h = hear(mix, ref);
    ASSERT_GE(h.lag, 0);
    EXPECT_EQ(h.missing, 0) << "of " << h.windows << " windows of 10 ms, from window " << h.firstMissing
                            << ", at lag " << h.lag;
    EXPECT_EQ(h.loudOutside, 0) << "frames heard outside the movie's sound, from frame " << h.firstLoudOutside;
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
    std::vector<int16_t> run(int loop, const char* then)
    {
        EXPECT_TRUE(makeGame(dir, movie, script(loop, then)));
        const TestRunResult r = TESTrunRunner(TESTquote(dir) + " --frames 600 --wav mix.wav", dir);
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
