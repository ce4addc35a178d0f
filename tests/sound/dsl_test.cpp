#include "sound_fixture.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

TEST(ChannelFormat, RuleForEachChannelCount)
{
    struct Case { int c, b, r; uint16_t tag, align, cb; uint32_t bps, mask; } cases[] = {
        {1, 8, 22050, 1, 1, 0, 22050, 0},
        {1, 16, 96000, 1, 2, 0, 192000, 0},
        {2, 16, 44100, 1, 4, 0, 176400, 0},
        {3, 16, 48000, 0xFFFE, 6, 22, 288000, 0x7},
        {4, 16, 44100, 0xFFFE, 8, 22, 352800, 0x33},
        {6, 16, 48000, 0xFFFE, 12, 22, 576000, 0x3F},
        {8, 8, 44100, 0xFFFE, 8, 22, 352800, 0xFF},
        {1, 12, 8000, 1, 2, 0, 16000, 0},  // (c * b + 7) / 8
    };
    for (const Case& k : cases) {
        DslWaveFormat f;
        memset(&f, 0xCC, sizeof f);
        DSLsetChannelFormat(&f, k.c, k.b, k.r);
        EXPECT_EQ(k.tag, f.formatTag) << k.c;
        EXPECT_EQ(k.align, f.blockAlign) << k.c;
        EXPECT_EQ(k.bps, f.avgBytesPerSec) << k.c;
        EXPECT_EQ(k.cb, f.cbSize) << k.c;
        EXPECT_EQ(k.mask, f.channelMask) << k.c;
        if (k.c > 2) {
            EXPECT_EQ(k.b, f.validBits);
            EXPECT_TRUE(DSLmemEqual(f.subFormat, DSL_SUBTYPE_PCM, 16));
        } else {
            EXPECT_EQ(0, f.validBits);
        }
    }
}

TEST(ChannelFormat, PrimaryFormatFromRateFlag)
{
    DslWaveFormat f;
    DSLformatFromFlag(&f, 0x800);
    EXPECT_EQ(44100u, f.samplesPerSec);
    EXPECT_EQ(2, f.channels);
    EXPECT_EQ(16, f.bitsPerSample);
    EXPECT_EQ(4, f.blockAlign);
    EXPECT_EQ(176400u, f.avgBytesPerSec);
    EXPECT_EQ(1, f.formatTag);
    DSLformatFromFlag(&f, 0x40000);
    EXPECT_EQ(96000u, f.samplesPerSec);
    EXPECT_EQ(1, f.channels);
    EXPECT_EQ(16, f.bitsPerSample);
    DSLformatFromFlag(&f, 0x1);
    EXPECT_EQ(11025u, f.samplesPerSec);
    EXPECT_EQ(8, f.bitsPerSample);
    DSLformatFromFlag(&f, 0x801);
    EXPECT_EQ(0u, f.samplesPerSec);
    EXPECT_EQ(0, f.channels);
}

TEST(ChannelFormat, UnknownFlagOrNoWindowFailsCreate)
{
    AUDsetManual(1);
    EXPECT_EQ(0, DSLcreate(nullptr, 0x800));
    EXPECT_STREQ("DSLcreate : Windows Handle error\n", dslLastMessage.load());
    EXPECT_EQ(0, DSLcreate(fakeWindow(), 0x3));
    EXPECT_EQ(0, dslSoundAvailable);
    // Every channel operation then does nothing.
    EXPECT_EQ(0, DSLplay(0, 0));
    EXPECT_EQ(0, DSLsetVolume(0, 50));
    EXPECT_EQ(-1, DSLgetPlayPos(0));
    AUDsetManual(0);
}

