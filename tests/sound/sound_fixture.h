// Shared set-up of the sound tests: the mixer driven by hand and WAV bytes
// made here (Ogg Vorbis data comes from lib/sounddata.h).
#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "base/sound.h"
#include "lib/sounddata.h"

using Bytes = std::vector<uint8_t>;
using Pcm = std::vector<int16_t>;

// A handle that stands for the main window; the layer never looks inside.
inline WinHandle fakeWindow() { return reinterpret_cast<WinHandle>(0x10); }

// Waits until pred holds. The bound only keeps a broken run from hanging:
// it is far beyond what any wait here takes on a loaded machine.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 120000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A WAV image: RIFF header, then the given chunks as they stand.
struct Chunk {
    std::string tag;
    Bytes body;
    int64_t sizeField = -1;  // -1: the body's size
};
Bytes makeRiff(const std::vector<Chunk>& chunks, const char* riff = "RIFF", const char* wave = "WAVE");
Bytes fmtBody(int tag, int channels, int rate, int bits, int blockAlign = -1, int extraSize = -1, size_t extraBytes = 0);
Bytes makeWav(int channels, int bits, int rate, const Bytes& pcm);
Bytes pcmBytes(const Pcm& pcm);

// The whole stream decoded by plain vorbisfile reads.
inline Pcm decodeOggPlain(const Bytes& ogg, int* channels = nullptr)
{
    Pcm out;
    TESTdecodeOgg(ogg, &out, channels);
    return out;
}
// A sine of amp and period (in samples), the same on every channel.
Pcm sinePcm(int frames, int channels, int period, int amp);

// Mixer in manual mode with the device created and the stream manager up.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Mixes frames of output by hand.
    Pcm mix(int frames);
    // Sets up channel ch with an empty buffer of the format and the PCM written in.
    void makeChannel(int ch, int channels, int bits, int rate, const Bytes& data);
};

// SoundTest with a program folder of its own for the file layer.
class SoundFilesTest : public SoundTest {
protected:
    std::string dir;
    void SetUp() override;
    void TearDown() override;
    void put(const std::string& rel, const Bytes& data);
};
