/*
 * Builds sound data in memory and runs the set-up and tear-down around each sound test. WAV images
 * are put together byte by byte: makeWav gets its format body from fmtBody and hands it with the
 * samples to makeRiff. The fixtures bring up the mixer, device and stream manager in that order
 * and take them down in reverse, so output comes only from the frames a test asks mix for.
 */
#include "sound_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include "base/pack.h"
#include "base/app.h"
#include "lib/testlib.h"

static void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
static void put16(Bytes& b, uint16_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

// A chunk's sizeField can contradict its body, while the RIFF size always counts the bytes really
// present.
Bytes makeRiff(const std::vector<Chunk>& chunks, const char* riff, const char* wave)
{
    Bytes b(riff, riff + 4);
    put32(b, 0);
    b.insert(b.end(), wave, wave + 4);
    for (const Chunk& c : chunks) {
        b.insert(b.end(), c.tag.begin(), c.tag.end());
        put32(b, c.sizeField >= 0 ? (uint32_t)c.sizeField : (uint32_t)c.body.size());
        b.insert(b.end(), c.body.begin(), c.body.end());
    }
    // The size leaves out the tag and the size field itself: one 16-byte fmt chunk makes 36 bytes
    // in all, so 28 is stored.
    uint32_t riffSize = (uint32_t)(b.size() - 8);
    memcpy(&b[4], &riffSize, 4);
    return b;
}

// extraSize is only the declared count and extraBytes the number appended, so the two can
// disagree; a negative extraSize leaves out both, giving a 16-byte body.
Bytes fmtBody(int tag, int channels, int rate, int bits, int blockAlign, int extraSize, size_t extraBytes)
{
    if (blockAlign < 0) blockAlign = channels * bits / 8;
    Bytes b;
    put16(b, (uint16_t)tag);
    put16(b, (uint16_t)channels);
    put32(b, (uint32_t)rate);
    put32(b, (uint32_t)(rate * blockAlign));
    put16(b, (uint16_t)blockAlign);
    put16(b, (uint16_t)bits);
    if (extraSize >= 0) {
        put16(b, (uint16_t)extraSize);
        for (size_t i = 0; i < extraBytes; i++) b.push_back((uint8_t)(0xA0 + i));
    }
    return b;
}

Bytes makeWav(int channels, int bits, int rate, const Bytes& pcm)
{
    return makeRiff({{"fmt ", fmtBody(1, channels, rate, bits, -1, 0)}, {"data", pcm}});
}

Bytes pcmBytes(const Pcm& pcm)
{
    Bytes b(pcm.size() * 2);
    memcpy(b.data(), pcm.data(), b.size());
    return b;
}

Pcm sinePcm(int frames, int channels, int period, int amp)
{
    Pcm p((size_t)frames * channels);
    for (int i = 0; i < frames; i++) {
        // With period 100 and amp 12000, frame 25 gives 12000 and frame 75 gives -12000.
        int16_t s = (int16_t)lrint(amp * sin(2 * M_PI * i / period));
        for (int c = 0; c < channels; c++) p[(size_t)i * channels + c] = s;
    }
    return p;
}

void SoundTest::SetUp()
{
    AUDsetManual(1);
    ASSERT_EQ(1, DSLcreate(fakeWindow(), 0x800));
    ASSERT_EQ(1, STRMinit());
}

void SoundTest::TearDown()
{
    STRMrelease();
    DSLrelease();
    AUDsetManual(0);
}

Pcm SoundTest::mix(int frames)
{
    Pcm out((size_t)frames * 2);
    AUDmix(out.data(), frames);
    return out;
}

// The buffer is exactly as large as data, so the write from offset 0 fills it.
void SoundTest::makeChannel(int ch, int channels, int bits, int rate, const Bytes& data)
{
    DSLsetBufferFormat(ch, channels, bits, rate, (uint32_t)data.size());
    ASSERT_EQ(1, DSLcreateStreamBuffer(ch));
    ASSERT_EQ(data.size(), DSLwrite(ch, 0, data.data(), (uint32_t)data.size()));
}

void SoundFilesTest::SetUp()
{
    // The folder must be in place before the base set-up starts the stream manager.
    dir = TESTmakeTempDir("sound");
    ASSERT_FALSE(dir.empty());
    TESTuseProgramFolder(dir);
    SoundTest::SetUp();
}

void SoundFilesTest::TearDown()
{
    SoundTest::TearDown();
    TESTremoveDir(dir);
}

void SoundFilesTest::put(const std::string& rel, const Bytes& data)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/" + rel, std::string(data.begin(), data.end())));
}