// The WAV table: chunks are checked against the file size.
TEST(WavParse, Table)
{
    Bytes pcm(400, 0x11);
    Bytes fmt16 = fmtBody(1, 2, 44100, 16);          // 16 bytes, no extra size
    Bytes fmt18 = fmtBody(1, 2, 44100, 16, -1, 0);   // extra size 0
    Bytes fmt40x = fmtBody(0xFFFE, 4, 44100, 16, -1, 40, 40);  // extra size 40
    Bytes truncatedTail = makeWav(2, 16, 44100, pcm);
    truncatedTail.resize(truncatedTail.size() - 100);  // data longer than the file
    Bytes fmtCut = makeRiff({{"fmt ", fmt18}});
    fmtCut.resize(12 + 8 + 10);  // fmt chunk body cut short
    Bytes headerCut = makeRiff({{"fmt ", fmt18}, {"data", pcm}});
    headerCut.resize(12 + 8 + 18 + 5);  // data chunk header cut short

    struct Case {
        const char* what;
        Bytes img;
        int ok;
        uint32_t bytes;
        uint16_t cb;
    } cases[] = {
        {"plain", makeWav(2, 16, 44100, pcm), 1, 400, 0},
        {"16-byte fmt", makeRiff({{"fmt ", fmt16}, {"data", pcm}}), 1, 400, 0},
        {"chunk between", makeRiff({{"fmt ", fmt18}, {"LIST", Bytes(7, 1)}, {"data", pcm}}), 1, 400, 0},
        {"chunk before fmt", makeRiff({{"junk", Bytes(3, 0)}, {"fmt ", fmt18}, {"data", pcm}}), 1, 400, 0},
        {"extra bytes", makeRiff({{"fmt ", fmt40x}, {"data", pcm}, {"tail", Bytes(9, 0)}}), 1, 400, 40},
        {"data before fmt", makeRiff({{"data", pcm}, {"fmt ", fmt18}}), 0, 0, 0},
        {"not RIFF", makeRiff({{"fmt ", fmt18}, {"data", pcm}}, "RIFX"), 0, 0, 0},
        {"not WAVE", makeRiff({{"fmt ", fmt18}, {"data", pcm}}, "RIFF", "AVI "), 0, 0, 0},
        {"no data", makeRiff({{"fmt ", fmt18}}), 0, 0, 0},
        {"no fmt", makeRiff({{"data", pcm}}), 0, 0, 0},
        {"data longer than file", truncatedTail, 1, 300, 0},
        {"fmt chunk truncated", fmtCut, 0, 0, 0},
        {"data header truncated", headerCut, 0, 0, 0},
        {"chunk size past the end", makeRiff({{"fmt ", fmt18}, {"LIST", Bytes(4, 0), 0xFFFFFFF0}, {"data", pcm}}), 0, 0, 0},
        {"chunk before fmt past the end", makeRiff({{"junk", Bytes(4, 0), 0xFFFFFFFF}, {"fmt ", fmt18}, {"data", pcm}}), 0, 0, 0},
        {"fmt size past the end", makeRiff({{"fmt ", fmt18, 0xFFFFFFFE}, {"data", pcm}}), 0, 0, 0},
        {"data size past the end", makeRiff({{"fmt ", fmt18}, {"data", pcm, 0xFFFFFFFF}}), 1, 400, 0},
        {"only header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0, 0, 0},
        {"shorter than header", Bytes{'R', 'I', 'F', 'F'}, 0, 0, 0},
    };
    for (Case& k : cases) {
        uint32_t off = 0, bytes = 0;
        DslWaveFormat f;
        memset(&f, 0xEE, sizeof f);
        int r = DSLparseWav(k.img.data(), k.img.size(), &off, &bytes, &f);
        EXPECT_EQ(k.ok, r) << k.what;
        if (!r || !k.ok) continue;
        EXPECT_EQ(k.bytes, bytes) << k.what;
        EXPECT_LE((uint64_t)off + bytes, k.img.size()) << k.what;
        EXPECT_EQ(0x11, k.img[off]) << k.what;
        EXPECT_EQ(k.cb, f.cbSize) << k.what;
    }
}

// A format chunk whose extra size is 40 gives only 18 + 22 bytes; a 16-byte
// chunk leaves the rest of the format clear.
TEST(WavParse, FormatBytesTaken)
{
    Bytes fmt = fmtBody(0xFFFE, 4, 44100, 16, -1, 40, 40);
    Bytes img = makeRiff({{"fmt ", fmt}, {"data", Bytes(16, 0)}});
    uint32_t off, bytes;
    DslWaveFormat f;
    ASSERT_EQ(1, DSLparseWav(img.data(), img.size(), &off, &bytes, &f));
    const uint8_t* raw = (const uint8_t*)&f;
    EXPECT_EQ(0xA0, raw[18]);
    EXPECT_EQ(0xA0 + 21, raw[39]);

    img = makeRiff({{"fmt ", fmtBody(1, 1, 8000, 8)}, {"data", Bytes(16, 0)}});
    ASSERT_EQ(1, DSLparseWav(img.data(), img.size(), &off, &bytes, &f));
    EXPECT_EQ(0, f.cbSize);
    EXPECT_EQ(0u, f.channelMask);
    EXPECT_EQ(8000u, f.samplesPerSec);
}

// The running position: wraps add the buffer, a length reduces it, the
// counter loop folds it back into the loop, however far past its end;
// without a length it wraps past 2^31 - 1 to 0, never to a negative.
TEST(Poller, StepAsPureFunction)
{
    struct Case { int32_t running, last, p, length, cls, cle; uint32_t bytes; int32_t expRun; } cases[] = {
        {100, 50, 80, 0, 0, -1, 4000, 130},       // plain advance
        {900, 900, 100, 0, 0, -1, 4000, 1100},    // wrapped: + 1000 samples
        {2950, 900, 100, 0, 0, -1, 4000, 3150},   // grows past the buffer length
        {2950, 900, 100, 3000, 0, -1, 4000, 150}, // with a length it stays below
        {700, 600, 900, 0, 200, 800, 4000, 400},  // counter loop folds back
        {700, 600, 650, 0, 200, 800, 4000, 750},  // before the counter loop end
        // A poll that spans a short loop many times over lands inside it.
        {700, 600, 2050, 0, 200, 800, 40000, 350},       // twice round
        {1000, 0, 4096, 60000, 1000, 1001, 524288, 1000}, // a loop of one frame
        {1, 0, 4097, 60000, 1, 3, 524288, 2},             // a loop of two frames
        {2, 4097, 4100, 60000, 1, 3, 524288, 1},
        // A loop to the end of the music, whose end is the length: met
        // there, not folded to the music's start by the length.
        {88000, 1000, 1906, 88200, 5000, 88200, 524288, 5706},
        {88000, 1000, 1906, 88200, -1, 88200, 524288, 706},   // a one-shot wraps by the length
        {59800, 1000, 1906, 88200, 30000, 60000, 524288, 30706},
        {INT32_MAX - 10, 50, 150, 0, 0, -1, 4000, 89},     // past 2^31 frames of a looping sound
        {INT32_MAX - 5, 900, 100, 0, 0, -1, 4000, 194},    // the same across the buffer's wrap
    };
    for (const Case& k : cases) {
        static DSLChannelRec c;
        c.format.blockAlign = 4;
        c.dataBytes = k.bytes;
        c.runningPos = k.running;
        c.lastPos = k.last;
        c.length = k.length;
        c.counterLoopStart = k.cls;
        c.counterLoopEnd = k.cle;
        DSLpollStep(&c, k.p);
        EXPECT_EQ(k.expRun, c.runningPos.load()) << k.running << " " << k.p;
        EXPECT_EQ(k.p, c.lastPos.load());
    }
}

using DslTest = SoundTest;

TEST_F(DslTest, VolumeAndPanClamps)
{
    makeChannel(3, 2, 16, 44100, Bytes(400, 0));
    int v = DSLChannels[3].buffer;
    struct { int in, out; } vols[] = {{150, 0}, {100, 0}, {50, -5000}, {0, -10000}, {-5, -10000}};
    for (auto k : vols) {
        EXPECT_EQ(1, DSLsetVolume(3, k.in));
        EXPECT_EQ(k.out, AUDgetVolume(v)) << k.in;
    }
    struct { int in, out; } pans[] = {{-300, -10000}, {-100, -10000}, {25, 2500}, {100, 10000}, {999, 10000}};
    for (auto k : pans) {
        EXPECT_EQ(1, DSLsetPan(3, k.in));
        EXPECT_EQ(k.out, AUDgetPan(v)) << k.in;
    }
    // A channel without a buffer.
    EXPECT_EQ(0, DSLsetVolume(4, 50));
    EXPECT_EQ(0, DSLsetPan(4, 50));
    // Channel numbers outside the table do nothing.
    EXPECT_EQ(0, DSLsetVolume(32, 50));
    EXPECT_EQ(0, DSLplay(-1, 0));
    EXPECT_EQ(0, DSLloadTable(40, "x.wav"));
}

// A sound played at a volume and pan appears with the gain law's factor in
// each output channel.
TEST_F(DslTest, VolumeAndPanGainInEachChannel)
{
    Pcm dc(2000, 16000);
    makeChannel(0, 1, 16, 44100, pcmBytes(dc));
    struct { int vol, pan; } cases[] = {{100, 0}, {90, 0}, {90, 50}, {80, -30}, {100, 100}, {70, -100}, {0, 0}};
    for (auto k : cases) {
        ASSERT_EQ(1, DSLsetVolume(0, k.vol));
        ASSERT_EQ(1, DSLsetPan(0, k.pan));
        ASSERT_EQ(1, DSLstop(0));
        ASSERT_EQ(1, DSLplay(0, 1));
        Pcm out = mix(256);
        double db = (100 * k.vol - 10000) / 100.0;
        double gl = k.vol == 0 ? 0 : pow(10, db / 20), gr = gl;
        if (k.pan > 0) gl = k.pan >= 100 ? 0 : gl * pow(10, -k.pan * 100 / 2000.0);
        if (k.pan < 0) gr = k.pan <= -100 ? 0 : gr * pow(10, k.pan * 100 / 2000.0);
        EXPECT_NEAR(16000 * gl, out[200], 1.0) << k.vol << " " << k.pan;
        EXPECT_NEAR(16000 * gr, out[201], 1.0) << k.vol << " " << k.pan;
    }
}

// Any rate and channel count: resampled to the output rate and down-mixed.
TEST_F(DslTest, ResampleAndDownmix)
{
    // 22.05 kHz mono 8-bit plays for twice its length.
    Bytes u8(1000, 0x80 + 64);
    makeChannel(1, 1, 8, 22050, u8);
    ASSERT_EQ(1, DSLplay(1, 0));
    Pcm out = mix(2100);
    EXPECT_NEAR(64 * 256, out[2 * 1000], 1);
    EXPECT_NEAR(64 * 256, out[2 * 1990 + 1], 1);
    EXPECT_EQ(0, out[2 * 2050]);
    uint32_t st = 1;
    EXPECT_EQ(1, DSLgetStatus(1, &st));
    EXPECT_EQ(0u, st);

    // 6 channels: fronts, centre, LFE, backs; the LFE is dropped.
    Pcm six;
    for (int i = 0; i < 500; i++) {
        int16_t fr[6] = {6000, -6000, 3000, 30000, 6000, -6000};
        six.insert(six.end(), fr, fr + 6);
    }
    makeChannel(2, 6, 16, 48000, pcmBytes(six));
    ASSERT_EQ(1, DSLplay(2, 1));
    out = mix(100);
    EXPECT_GT(out[100], 3000);
    EXPECT_LT(out[101], 0);
    EXPECT_LT(out[100], 6000);
}

// A looping sound whose rate is far above the output's passes more than its
// whole length in one output frame: the mix reads only inside it.
TEST_F(DslTest, ARateFarAboveTheOutputLoopsInsideTheSound)
{
    Pcm three = {1234, 1234, 1234};
    makeChannel(3, 1, 16, 2000000000, pcmBytes(three));
    ASSERT_EQ(1, DSLplay(3, 1));
    Pcm out = mix(256);
    ASSERT_NE(0, out[0]);
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[0], out[i]) << "sample " << i;
}

