// demopic: draws the demo game's pictures procedurally as PNG files.
//   demopic OUTPUT_FOLDER
// Everything the demo shows is made here, so the repository holds no
// picture data of its own.
#include <png.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "plat/codepage.h"

namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> rgba;
    Picture(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0) {}
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
};

bool writePng(const std::string& path, const Picture& pic)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pic.height; y++)
        png_write_row(png, &pic.rgba[size_t(y) * pic.width * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// A sky from deep blue at the top to dusk orange at the bottom, with a
// checker of faint tiles so movement over it is easy to see.
Picture background()
{
    Picture p(800, 600);
    for (int y = 0; y < 600; y++) {
        double t = y / 599.0;
        for (int x = 0; x < 800; x++) {
            int tile = ((x / 50) + (y / 50)) & 1 ? 12 : 0;
            p.set(x, y, uint8_t(20 + 200 * t + tile), uint8_t(40 + 90 * t + tile), uint8_t(120 - 60 * t + tile), 255);
        }
    }
    return p;
}

// A soft white ball with an alpha edge.
Picture ball()
{
    Picture p(96, 96);
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 96; x++) {
            double d = std::hypot(x - 47.5, y - 47.5) / 48.0;
            if (d >= 1.0) continue;
            double a = d < 0.85 ? 1.0 : (1.0 - d) / 0.15;
            double shade = 1.0 - 0.5 * std::hypot(x - 32.0, y - 32.0) / 96.0;
            p.set(x, y, uint8_t(255 * shade), uint8_t(230 * shade), uint8_t(180 * shade), uint8_t(255 * a));
        }
    return p;
}

// A five-pointed star, opaque, on a key colour background.
Picture star()
{
    Picture p(64, 64);
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            double dx = x - 31.5, dy = y - 31.5;
            double r = std::hypot(dx, dy), ang = std::atan2(dy, dx) + pi / 2;
            double k = std::fmod(ang + 2 * pi, 2 * pi / 5) / (2 * pi / 5);
            double edge = 12 + 18 * std::fabs(1 - 2 * k);
            if (r <= edge)
                p.set(x, y, 255, 220, 40, 255);
            else
                p.set(x, y, 0, 0, 0, 0);
        }
    return p;
}

// Two framed 48 x 48 squares, opaque, that the demo cross-fades: a black
// one with a white frame and an orange one with a brown frame.
Picture square(uint8_t r, uint8_t g, uint8_t b, uint8_t fr, uint8_t fg, uint8_t fb)
{
    Picture p(48, 48);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 48; x++) {
            const bool frame = x < 3 || y < 3 || x >= 45 || y >= 45;
            p.set(x, y, frame ? fr : r, frame ? fg : g, frame ? fb : b, 255);
        }
    return p;
}

void usage(FILE* to)
{
    std::fprintf(to, "usage: demopic OUTPUT_FOLDER\n"
                     "  draws the demo's pictures into OUTPUT_FOLDER: bg01.png, ball.png,\n"
                     "  star.png, ch01000.png and ch01001.png\n");
}

}

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        usage(stdout);
        return 0;
    }
    if (argc != 2) {
        usage(stderr);
        return 2;
    }
    std::string dir = argv[1];
    bool ok = writePng(dir + "/bg01.png", background()) && writePng(dir + "/ball.png", ball()) &&
              writePng(dir + "/star.png", star()) &&
              writePng(dir + "/ch01001.png", square(0, 0, 0, 255, 255, 255)) &&
              writePng(dir + "/ch01000.png", square(240, 150, 40, 120, 60, 20));
    if (!ok) {
        std::fprintf(stderr, "demopic: cannot write into %s\n", CPshownUtf8(dir).c_str());
        return 1;
    }
    return 0;
}
