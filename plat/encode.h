// Encoders of the media the engine plays, for the tools and the tests that
// make their own data: Ogg Vorbis from samples, MPEG-1 video (with MPEG audio
// layer II beside it) in a system stream from pictures the caller draws.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Ogg Vorbis data encoded from interleaved 16-bit samples; empty on failure.
std::vector<uint8_t> PLATencodeOgg(const std::vector<int16_t>& interleaved, int channels, int rate,
    float quality = 0.4f, int serial = 1234);

// One picture of a movie in 4:2:0 planes: width x height of luma, half of
// each of the two chroma planes (Cb, Cr), rows stride bytes apart.
struct PlatMoviePlanes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int yStride, uvStride;
    int width, height;
};

struct PlatMovieSpec {
    int width = 64, height = 48;
    int frames = 12;
    int fps = 25;
    int audio = 1;          // a 440 Hz tone beside the pictures
    int64_t bitRate = 0;    // 0: constant quality
    int gop = 12;
    int bFrames = 0;
    const char* muxer = "mpeg";  // or "mpeg1video" for the plain video stream
    // 0: no picture stream, the sound alone (as long as the pictures would last).
    int pictures = 1;
    // MPEG-2 video in place of MPEG-1 (with the muxer "vob": a program stream).
    int mpeg2 = 0;
    // Draws picture i; called once per picture in order.
    void (*draw)(void* user, int i, const PlatMoviePlanes& planes) = nullptr;
    void* user = nullptr;
    // The sound in place of the tone: frames first to first + n - 1 of it
    // (44.1 kHz, interleaved stereo), called in order.
    void (*sound)(void* user, int64_t first, int n, int16_t* stereo) = nullptr;
    // Sound frames in all; -1: as long as the pictures.
    int64_t soundFrames = -1;
};

// The encoded movie, or "" when the encoder failed.
std::string PLATencodeMovie(const PlatMovieSpec& spec);

// Studio-range Y, Cb and Cr of a 0xRRGGBB colour.
void PLATrgbToYuv(uint32_t rgb, uint8_t* y, uint8_t* u, uint8_t* v);