// A one-shot sound that played to its end: status 1 with flags 0, the
// playing bit cleared.
TEST_F(DslTest, FinishedOneShotStatus)
{
    makeChannel(5, 2, 16, 44100, Bytes(4000, 0));
    ASSERT_EQ(1, DSLplay(5, 0));
    EXPECT_TRUE(DSLChannels[5].flags & DSL_PLAYING);
    uint32_t st = 0;
    EXPECT_EQ(1, DSLgetStatus(5, &st));
    EXPECT_EQ((uint32_t)DSL_PLAYING, st);
    EXPECT_GE(DSLgetPlayPos(5), 0);
    mix(1500);
    EXPECT_EQ(1, DSLgetStatus(5, &st));
    EXPECT_EQ(0u, st);
    EXPECT_FALSE(DSLChannels[5].flags & DSL_PLAYING);
    EXPECT_EQ(-1, DSLgetPlayPos(5));
    EXPECT_EQ(1, DSLgetStatus(5, nullptr));
}

// A hardware loop of 1000-5000 samples at 16-bit stereo: the notification
// sits on the loop's last sample, the mix goes on from the loop start right
// after it, and the loop thread counts the positions from there.
TEST_F(DslTest, HardwareLoopTurnsAtTheLoopEnd)
{
    Pcm ramp(8000 * 2);
    for (int i = 0; i < 8000; i++) {
        ramp[2 * i] = (int16_t)i;
        ramp[2 * i + 1] = (int16_t)-i;
    }
    makeChannel(6, 2, 16, 44100, pcmBytes(ramp));
    DSLChannels[6].loopStart = 1000;
    DSLChannels[6].loopEnd = 5000;
    ASSERT_EQ(1, DSLplay(6, 0));
    EXPECT_EQ(19996u, DSLChannels[6].loopNotify.offset);
    Pcm out = mix(5010);
    EXPECT_EQ(4999, out[2 * 4999]);
    EXPECT_EQ(1000, out[2 * 5000]);
    EXPECT_EQ(1009, out[2 * 5009]);
    EXPECT_EQ(1010, DSLgetPlayPos(6));
    ASSERT_TRUE(waitFor([] { return DSLChannels[6].lastPos.load() == 1010; }));
    out = mix(10);
    EXPECT_EQ(1010, out[0]);
    EXPECT_EQ(-1019, out[19]);
    // Round again: the loop keeps going until stopped.
    out = mix(4000);
    ASSERT_TRUE(waitFor([] {
        int32_t p = DSLgetPlayPos(6);
        return p >= 1000 && p < 1100;
    }));
    EXPECT_EQ(1, DSLstop(6));
    EXPECT_FALSE(DSLChannels[6].loopThread.running());
    EXPECT_EQ(nullptr, DSLChannels[6].loopEvent);
}

