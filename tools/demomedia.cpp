// demomedia: makes the demo game's movie and voice.
//   demomedia OUTPUT_FOLDER
// Writes tour.mpg, three seconds of MPEG-1 (red, green, then blue, a white
// bar sweeping along the bottom, a tone beside), and 00_00001.ogg, the
// voice of character 0's line 1: a short rising chime in Ogg Vorbis.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "plat/codepage.h"
#include "plat/encode.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 25, kSeconds = 3;
// The colour of each second, as the demo's test expects them.
constexpr uint32_t kColours[kSeconds] = {0xE03030, 0x30C040, 0x3050E0};
// The bar: rows 200 to 231, 32 pixels wide.
constexpr int kBarTop = 200, kBarHeight = 32, kBarWidth = 32;

void drawTour(void*, int i, const PlatMoviePlanes& p)
{
    uint8_t y, u, v, wy, wu, wv;
    PLATrgbToYuv(kColours[(i / kFps) % kSeconds], &y, &u, &v);
    PLATrgbToYuv(0xFFFFFF, &wy, &wu, &wv);
    const int frames = kFps * kSeconds;
    // Macroblock steps keep the bar's edges sharp.
    const int barX = (i * (p.width - kBarWidth) / (frames - 1)) / 16 * 16;
    auto inBar = [&](int x, int row) { return row >= kBarTop && row < kBarTop + kBarHeight && x >= barX && x < barX + kBarWidth; };
    for (int row = 0; row < p.height; row++)
        for (int x = 0; x < p.width; x++)
            p.y[row * p.yStride + x] = inBar(x, row) ? wy : y;
    for (int row = 0; row < p.height / 2; row++)
        for (int x = 0; x < p.width / 2; x++) {
            const bool bar = inBar(2 * x, 2 * row);
            p.u[row * p.uvStride + x] = bar ? wu : u;
            p.v[row * p.uvStride + x] = bar ? wv : v;
        }
}

// Three notes rising a fifth and a fourth, each fading out.
std::vector<int16_t> chime()
{
    const int rate = 22050;
    const double notes[3] = {523.25, 783.99, 1046.5};
    std::vector<int16_t> pcm;
    for (double f : notes)
        for (int k = 0; k < rate * 2 / 5; k++) {
            const double t = double(k) / rate;
            pcm.push_back(int16_t(9000 * std::exp(-4.0 * t) * std::sin(2 * M_PI * f * t)));
        }
    return pcm;
}

bool writeFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
    if (argc != 2 || help) {
        // Asked for, the usage is the answer; otherwise it explains a misuse.
        std::fprintf(help ? stdout : stderr, "usage: demomedia OUTPUT_FOLDER\n"
                                             "  writes the demo's movie tour.mpg and its voice 00_00001.ogg\n");
        return help ? 0 : 2;
    }
    const std::string dir = argv[1];
    PlatMovieSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.fps = kFps;
    spec.frames = kFps * kSeconds;
    spec.gop = kFps;
    spec.draw = drawTour;
    const std::string movie = PLATencodeMovie(spec);
    const std::vector<uint8_t> voice = PLATencodeOgg(chime(), 1, 22050);
    if (movie.empty() || voice.empty()) {
        std::fprintf(stderr, "demomedia: the encoder failed\n");
        return 1;
    }
    if (!writeFile(dir + "/tour.mpg", movie.data(), movie.size()) ||
        !writeFile(dir + "/00_00001.ogg", voice.data(), voice.size())) {
        std::fprintf(stderr, "demomedia: cannot write into %s\n", CPshownUtf8(dir).c_str());
        return 1;
    }
    return 0;
}
