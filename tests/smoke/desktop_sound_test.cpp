// What a player hears in a real (virtual) window: the game's sound device
// recorded by SDL's disk driver while the screen is switched.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "lib/soundmatch.h"
#include "lib/testlib.h"
#include "plat/encode.h"
#include "tools/wavfile.h"
// Last: Xlib's macros (None, True, Status) would reach the others.
#include "desktop.h"

namespace {

// Noise that tells every stretch apart (no 10 ms of it matches another),
// on the left side only: the right is left to a voice beside the movie.
int16_t noiseAt(int64_t i)
{
    uint64_t x = uint64_t(i) + 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return int16_t(int(uint32_t(x) % 16001) - 8000);
}

void leftNoise(void*, int64_t first, int n, int16_t* out)
{
    for (int k = 0; k < n; k++) {
        out[2 * k] = noiseAt(first + k);
        out[2 * k + 1] = 0;
    }
}

// A voice of other noise on the right side only, as a WAV file, and the
// samples it holds.
std::string rightNoiseWav(int frames, std::vector<int16_t>* pcm)
{
    unsigned char h[WAV_HEADER_BYTES];
    WAVputHeader(h, 44100, 2, uint64_t(frames) * 4);
    pcm->assign(size_t(frames) * 2, 0);
    for (int i = 0; i < frames; i++) (*pcm)[size_t(2 * i + 1)] = noiseAt(int64_t(i) + (int64_t(1) << 40));
    return std::string(reinterpret_cast<const char*>(h), sizeof h) +
           std::string(reinterpret_cast<const char*>(pcm->data()), pcm->size() * 2);
}

// One side of interleaved stereo, the other silent.
std::vector<int16_t> sideOf(std::vector<int16_t> s, int side)
{
    for (size_t i = size_t(1 - side); i < s.size(); i += 2) s[i] = 0;
    return s;
}

void grey(void*, int i, const PlatMoviePlanes& p)
{
    for (int y = 0; y < p.height; y++) std::memset(p.y + y * p.yStride, 16 + i % 50 * 4, size_t(p.width));
    for (int y = 0; y < p.height / 2; y++) {
        std::memset(p.u + y * p.uvStride, 128, size_t(p.width / 2));
        std::memset(p.v + y * p.uvStride, 128, size_t(p.width / 2));
    }
}

// Opens the movie beside a voice, marks global flag 100 once it plays and
// 101 once it has ended, then ends the game (the first ISaveGbl only lets
// the later ones write).
const char kMovieScript[] =
    ":Start\n"
    "ISaveGbl\n"
    "Wait 10\n"
    "PcmPlay 1, \"voice\", -1, -1, 100, 100\n"
    "MovieS 0, 0, \"m.mpg\", -1, 0, 0, 64, 48, 1, 0\n"
    "Wait 10\n"
    "IGblFlgSet 100, 1\n"
    "ISaveGbl\n"
    ":L\n"
    "Wait 1\n"
    "MovieS 128, 0, \"\", 100\n"
    "If @100 == 1 \"L\"\n"
    "IGblFlgSet 101, 1\n"
    "ISaveGbl\n"
    "Wait 30\n"
    "@10 = 1\n"
    ":Idle\n"
    "Wait 1\n"
    "Jump \"Idle\"\n";

}  // namespace

// Alt+Enter twice while a movie plays beside a voice: the recording holds
// the movie's sound and the voice sample for sample, each at one lag,
// across both switches. The voice was
// stopped for each switch and went on where it stopped, a device buffer
// later each time, after a gap and a click.
TEST(DesktopSound, ScreenSwitchesNeitherDelayNorCutAMoviesSound)
{
    if (!haveDesktopTools()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
    PlatMovieSpec spec;
    spec.fps = 25;
    spec.frames = 250;  // ten seconds, for two switches on a slow machine
    spec.gop = 25;
    spec.draw = grey;
    spec.sound = leftNoise;
    const std::string movie = PLATencodeMovie(spec);
    ASSERT_FALSE(movie.empty());
    const std::vector<int16_t> ref = TESTmovieSound(movie);
    ASSERT_GT(ref.size(), size_t(2 * 44100 * 9));
    DesktopGame game("desktopsound");
    ASSERT_TRUE(TESTwriteFile(game.dir + "/m.mpg", movie));
    std::vector<int16_t> voice;
    ASSERT_TRUE(TESTwriteFile(game.dir + "/Sound/voice.WAV", rightNoiseWav(44100 * 10, &voice)));
    ASSERT_TRUE(game.start(kMovieScript, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + game.dir + "/out.raw"}))
        << "the display, openbox or the game did not start";
    XView x(game.display.name);
    ASSERT_NE(x.d, nullptr);
    const Window w = x.awaitWindowOf(game.pid);
    ASSERT_NE(w, 0u) << "the game's window never came";
    XView::Place p;
    ASSERT_TRUE(x.settle(w, 800, &p)) << showPlace(p);
    for (int i = 0; i < 6000 && game.globalFlag(100) != 1 && TESTalive(game.pid); i++) usleep(10000);
    ASSERT_EQ(game.globalFlag(100), 1) << "the movie never played:\n" << game.err();
    ASSERT_TRUE(xdotool(game.display.name, "key alt+Return"));
    ASSERT_TRUE(x.settle(w, 1024, &p)) << showPlace(p);
    ASSERT_TRUE(xdotool(game.display.name, "key alt+Return"));
    ASSERT_TRUE(x.settle(w, 800, &p)) << showPlace(p);
    ASSERT_NE(game.globalFlag(101), 1) << "the movie ended before the second switch";
    x.close();
    const int status = game.end(6000);
    ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << status << game.err();
    EXPECT_EQ(WEXITSTATUS(status), 0x20) << game.err();
    const std::string raw = TESTreadFile(game.dir + "/out.raw");
    std::vector<int16_t> mix(raw.size() / 4 * 2);
    std::memcpy(mix.data(), raw.data(), mix.size() * 2);
    // The movie on the left, the voice on the right, each whole at one lag.
    const struct {
        const char* what;
        int side;
        const std::vector<int16_t>& sound;
    } parts[] = {{"the movie's sound", 0, ref}, {"the voice", 1, voice}};
    for (const auto& part : parts) {
        const std::vector<int16_t> heard = sideOf(mix, part.side), sound = sideOf(part.sound, part.side);
        const int64_t lag = TESTsoundLag(heard, sound);
        ASSERT_GE(lag, 0) << part.what << " is not heard from its start";
        int first = -1;
        EXPECT_EQ(TESTsoundMissing(heard, sound, lag, &first), 0)
            << part.what << ": windows of 10 ms not heard at lag " << lag << ", from window " << first << " of "
            << sound.size() / 882;
    }
}