// A sound whose every frame says where it lies (frame i holds i + 1 on the
// left, -(i + 1) on the right), 16-bit stereo.
Pcm numberedFrames(int frames)
{
    Pcm p((size_t)frames * 2);
    for (int i = 0; i < frames; i++) {
        p[2 * (size_t)i] = (int16_t)(i + 1);
        p[2 * (size_t)i + 1] = (int16_t)-(i + 1);
    }
    return p;
}

// Hardware loops heard as written: each pass ends on the loop's last frame
// and the next begins on its first, sample for sample, whatever the mix's
// piece sizes; the play cursor (what PcmGetPos reads) and the positions
// the poller and loop thread keep say the same at every piece's end.
TEST_F(DslTest, HardwareLoopPassesEndAtTheLoopEndSampleForSample)
{
    const struct {
        int frames, ls, le, flags;
    } cases[] = {
        {8000, 1000, 5000, 0},
        {8000, 3000, 3500, 0},
        {16000, 5000, 16000, 0},  // to the end of the sound
        {16000, 5000, 16000, 1},  // looped at the end too: the loop still wins
        {8000, -1, 600, 0},       // no loop start: from the sound's start
        {8000, 7990, 7999, 1},    // a loop shorter than a piece
    };
    const int pieces[] = {735, 1024, 7, 4096, 1, 2000, 3333};
    // Polled after each piece, as the runner does, once the loop thread is done.
    struct ByHand {
        ByHand() { DSLsetPollByHand(1); }
        ~ByHand() { DSLsetPollByHand(0); }
    } byHand;
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.frames << " frames, loop " << k.ls << "-" << k.le);
        makeChannel(11, 2, 16, 44100, pcmBytes(numberedFrames(k.frames)));
        DSLChannels[11].loopStart = k.ls;
        DSLChannels[11].loopEnd = k.le;
        ASSERT_EQ(1, DSLplay(11, k.flags));
        int64_t cursor = 0, heard = 0;
        for (int round = 0; heard < 4 * k.frames; round++) {
            const int n = pieces[round % std::size(pieces)];
            const Pcm out = mix(n);
            for (int i = 0; i < n; i++, heard++) {
                ASSERT_EQ(cursor + 1, out[2 * (size_t)i]) << "output frame " << heard;
                ASSERT_EQ(-(cursor + 1), out[2 * (size_t)i + 1]) << "output frame " << heard;
                if (++cursor == k.le) cursor = k.ls < 0 ? 0 : k.ls;
            }
            ASSERT_EQ(cursor, DSLgetPlayPos(11)) << "after output frame " << heard;
            AUDsettle();
            DSLpoll();
            ASSERT_EQ(cursor, DSLChannels[11].runningPos.load()) << "after output frame " << heard;
        }
        ASSERT_EQ(1, DSLstop(11));
    }
}

