// Sound data made and read here, for the sound tests and the sound
// benchmarks: Ogg Vorbis encoded from samples, the same decoded by plain
// vorbisfile reads, and a stream output that takes every segment.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>
#include "base/stream.h"

// Ogg Vorbis data encoded from interleaved 16-bit samples.
std::vector<uint8_t> TESTencodeOgg(const std::vector<int16_t>& interleaved, int channels, int rate,
    float quality = 0.4f, int serial = 1234);

// Interleaved 16-bit samples with a tone of its own on every channel (each
// its own period and level), so that a sample taken from the wrong channel
// or the wrong frame shows.
std::vector<int16_t> TESTchannelTones(int frames, int channels);

// Plain vorbisfile reads of the whole stream from memory, as a command-line
// decoder does: the bytes of 16-bit samples read, kept in out when given;
// -1 when the data does not open.
long TESTdecodeOgg(const std::vector<uint8_t>& ogg, std::vector<int16_t>* out = nullptr, int* channels = nullptr);

// The Ogg page checksum of n bytes (the page with its checksum field zero).
uint32_t TESToggCrc(const uint8_t* p, size_t n);
// Sets the checksum of every whole page found in the n bytes, so that a
// page changed by hand (or by a fuzzer) is read and not dropped.
void TESTmendOggPages(uint8_t* data, size_t n);
// The stream with its last page's granule position (its stated length in
// samples) set to granule, the page's checksum mended.
std::vector<uint8_t> TESTwithLastGranule(std::vector<uint8_t> ogg, uint64_t granule);
// The stream with the rate its first header states set to rate, its
// page's checksum mended; the data stays as it was encoded.
std::vector<uint8_t> TESTwithStatedRate(std::vector<uint8_t> ogg, uint32_t rate);
// The same stream in pages of at most perPage packets each, with the
// positions their packets give (the last page keeps its own), so that a
// short stream has several audio pages.
std::vector<uint8_t> TESTrepageOgg(const std::vector<uint8_t>& ogg, size_t perPage);
// A stream of silence that decodes to about frames frames: the headers of
// a short encoded silence, then one long-block packet of it repeated, in
// pages made here with honest positions. Small files of huge sounds.
std::vector<uint8_t> TESTsilentOgg(int channels, int rate, uint64_t frames);

// A stream output that opens once and takes every segment at once.
struct TESTSinkBuffer : StreamBufferBase {
    std::atomic<int> open{0};
    int STRMbufCreate(const StreamFormat&, int) override { return open.exchange(1) == 0; }
    int STRMbufClose() override { return open.exchange(0); }
    int STRMbufWrite(const void*, uint32_t, const std::atomic<int>*, int, int) override { return open.load(); }
    int STRMbufStop() override { return open.load(); }
    int STRMbufNoopPause() override { return 0; }
    int STRMbufNoopResume() override { return 0; }
    int STRMbufSetVolume(int, int) override { return 0; }
    int STRMbufSegmentCount() override { return STRM_SEGMENTS; }
    int32_t STRMbufPosToSample(int32_t s) override { return s; }
    int STRMbufSetLength(int32_t) override { return 1; }
    int STRMbufSetCounterLoop(int32_t, int32_t) override { return 1; }
    int STRMbufSetHardwareLoop(int32_t, int32_t) override { return 1; }
};
