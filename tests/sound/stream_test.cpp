#include "sound_fixture.h"

#include <cstdlib>
#include "game/sound.h"
#include "game/voice.h"

namespace {

enum { SEG = 65536, SEG_FRAMES = SEG / 4 };

using RingTest = SoundTest;

Bytes segmentOf(int16_t value) { return pcmBytes(Pcm(SEG / 2, value)); }

TEST_F(RingTest, NotificationsAtTheLastSampleOfEachSegment)
{
    StreamBuffer b;
    b.channel = 3;
    EXPECT_EQ(0, b.STRMbufWrite(nullptr, 0, nullptr, 0, 0));  // closed
    ASSERT_EQ(1, b.STRMbufCreate(StreamFormat{2, 16, 44100, SEG}, 0));
    EXPECT_EQ(0, b.STRMbufCreate(StreamFormat{2, 16, 44100, SEG}, 0));  // already open
    EXPECT_EQ(524288u, DSLChannels[3].dataBytes);
    for (int k = 0; k < 8; k++) EXPECT_EQ(65532u + 65536u * k, b.notes[k].offset) << k;
    EXPECT_EQ(524284u, b.notes[7].offset);
    EXPECT_EQ(8, b.freeSegments());
    EXPECT_EQ(0, b.started.load());
    EXPECT_EQ(8, b.STRMbufSegmentCount());
    EXPECT_EQ(1, b.STRMbufClose());
    EXPECT_EQ(0, b.STRMbufClose());
    EXPECT_EQ(-1, b.state.load());
    EXPECT_EQ(0, b.STRMbufStop());
}

TEST_F(RingTest, NinthWriteWaitsForTheFirstSegmentToPlay)
{
    StreamBuffer b;
    b.channel = 4;
    ASSERT_EQ(1, b.STRMbufCreate(StreamFormat{2, 16, 44100, SEG}, 0));
    b.STRMbufSetVolume(100, 100);
    for (int k = 0; k < 8; k++) {
        Bytes s = segmentOf((int16_t)(k + 1));
        ASSERT_EQ(1, b.STRMbufWrite(s.data(), SEG, nullptr, 0, 0)) << k;
    }
    EXPECT_EQ(1, b.started.load());
    EXPECT_EQ(0, b.freeSegments());
    std::atomic<int> interrupt{1};
    Bytes ninth = segmentOf(9);
    EXPECT_EQ(-1, b.STRMbufWrite(ninth.data(), SEG, &interrupt, 0, 0));  // it would wait
    Pcm out = mix(SEG_FRAMES);
    EXPECT_EQ(1, out[0]);
    EXPECT_EQ(1, out[2 * SEG_FRAMES - 1]);
    ASSERT_TRUE(waitFor([&] { return b.freeSegments() == 1; }));
    EXPECT_EQ(1, b.STRMbufWrite(ninth.data(), SEG, &interrupt, 0, 0));
    EXPECT_EQ(65536u, b.writeOffset.load());
    out = mix(SEG_FRAMES * 7);
    EXPECT_EQ(2, out[0]);
    EXPECT_EQ(8, out[out.size() - 1]);
    out = mix(4);
    EXPECT_EQ(9, out[0]);  // the ring wrapped onto the ninth segment
    EXPECT_EQ((4 * 5 + 65536) / 4, b.STRMbufPosToSample(5));  // counted from the write offset
}

TEST_F(RingTest, StopsWhenAllSegmentsPlayedAndRestartsFromItsStart)
{
    StreamBuffer b;
    b.channel = 5;
    ASSERT_EQ(1, b.STRMbufCreate(StreamFormat{2, 16, 44100, SEG}, 0));
    b.STRMbufSetVolume(100, 100);
    Bytes a = segmentOf(3), c = segmentOf(4);
    ASSERT_EQ(1, b.STRMbufWrite(a.data(), SEG, nullptr, 0, 0));
    ASSERT_EQ(1, b.STRMbufWrite(c.data(), SEG, nullptr, 0, 0));
    mix(2 * SEG_FRAMES);
    ASSERT_TRUE(waitFor([&] { return b.started.load() == 0; }));
    EXPECT_EQ(8, b.freeSegments());
    EXPECT_EQ(0u, b.writeOffset.load());
    EXPECT_EQ(0, AUDisPlaying(DSLChannels[5].buffer));
    EXPECT_EQ(0, AUDgetCursor(DSLChannels[5].buffer));
    Pcm out = mix(16);
    EXPECT_EQ(0, out[0]);  // silent while nothing is queued
    Bytes d = segmentOf(7);
    ASSERT_EQ(1, b.STRMbufWrite(d.data(), SEG, nullptr, 0, 0));
    EXPECT_EQ(1, b.started.load());
    out = mix(16);
    EXPECT_EQ(7, out[0]);
}

// A ring the mix has played through to the end of its last write plays
// silence on, not the bytes of a round before, whoever writes it: the
// music's segments and a movie's voice. A write then plays where it lies.
TEST_F(RingTest, RunDryItPlaysSilenceNotTheRoundBefore)
{
    StreamBuffer b;
    b.channel = 5;
    ASSERT_EQ(1, b.STRMbufCreate(StreamFormat{2, 16, 44100, SEG}, 0));
    b.STRMbufSetVolume(100, 100);
    for (int16_t k = 1; k <= 8; k++) {
        Bytes seg = segmentOf(k);
        ASSERT_EQ(1, b.STRMbufWrite(seg.data(), SEG, nullptr, 0, 0));
    }
    // The last segment's end falls inside one mix, which plays on past it
    // before any thread can stop the ring.
    mix(8 * SEG_FRAMES - 1000);
    Pcm out = mix(2000);
    EXPECT_EQ(8, out[2 * 999]);
    for (int f = 1000; f < 2000; f++) ASSERT_EQ(0, out[size_t(2 * f)]) << "frame " << f;

    enum { RING_FRAMES = 2000 };
    const int v = AUDcreateMovieVoice(0, 2, 16, 44100, RING_FRAMES * 4);
    ASSERT_NE(v, 0);
    const Pcm five(2 * 1000, 5), six(2 * 100, 6);
    ASSERT_EQ(4000u, AUDwrite(v, 0, five.data(), 4000));
    ASSERT_EQ(1, AUDplay(v, 1));
    out = mix(RING_FRAMES + 500);
    EXPECT_EQ(5, out[2 * 999]);
    for (int f = 1000; f < RING_FRAMES + 500; f++) ASSERT_EQ(0, out[size_t(2 * f)]) << "frame " << f;
    // Written ahead of the cursor (now at 500), where its time will come.
    ASSERT_EQ(400u, AUDwrite(v, 600 * 4, six.data(), 400));
    out = mix(300);
    EXPECT_EQ(0, out[2 * 99]);
    EXPECT_EQ(6, out[2 * 100]);
    EXPECT_EQ(6, out[2 * 199]);
    EXPECT_EQ(0, out[2 * 200]);
    AUDdestroyVoice(v);
}

TEST_F(RingTest, ManagerOnEmptyChannels)
{
    EXPECT_EQ(-1, STRMgetPos(2));
    EXPECT_EQ(1, STRMsetVolume(2, 50, 50));
    EXPECT_EQ(0, STRMplay(2, "x", -1, -1, 100, 100));
    EXPECT_EQ(0, STRMstop(2));
    EXPECT_EQ(0, STRMsetLoop(2, 0, 10));
    EXPECT_EQ(0, STRMfree(2));
    EXPECT_EQ(-1, STRMdecodeToChannel(2));
    EXPECT_EQ(0, STRMload(32, "x.ogg"));
    EXPECT_EQ(-1, STRMgetPos(-3));
    EXPECT_EQ(1, STRMresendHost());
}

class StreamFilesTest : public SoundFilesTest {
protected:
    static Bytes ogg;
    static Pcm plain;
    enum { FRAMES = 88200 };
    static void SetUpTestSuite()
    {
        ogg = TESTencodeOgg(sinePcm(FRAMES, 2, 100, 12000), 2, 44100);
        plain = decodeOggPlain(ogg);
    }
    void SetUp() override
    {
        SoundFilesTest::SetUp();
        ASSERT_EQ((size_t)FRAMES * 2, plain.size());
        put("bgm.ogg", ogg);
    }
    // Mixes n segments, each once the producer has filled the ring (or ended).
    Pcm mixSegments(int ch, int n)
    {
        Pcm all;
        StreamBuffer* b = StreamChannels[ch].buffer;
        StreamDecoderBase* d = StreamChannels[ch].decoder;
        for (int i = 0; i < n; i++) {
            // Segment i is in place once the ring holds it and the seven after it.
            EXPECT_TRUE(waitFor([&] { return b->writes.load() >= (uint32_t)i + 8 || d->STRMdecGetState() == 0; })) << i;
            Pcm s = mix(SEG_FRAMES);
            all.insert(all.end(), s.begin(), s.end());
        }
        return all;
    }
};
Bytes StreamFilesTest::ogg;
Pcm StreamFilesTest::plain;

// Music with a loop through the whole chain: the mixer's output repeats
// the loop without a gap or a click.
TEST_F(StreamFilesTest, LoopingMusicHasNoGapAtItsLoopPoint)
{
    const int ls = 22050, le = 66150;
    ASSERT_EQ(1, STRMfileExists("bgm.ogg"));
    ASSERT_EQ(0, STRMfileExists("none.ogg"));
    ASSERT_EQ(1, STRMload(0, "bgm.ogg"));
    ASSERT_EQ(1, STRMplay(0, "bgm", ls, le, 100, 100));
    EXPECT_STREQ("bgm", DSLChannels[0].name);
    Pcm out = mixSegments(0, 16);  // about 6 s: four loop crossings
    ASSERT_TRUE(waitFor([] { return STRMgetPos(0) >= 0; }));
    ASSERT_EQ(1, STRMstop(0));
    EXPECT_EQ(-1, STRMgetPos(0));
    int maxStep = 0;
    for (size_t f = 0; f < out.size() / 2; f++) {
        size_t src = f < (size_t)le ? f : ls + (f - le) % (le - ls);
        ASSERT_EQ(plain[src * 2], out[f * 2]) << "frame " << f;
        ASSERT_EQ(plain[src * 2 + 1], out[f * 2 + 1]) << "frame " << f;
        if (f) maxStep = std::max(maxStep, std::abs(out[f * 2] - out[f * 2 - 2]));
    }
    EXPECT_LT(maxStep, 1200);  // a sine of period 100 steps by at most ~754
}

// A stream loaded but never played plays from its start; loop end -1 is
// the end of the file, after which the run ends by itself.
TEST_F(StreamFilesTest, PlaysOnceToTheEndOfTheFile)
{
    ASSERT_EQ(1, STRMload(1, "bgm.ogg"));
    ASSERT_EQ(1, STRMplay(1, "bgm", -1, -1, 100, 0));
    Pcm out = mixSegments(1, 16);
    ASSERT_TRUE(waitFor([] { return StreamChannels[1].decoder->STRMdecGetState() == 0; }));
    EXPECT_EQ(-1, STRMgetPos(1));
    // Left at full volume, right silent (pan full left).
    for (size_t f = 0; f < (size_t)FRAMES; f++) {
        ASSERT_EQ(plain[f * 2], out[f * 2]) << f;
        ASSERT_EQ(0, out[f * 2 + 1]) << f;
    }
    for (size_t i = (size_t)FRAMES * 2; i < out.size(); i++) ASSERT_EQ(0, out[i]) << i;
    EXPECT_EQ(1, STRMfree(1));
    EXPECT_EQ(0, STRMplay(1, "bgm", -1, -1, 100, 100));
}

// Music under a mixer that runs on its own thread, as the audio callback
// does, and never waits for the producer: the segments the producer hands
// over outside the mix lock must be ordered before the mix reads them,
// which the thread sanitizer checks here. The run still ends by itself.
TEST_F(StreamFilesTest, PlaysUnderAFreeRunningMixer)
{
    ASSERT_EQ(1, STRMload(1, "bgm.ogg"));
    std::atomic<int> stop{0};
    int peak = 0;
    std::thread mixer([&] {
        Pcm chunk(2 * 1024);
        while (!stop.load()) {
            AUDmix(chunk.data(), 1024);
            for (int16_t v : chunk) peak = std::max(peak, std::abs((int)v));
            // About ten times as fast as it plays.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    EXPECT_EQ(1, STRMplay(1, "bgm", -1, -1, 100, 100));
    EXPECT_TRUE(waitFor([] { return StreamChannels[1].decoder->STRMdecGetState() == 0; }));
    stop = 1;
    mixer.join();
    EXPECT_GT(peak, 11000);  // the sine's amplitude is 12000
}

// Mixed in pieces of a device buffer, each between two settles, as a
// headless run mixes: the producer has filled the ring before the first
// piece and never lets it starve, the running position polled after each
// piece is the frames mixed, and the run ends in the same piece each time.
TEST_F(StreamFilesTest, ASettledMixKeepsTheRingFullAndEndsInTheSamePiece)
{
    struct ByHand {
        ByHand() { DSLsetPollByHand(1); }
        ~ByHand() { DSLsetPollByHand(0); }
    } byHand;
    const int PIECE = 1024;
    int endedAt[3] = {-1, -1, -1};
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        ASSERT_EQ(1, STRMload(1, "bgm.ogg"));
        ASSERT_EQ(1, STRMplay(1, "bgm", -1, -1, 100, 100));
        StreamBuffer* b = StreamChannels[1].buffer;
        StreamDecoderBase* d = StreamChannels[1].decoder;
        AUDsettle();
        EXPECT_EQ(8u, b->writes.load()) << "the ring is not full before the first piece";
        Pcm out;
        for (int piece = 0; piece < 400 && endedAt[run] < 0; piece++) {
            AUDsettle();
            Pcm part = mix(PIECE);
            AUDsettle();
            DSLpoll();
            out.insert(out.end(), part.begin(), part.end());
            if (d->STRMdecGetState() == 0) {
                endedAt[run] = piece;
            } else if ((piece + 1) * PIECE < FRAMES) {
                ASSERT_EQ((piece + 1) * PIECE, STRMgetPos(1)) << piece;
            }
        }
        ASSERT_GE(out.size(), (size_t)FRAMES * 2);
        for (size_t i = 0; i < (size_t)FRAMES * 2; i++) ASSERT_EQ(plain[i], out[i]) << "frame " << i / 2;
        EXPECT_EQ(1, STRMfree(1));
    }
    EXPECT_GE(endedAt[0], FRAMES / PIECE);
    EXPECT_EQ(endedAt[0], endedAt[1]);
    EXPECT_EQ(endedAt[0], endedAt[2]);
}

// The run is over the moment its last frame has played, for every reader
// of it: whether the music plays, its position and the channel's status.
// The silence still written behind the data is not the music, and the
// producer ends in that same piece rather than once it has drained.
TEST_F(StreamFilesTest, TheRunEndsForEveryReaderWithItsLastFrame)
{
    struct ByHand {
        ByHand() { DSLsetPollByHand(1); }
        ~ByHand() { DSLsetPollByHand(0); }
    } byHand;
    ASSERT_EQ(1, STRMload(1, "bgm.ogg"));
    ASSERT_EQ(1, STRMplay(1, "bgm", -1, -1, 100, 100));
    StreamDecoderBase* d = StreamChannels[1].decoder;
    auto step = [this](int frames) {
        AUDsettle();
        mix(frames);
        AUDsettle();
        DSLpoll();
    };
    auto playing = [] {
        uint32_t f = 0;
        return DSLgetStatus(1, &f) && (f & DSL_PLAYING);
    };
    for (int done = 0; done < FRAMES - 1;) {
        const int n = std::min(1024, FRAMES - 1 - done);
        step(n);
        done += n;
    }
    EXPECT_EQ(1, STRMisPlaying(1, "bgm.ogg")) << "ended before its last frame";
    EXPECT_EQ(FRAMES - 1, STRMgetPos(1));
    EXPECT_TRUE(playing());
    step(1);
    EXPECT_EQ(0, STRMisPlaying(1, "bgm.ogg"));
    EXPECT_EQ(-1, STRMgetPos(1));
    EXPECT_FALSE(playing());
    EXPECT_EQ(0, d->STRMdecGetState()) << "the producer still drains the silence";
    EXPECT_EQ(1, STRMfree(1));
}

// A stop returns while the producer waits for a segment, also when someone
// else stopped the channel's buffer meanwhile.
TEST_F(StreamFilesTest, StopWhileTheProducerWaits)
{
    for (int variant = 0; variant < 2; variant++) {
        ASSERT_EQ(1, STRMload(2, "bgm.ogg"));
        ASSERT_EQ(1, STRMplay(2, "bgm", 0, -1, 100, 100));
        StreamBuffer* b = StreamChannels[2].buffer;
        ASSERT_TRUE(waitFor([&] { return b->freeSegments() == 0; }));
        if (variant == 1) DSLstop(2);
        std::atomic<int> done{0};
        std::thread t([&] {
            STRMstop(2);
            done = 1;
        });
        bool answered = waitFor([&] { return done.load() == 1; });
        if (!answered) t.detach();
        else t.join();
        ASSERT_TRUE(answered) << variant;
        EXPECT_EQ(0, StreamChannels[2].decoder->STRMdecGetState());
        EXPECT_EQ(-1, b->state.load());
    }
    // Releasing the manager with a playing stream joins every worker.
    ASSERT_EQ(1, STRMload(3, "bgm.ogg"));
    ASSERT_EQ(1, STRMplay(3, "bgm", 0, -1, 100, 100));
    EXPECT_EQ(1, STRMrelease());
    EXPECT_EQ(0, STRMisReady());
    EXPECT_EQ(0, STRMload(3, "bgm.ogg"));
    ASSERT_EQ(1, STRMinit());
}

TEST_F(StreamFilesTest, DecodeToChannelFromFile)
{
    Bytes se = TESTencodeOgg(sinePcm(1000, 2, 50, 5000), 2, 44100);
    put("se.ogg", se);
    ASSERT_EQ(1, STRMload(9, "se.ogg"));
    ASSERT_EQ(1, STRMdecodeToChannel(9));
    EXPECT_EQ(1, STRMfree(9));
    EXPECT_EQ(4000u, DSLChannels[9].dataBytes);
    EXPECT_EQ(1000, DSLChannels[9].length.load());
    EXPECT_EQ(0, STRMload(9, "missing.ogg"));
}

// The system sounds: "Sound\" + name, ogg before WAV; an Ogg sound is
// decoded whole into its channel.
TEST_F(StreamFilesTest, SystemSoundsLoadIntoTheirChannels)
{
    put("Sound/SEok.WAV", makeWav(1, 16, 22050, pcmBytes(Pcm(500, 1000))));
    put("Sound/SEcmove.ogg", TESTencodeOgg(sinePcm(2000, 2, 50, 5000), 2, 44100));
    EXPECT_EQ(SND_KIND_BUFFER, SNDloadPcm("SEcmove", 31));
    EXPECT_EQ(8000u, DSLChannels[31].dataBytes);
    EXPECT_STREQ("Sound\\SEcmove.ogg", SNDchannelPath(31));
    EXPECT_EQ(nullptr, StreamChannels[31].decoder);
    EXPECT_EQ(SND_KIND_BUFFER, SNDloadPcm("SEok", 30));
    EXPECT_EQ(1000u, DSLChannels[30].dataBytes);
    EXPECT_EQ(22050u, DSLChannels[30].format.samplesPerSec);
    EXPECT_EQ(0, SNDloadPcm("SEcancel", 29));
    EXPECT_EQ(0, DSLChannels[29].buffer);
    EXPECT_EQ(0, SNDloadPcm("SEok", 77));
    // Loaded, not played.
    uint32_t st = 1;
    ASSERT_EQ(1, DSLgetStatus(30, &st));
    EXPECT_EQ(0u, st);
}

// The exit voice: channel 7 reports playing until it ends.
TEST_F(StreamFilesTest, VoicePlayingFollowsChannel7)
{
    EXPECT_EQ(0, SNDisVoicePlaying(7));
    put("Sound/v.WAV", makeWav(2, 16, 44100, pcmBytes(Pcm(2000, 5))));
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPcm("v", 7));
    EXPECT_EQ(0, SNDisVoicePlaying(0));
    ASSERT_EQ(1, DSLplay(7, 0));
    EXPECT_EQ(1, SNDisVoicePlaying(0));
    mix(1200);
    EXPECT_EQ(0, SNDisVoicePlaying(0));
    EXPECT_EQ(0, SNDplayCharVoice(7, 0, 1));
    EXPECT_EQ(0, SNDplayCharVoice(7, 256, 1));
}

}  // namespace