// At another rate the mix reads between frames, the frame after the loop's
// last being its first: all it plays after the first pass lies inside the
// loop.
TEST_F(DslTest, AResampledHardwareLoopStaysInsideTheLoop)
{
    for (int rate : {22050, 32000, 48000, 96000}) {
        SCOPED_TRACE(rate);
        makeChannel(12, 2, 16, rate, pcmBytes(numberedFrames(6000)));
        DSLChannels[12].loopStart = 2000;
        DSLChannels[12].loopEnd = 2500;
        ASSERT_EQ(1, DSLplay(12, 0));
        const int firstPass = (int)((int64_t)2500 * 44100 / rate) + 2;
        const Pcm out = mix(firstPass + 20000);
        for (int i = firstPass; i < firstPass + 20000; i++) {
            ASSERT_GE(out[2 * (size_t)i], 2001) << i;
            ASSERT_LE(out[2 * (size_t)i], 2500) << i;
        }
        const int32_t p = DSLgetPlayPos(12);
        EXPECT_GE(p, 2000);
        EXPECT_LT(p, 2500);
        ASSERT_EQ(1, DSLstop(12));
    }
}

// Playing a looping channel again replaces its loop thread rather than leaving one behind.
TEST_F(DslTest, ReplayEndsTheOldLoopThread)
{
    makeChannel(7, 2, 16, 44100, Bytes(8000, 0));
    DSLChannels[7].loopStart = 10;
    DSLChannels[7].loopEnd = 1500;
    ASSERT_EQ(1, DSLplay(7, 0));
    ASSERT_EQ(1, DSLplay(7, 0));
    EXPECT_TRUE(DSLChannels[7].loopThread.running());
    // Replacing the buffer ends the loop first.
    DSLChannels[7].dataBytes = 400;
    ASSERT_EQ(1, DSLcreateStreamBuffer(7));
    EXPECT_FALSE(DSLChannels[7].loopThread.running());
    EXPECT_FALSE(DSLChannels[7].flags & DSL_PLAYING);
}

