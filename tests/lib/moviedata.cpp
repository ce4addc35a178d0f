/*
 * Turns a test's movie settings into an encoded movie by handing the encoder a callback that
 * paints the Y, U and V planes of a frame. The picture depends on the settings and the frame
 * number alone, so a test can work out what a decoded frame should look like.
 */
#include "moviedata.h"
#include <cmath>
#include <cstdlib>
#include "plat/encode.h"

const uint32_t TEST_MOVIE_COLOURS[12] = {
    0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0xFFFFFF, 0x000000, 0x808080, 0xFF8000, 0x8000FF, 0x008040,
};

bool TESTcolourNear(uint32_t a, uint32_t b, int tol)
{
    // The top byte is ignored, and a difference of exactly tol still passes.
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tol) return false;
    return true;
}

namespace {

void drawFrame(void* user, int i, const PlatMoviePlanes& p)
{
    const TestMovieSpec& spec = *static_cast<const TestMovieSpec*>(user);
    if (spec.pattern == 0) {
        // Frame 10 with a shift of 3 takes colour 13 % 12 = 1, green; the sum must not be
        // negative.
        uint32_t c = TEST_MOVIE_COLOURS[(i + spec.colourShift) % 12];
        uint8_t Y, U, V;
        PLATrgbToYuv(c, &Y, &U, &V);
        for (int y = 0; y < spec.height; y++)
            for (int x = 0; x < spec.width; x++) p.y[y * p.yStride + x] = uint8_t(Y);
        // Chroma covers odd sizes' last column and row too.
        for (int y = 0; y < (spec.height + 1) / 2; y++)
            for (int x = 0; x < (spec.width + 1) / 2; x++) {
                p.u[y * p.uvStride + x] = uint8_t(U);
                p.v[y * p.uvStride + x] = uint8_t(V);
            }
        return;
    }
    // Moving gradients, bars and a fine texture, so every macroblock has
    // detail and motion.
    for (int y = 0; y < spec.height; y++)
        for (int x = 0; x < spec.width; x++) {
            int bar = ((x + 4 * i) / 24) & 1;
            int texture = int(12.0 * std::sin(0.05 * (x + 2 * i)) * std::cos(0.07 * (y - i)));
            // The sum stays between 40 - 12 = 28 and 40 + 159 + 30 + 12 = 241, so the byte cannot
            // wrap.
            p.y[y * p.yStride + x] = uint8_t(40 + (x + y + 3 * i) % 160 + bar * 30 + texture);
        }
    for (int y = 0; y < (spec.height + 1) / 2; y++)
        for (int x = 0; x < (spec.width + 1) / 2; x++) {
            p.u[y * p.uvStride + x] = uint8_t(64 + (x * 2 + i) % 128);
            p.v[y * p.uvStride + x] = uint8_t(64 + (y * 2 + 2 * i) % 128);
        }
}

}  // namespace

std::string TESTmakeMovie(const TestMovieSpec& spec)
{
    PlatMovieSpec p;
    p.width = spec.width;
    p.height = spec.height;
    p.frames = spec.frames;
    p.fps = spec.fps;
    p.audio = spec.audio;
    p.bitRate = spec.bitRate;
    p.gop = spec.gop;
    p.bFrames = spec.bFrames;
    p.muxer = spec.muxer;
    p.pictures = spec.pictures;
    p.mpeg2 = spec.mpeg2;
    p.draw = drawFrame;
    // The encoder gets a pointer to the caller's settings, not a copy; drawFrame casts it back to
    // const and only reads it.
    p.user = const_cast<TestMovieSpec*>(&spec);
    return PLATencodeMovie(p);
}
