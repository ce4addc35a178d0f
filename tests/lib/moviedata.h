// Movie fixtures made with the platform's encoder: MPEG-1 video (and MPEG
// audio layer II) in a system stream, all in memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TestMovieSpec {
    int width = 64, height = 48;
    int frames = 12;
    int fps = 25;
    int audio = 1;          // a 440 Hz tone beside the pictures
    int64_t bitRate = 0;    // 0: constant quality
    int gop = 12;
    int bFrames = 0;
    int pattern = 0;        // 0: frame i is one solid colour; 1: moving detail
    int colourShift = 0;    // frame i takes colour i + colourShift
    const char* muxer = "mpeg";  // or "mpeg1video" for the plain video stream
    int pictures = 1;            // 0: the sound alone
    int mpeg2 = 0;               // MPEG-2 pictures (muxer "vob": a program stream)
};

// The twelve solid colours of the fixture's frames, as 0xRRGGBB.
extern const uint32_t TEST_MOVIE_COLOURS[12];

// The encoded movie, or "" when the encoder failed.
std::string TESTmakeMovie(const TestMovieSpec& spec);

// Whether two 0xRRGGBB colours are within tol on every channel.
bool TESTcolourNear(uint32_t a, uint32_t b, int tol);