// Writes wrap at the buffer end; a write larger than the buffer fails.
TEST_F(DslTest, WriteWraps)
{
    makeChannel(8, 1, 16, 44100, Bytes(8, 0));
    int16_t d[3] = {1, 2, 3};
    EXPECT_EQ(6u, DSLwrite(8, 4, d, 6));
    EXPECT_EQ(0u, DSLwrite(8, 8, d, 6));
    int16_t big[8] = {};
    EXPECT_EQ(0u, DSLwrite(8, 0, big, 16));
    ASSERT_EQ(1, DSLplay(8, 1));
    Pcm out = mix(4);
    EXPECT_EQ(3, out[0]);
    EXPECT_EQ(0, out[2]);
    EXPECT_EQ(1, out[4]);
    EXPECT_EQ(2, out[6]);
}

// The poller keeps a running position while a channel plays.
TEST_F(DslTest, PollerCountsRunningPosition)
{
    makeChannel(9, 2, 16, 44100, Bytes(4000, 0));  // 1000 samples
    ASSERT_EQ(1, DSLplay(9, 1));
    for (int i = 0; i < 3; i++) {
        mix(700);
        int want = 700 * (i + 1);
        ASSERT_TRUE(waitFor([&] { return DSLChannels[9].runningPos.load() == want; })) << i;
    }
}

// With nothing playing the poller sleeps without a timeout; each play wakes it.
TEST_F(DslTest, PlayWakesTheSleepingPoller)
{
    makeChannel(9, 2, 16, 44100, Bytes(4000, 0));  // 1000 samples
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(waitFor([] { return DSLpollerParked() != 0; }));
        ASSERT_EQ(1, DSLplay(9, 1));
        mix(300);
        ASSERT_TRUE(waitFor([] { return DSLChannels[9].runningPos.load() == 300; }));
        // Awake while the channel plays (each round of the poller marks
        // itself parked for the moment it looks at the channels).
        EXPECT_TRUE(waitFor([] { return DSLpollerParked() == 0; }));
        ASSERT_EQ(1, DSLstop(9));
    }
}

// Buffers whose format the device would refuse.
TEST_F(DslTest, RefusedFormats)
{
    struct { int c, b, r; } bad[] = {{9, 16, 44100}, {2, 16, 0}, {2, 24, 44100}, {0, 16, 44100}};
    for (auto k : bad) {
        DSLsetChannelFormat(&DSLChannels[10].format, k.c, k.b, k.r);
        DSLChannels[10].dataBytes = 4000;
        EXPECT_EQ(0, DSLcreateStreamBuffer(10)) << k.c << " " << k.b << " " << k.r;
    }
    DSLsetChannelFormat(&DSLChannels[10].format, 2, 16, 44100);
    DSLChannels[10].format.blockAlign = 0;
    EXPECT_EQ(0, DSLcreateStreamBuffer(10));
    DSLsetChannelFormat(&DSLChannels[10].format, 2, 16, 44100);
    DSLChannels[10].dataBytes = 0;
    EXPECT_EQ(0, DSLcreateStreamBuffer(10));
}

using DslFilesTest = SoundFilesTest;

TEST_F(DslFilesTest, LoadTableReadsWavAndStopsTheOldSound)
{
    Pcm a(200, 1234), b(100, -777);
    put("a.wav", makeWav(1, 16, 44100, pcmBytes(a)));
    put("b.WAV", makeWav(2, 16, 44100, pcmBytes(b)));
    put("c.ogg", makeWav(1, 16, 44100, pcmBytes(a)));
    put("bad.wav", Bytes{'R', 'I', 'F', 'F', 1, 2});
    ASSERT_EQ(1, DSLloadTable(4, "a.wav"));
    EXPECT_STREQ("a.wav", DSLChannels[4].name);
    EXPECT_EQ(400u, DSLChannels[4].dataBytes);
    EXPECT_EQ(nullptr, DSLChannels[4].image);
    ASSERT_EQ(1, DSLplay(4, 1));
    Pcm out = mix(10);
    EXPECT_EQ(1234, out[0]);
    ASSERT_EQ(1, DSLloadTable(4, "b.WAV"));
    EXPECT_FALSE(DSLChannels[4].flags & DSL_PLAYING);
    EXPECT_EQ(2, DSLChannels[4].format.channels);
    out = mix(10);
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(0, DSLloadTable(4, "c.ogg"));  // only .wav files
    EXPECT_EQ(0, DSLloadTable(4, "bad.wav"));
    EXPECT_EQ(0, DSLloadTable(4, "missing.wav"));
    EXPECT_EQ(0, DSLloadTable(4, ""));
    EXPECT_EQ(0, DSLChannels[4].buffer);
}

// The real device through SDL's dummy driver: a short sound plays to its end.
TEST(DslDevice, DummyDriverPlaysToTheEnd)
{
    AUDsetManual(0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // never a real sound card
    ASSERT_EQ(1, DSLcreate(fakeWindow(), 0x800));
    DSLChannels[0].dataBytes = 4 * 2205;
    DSLsetChannelFormat(&DSLChannels[0].format, 2, 16, 44100);
    ASSERT_EQ(1, DSLcreateStreamBuffer(0));
    ASSERT_EQ(1, DSLplay(0, 0));
    uint32_t st = DSL_PLAYING;
    EXPECT_TRUE(waitFor([&] { return DSLgetStatus(0, &st) && st == 0; }));
    DSLrelease();
    EXPECT_EQ(0, dslSoundAvailable);
}

// The device closes on a worker: an open right after a release, while that
// close may still be under way, gets a working device each time.
TEST(DslDevice, OpensAgainRightAfterARelease)
{
    AUDsetManual(0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(1, DSLcreate(fakeWindow(), 0x800));
        ASSERT_EQ(1, AUDisOpen());
        DSLChannels[0].dataBytes = 4 * 441;
        DSLsetChannelFormat(&DSLChannels[0].format, 2, 16, 44100);
        ASSERT_EQ(1, DSLcreateStreamBuffer(0));
        ASSERT_EQ(1, DSLplay(0, 0));
        DSLrelease();
        EXPECT_EQ(0, AUDisOpen());
    }
    AUDreset();
    ASSERT_EQ(1, DSLcreate(fakeWindow(), 0x800));
    EXPECT_EQ(1, AUDisOpen());
    DSLrelease();
    AUDreset();
}

}  // namespace
