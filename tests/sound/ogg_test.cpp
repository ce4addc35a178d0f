#include "sound_fixture.h"
#include "lib/testlib.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>
#include <unistd.h>

namespace {

uint8_t* heapCopy(const Bytes& b)
{
    uint8_t* p = (uint8_t*)malloc(b.size() ? b.size() : 1);
    memcpy(p, b.data(), b.size());
    return p;
}

// An output that keeps what the decoder writes; past its limit a write
// waits like a full ring until the decoder is interrupted.
struct CaptureBuffer : TESTSinkBuffer {
    std::mutex m;
    Bytes data;
    std::atomic<size_t> limit{SIZE_MAX};
    std::atomic<int> creates{0}, closes{0}, stops{0}, writes{0};
    StreamFormat fmt{};
    int32_t cls = 0, cle = 0, length = 0, hls = 0, hle = 0;

    int STRMbufCreate(const StreamFormat& f, int) override
    {
        if (open) return 0;
        open = 1;
        fmt = f;
        creates++;
        return 1;
    }
    int STRMbufClose() override
    {
        if (!open) return 0;
        open = 0;
        closes++;
        return 1;
    }
    int STRMbufWrite(const void* d, uint32_t n, const std::atomic<int>* interrupt, int, int) override
    {
        if (!open) return 0;
        while (size() >= limit.load()) {
            if (interrupt && interrupt->load()) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> g(m);
        data.insert(data.end(), (const uint8_t*)d, (const uint8_t*)d + n);
        writes++;
        return 1;
    }
    int STRMbufStop() override
    {
        stops++;
        return open ? 1 : 0;
    }
    int STRMbufSetLength(int32_t s) override
    {
        length = s;
        return 1;
    }
    int STRMbufSetCounterLoop(int32_t a, int32_t b) override
    {
        cls = a;
        cle = b;
        return 1;
    }
    int STRMbufSetHardwareLoop(int32_t a, int32_t b) override
    {
        hls = a;
        hle = b;
        return 1;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(m);
        return data.size();
    }
    Pcm samples()
    {
        std::lock_guard<std::mutex> g(m);
        Pcm p(data.size() / 2);
        memcpy(p.data(), data.data(), p.size() * 2);
        return p;
    }
};

struct Reports {
    std::mutex m;
    std::vector<std::pair<int, int>> list;
    static int cb(int code, int value, void* user)
    {
        Reports* r = (Reports*)user;
        std::lock_guard<std::mutex> g(r->m);
        r->list.push_back({code, value});
        return 0;
    }
};

class OggTest : public ::testing::Test {
protected:
    static Bytes ogg;
    static Pcm plain;
    enum { FRAMES = 60000 };
    static void SetUpTestSuite()
    {
        ogg = TESTencodeOgg(sinePcm(FRAMES, 2, 100, 12000), 2, 44100);
        plain = decodeOggPlain(ogg);
    }
    CaptureBuffer out;
    Reports reports;
    StreamDecoder dec;

    void SetUp() override
    {
        ASSERT_FALSE(ogg.empty());
        ASSERT_EQ((size_t)FRAMES * 2, plain.size());
        ASSERT_EQ(1, dec.STRMdecOpenImage(heapCopy(ogg), (uint32_t)ogg.size()));
        ASSERT_EQ(1, dec.STRMdecSetOutput(&out));
        ASSERT_EQ(1, dec.STRMdecSetCallback(Reports::cb, &reports));
    }
    bool waitIdle() { return waitFor([&] { return dec.STRMdecGetState() == 0 && !dec.workerRunning.load(); }); }
};
Bytes OggTest::ogg;
Pcm OggTest::plain;

TEST(OggMemory, CallbacksClampToTheData)
{
    StreamDecoder d;
    d.image = (uint8_t*)malloc(100);
    for (int i = 0; i < 100; i++) d.image[i] = (uint8_t)i;
    d.imageSize = 100;
    EXPECT_EQ(0, STRMmemSeek(&d, 0, SEEK_END));
    EXPECT_EQ(100, STRMmemTell(&d));
    uint8_t buf[64];
    EXPECT_EQ(0u, STRMmemRead(buf, 1, 10, &d));
    EXPECT_EQ(0, STRMmemSeek(&d, -10, SEEK_END));
    EXPECT_EQ(90, STRMmemTell(&d));
    EXPECT_EQ(10u, STRMmemRead(buf, 4, 16, &d));
    EXPECT_EQ(90, buf[0]);
    EXPECT_EQ(0, STRMmemSeek(&d, 5000, SEEK_SET));
    EXPECT_EQ(100, STRMmemTell(&d));
    EXPECT_EQ(0, STRMmemSeek(&d, -5000, SEEK_CUR));
    EXPECT_EQ(0, STRMmemTell(&d));
    EXPECT_EQ(0, STRMmemSeek(&d, 30, SEEK_CUR));
    EXPECT_EQ(6u, STRMmemRead(buf, 2, 3, &d));
    EXPECT_EQ(30, buf[0]);
    EXPECT_EQ(-1, STRMmemSeek(&d, 0, 3));
    EXPECT_EQ(-1, STRMmemSeek(nullptr, 0, SEEK_SET));
    EXPECT_EQ(0u, STRMmemRead(buf, 1, 1, nullptr));
    EXPECT_EQ(-1, STRMmemClose(nullptr));
    EXPECT_EQ(0, STRMmemClose(&d));
    EXPECT_EQ(-1, STRMmemTell(nullptr));
}

TEST(OggOpen, RefusesWhatIsNoVorbisStream)
{
    StreamDecoder d;
    Bytes junk(5000, 0x4F);
    EXPECT_EQ(0, d.STRMdecOpenImage(heapCopy(junk), (uint32_t)junk.size()));
    EXPECT_EQ(nullptr, d.image);
    Bytes ogg = TESTencodeOgg(sinePcm(5000, 1, 50, 1000), 1, 22050);
    ogg.resize(ogg.size() / 3 > 60 ? 60 : ogg.size());  // headers cut short
    EXPECT_EQ(0, d.STRMdecOpenImage(heapCopy(ogg), (uint32_t)ogg.size()));
    EXPECT_EQ(0, d.STRMdecStart());  // nothing open
    EXPECT_EQ(1, d.STRMdecStop());   // idle
}

TEST_F(OggTest, LoopRulesWhileIdle)
{
    dec.STRMdecSetLoopStart(1000);
    dec.STRMdecSetLoopEnd(500);
    EXPECT_EQ(1000, dec.loopStart.load());
    EXPECT_EQ(1000, dec.loopEnd.load());
    EXPECT_EQ(1000, out.cls);
    EXPECT_EQ(1000, out.cle);
    dec.STRMdecSetLoopEnd(-1);
    EXPECT_EQ(FRAMES, dec.loopEnd.load());
    dec.STRMdecSetLoopStart(FRAMES * 3);
    EXPECT_EQ(FRAMES, dec.loopStart.load());
    dec.STRMdecSetLoopEnd(FRAMES + 7);
    EXPECT_EQ(FRAMES, dec.loopEnd.load());
    dec.STRMdecSetLoopStart(-5);
    EXPECT_EQ(-1, dec.loopStart.load());
}

// A stream without a loop: the plain decode, then silence, and the run ends.
TEST_F(OggTest, PlainStreamEqualsPlainDecode)
{
    // Held at its first write, so that the run cannot end before the checks.
    out.limit = 0;
    ASSERT_EQ(1, dec.STRMdecStart());
    EXPECT_EQ(0, dec.STRMdecStart());  // already running
    EXPECT_EQ(0, dec.STRMdecSetOutput(&out));
    EXPECT_EQ(0, dec.STRMdecSetCallback(Reports::cb, &reports));
    out.limit = SIZE_MAX;
    ASSERT_TRUE(waitIdle());
    Pcm got = out.samples();
    ASSERT_EQ(plain.size() + 9 * 65536 / 2, got.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + plain.size(), got.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(1, out.creates.load());
    EXPECT_EQ(1, out.closes.load());
    EXPECT_EQ(0, out.stops.load());
    EXPECT_EQ(2, out.fmt.channels);
    EXPECT_EQ(44100, out.fmt.rate);
    EXPECT_EQ(65536u, out.fmt.segmentBytes);
    EXPECT_EQ(FRAMES, out.length);
    EXPECT_EQ(-1, out.hle);
    ASSERT_FALSE(reports.list.empty());
    EXPECT_EQ(std::make_pair(2, 0), reports.list.front());
    EXPECT_EQ(std::make_pair(1, 0), reports.list.back());
    // The stream must be opened again before it plays again.
    EXPECT_EQ(0, dec.STRMdecStart());
    EXPECT_EQ(-1, dec.STRMdecTell());
}

// The stream of any channel count from 1 to 8 goes out in segments of
// whole frames, the most that fit in 64 KB: the plain decode, then the
// silence of nine segments. A 6-channel frame of 12 bytes does not divide
// 65,536, and a segment cut within a frame would be refused by the ring.
TEST(OggChannels, SegmentsHoldWholeFramesForEveryChannelCount)
{
    for (int channels = 1; channels <= 8; channels++) {
        SCOPED_TRACE(channels);
        const Bytes ogg = TESTencodeOgg(TESTchannelTones(20000, channels), channels, 44100);
        int got = 0;
        const Pcm plain = decodeOggPlain(ogg, &got);
        ASSERT_EQ(channels, got);
        ASSERT_EQ(20000u * channels, plain.size());
        CaptureBuffer out;
        Reports reports;
        StreamDecoder dec;
        ASSERT_EQ(1, dec.STRMdecOpenImage(heapCopy(ogg), (uint32_t)ogg.size()));
        ASSERT_EQ(1, dec.STRMdecSetOutput(&out));
        ASSERT_EQ(1, dec.STRMdecSetCallback(Reports::cb, &reports));
        ASSERT_EQ(1, dec.STRMdecStart());
        ASSERT_TRUE(waitFor([&] { return dec.STRMdecGetState() == 0 && !dec.workerRunning.load(); }));
        const uint32_t frame = 2u * channels;
        EXPECT_EQ(channels, out.fmt.channels);
        EXPECT_EQ(65536u / frame * frame, out.fmt.segmentBytes);
        const Pcm all = out.samples();
        ASSERT_EQ(plain.size() + 9 * out.fmt.segmentBytes / 2, all.size());
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), all.begin()));
        EXPECT_TRUE(std::all_of(all.begin() + plain.size(), all.end(), [](int16_t v) { return v == 0; }));
    }
}

// A looping stream plays up to the loop end once, then repeats the loop
// exactly; the block that crosses the loop end gives only the samples before it.
TEST_F(OggTest, LoopingStreamRepeatsItsLoopExactly)
{
    const int ls = 10000, le = 23456;
    dec.STRMdecSetLoopStart(ls);
    dec.STRMdecSetLoopEnd(le);
    const size_t want = (size_t)(le + 4 * (le - ls)) * 2;
    out.limit = want * 2;
    ASSERT_EQ(1, dec.STRMdecStart());
    ASSERT_TRUE(waitFor([&] { return out.size() >= want * 2; }));
    EXPECT_GE(dec.STRMdecTell(), 0);
    ASSERT_EQ(1, dec.STRMdecStop());
    EXPECT_EQ(0, dec.STRMdecGetState());
    EXPECT_FALSE(dec.workerRunning.load());
    EXPECT_EQ(1, out.stops.load());
    EXPECT_EQ(1, out.closes.load());
    Pcm got = out.samples();
    ASSERT_GE(got.size(), want);
    for (size_t i = 0; i < want; i++) {
        size_t f = i / 2;
        size_t src = f < (size_t)le ? f : ls + (f - le) % (le - ls);
        ASSERT_EQ(plain[src * 2 + i % 2], got[i]) << "frame " << f;
    }
}

// Two tones of their own phase a side, loud from the first frame on, so a
// loop of a frame or two repeats something that shows.
Pcm twoTones(int frames)
{
    Pcm p(size_t(frames) * 2);
    for (int i = 0; i < frames; i++) {
        p[size_t(i) * 2] = int16_t(lrint(9000 * cos(2 * M_PI * i / 100)));
        p[size_t(i) * 2 + 1] = int16_t(lrint(7000 * sin(2 * M_PI * i / 73 + 0.5)));
    }
    return p;
}

// A decoder over its own copy of ogg, writing into an output of its own
// (a capture unless told), with the loop points set.
template <typename Out = CaptureBuffer>
struct LoopedRun {
    Out out;
    Reports reports;
    StreamDecoder dec;
    bool open(const Bytes& ogg, int32_t ls, int32_t le)
    {
        if (dec.STRMdecOpenImage(heapCopy(ogg), (uint32_t)ogg.size()) != 1 || dec.STRMdecSetOutput(&out) != 1 ||
            dec.STRMdecSetCallback(Reports::cb, &reports) != 1)
            return false;
        dec.STRMdecSetLoopStart(ls);
        dec.STRMdecSetLoopEnd(le);
        return true;
    }
};

// Loops of every length the file allows, from a frame to more than a pass
// the decoder keeps: the stream plays up to the loop end once, then repeats
// the loop's frames exactly; and the work of a run follows what it writes,
// not the number of passes through the loop: a short loop is decoded once,
// a long one read once a pass.
TEST(OggLoops, EveryLoopLengthRepeatsItsFramesAtTheCostOfItsBytes)
{
    const int frames = 80000;
    const Bytes ogg = TESTencodeOgg(twoTones(frames), 2, 44100);
    const Pcm plain = decodeOggPlain(ogg);
    ASSERT_EQ(size_t(frames) * 2, plain.size());
    const struct {
        int32_t ls, le;
    } loops[] = {{0, 1}, {1000, 1001}, {1, 3}, {79990, -1}, {10000, 23456}, {0, -1}, {1000, 75000}};
    for (const auto& k : loops) {
        SCOPED_TRACE(testing::Message() << k.ls << ", " << k.le);
        const int64_t le = k.le < 0 ? frames : k.le, len = le - k.ls;
        ASSERT_GT(plain[size_t(k.ls) * 2], 100);
        // Past the loop end and twice round the loop, and no less than four segments.
        const size_t want = size_t(std::max<int64_t>(le + 2 * len, 4 * 65536 / 4)) * 4;
        LoopedRun<> run;
        ASSERT_TRUE(run.open(ogg, k.ls, k.le));
        CaptureBuffer& out = run.out;
        StreamDecoder& dec = run.dec;
        out.limit = want;
        const uint64_t readBefore = dec.imageBytesRead.load();
        ASSERT_EQ(1, dec.STRMdecStart());
        ASSERT_TRUE(waitFor([&] { return out.size() >= want; }));
        ASSERT_EQ(1, dec.STRMdecStop());
        const uint64_t read = dec.imageBytesRead.load() - readBefore;
        const Pcm got = out.samples();
        ASSERT_GE(got.size(), want / 2);
        for (size_t i = 0; i < want / 2; i++) {
            const int64_t f = int64_t(i / 2);
            const int64_t src = f < le ? f : k.ls + (f - le) % len;
            ASSERT_EQ(plain[size_t(src) * 2 + i % 2], got[i]) << "frame " << f;
        }
        // Seeking once a pass through a loop of a frame or two read the
        // whole file over 10,000 times for these four segments.
        const uint64_t bound = 4 * ogg.size() * (2 + want / 4 / frames);
        EXPECT_LE(read, bound) << "bytes of a " << ogg.size() << "-byte file read";
    }

    // A loop end moved while the loop repeats from memory: the stream goes
    // on in the file from the loop's position up to the new end, then round
    // the new loop.
    LoopedRun<> run;
    ASSERT_TRUE(run.open(ogg, 1000, 1001));
    CaptureBuffer& out = run.out;
    StreamDecoder& dec = run.dec;
    out.limit = 2 * 65536;
    ASSERT_EQ(1, dec.STRMdecStart());
    ASSERT_TRUE(waitFor([&] { return out.size() >= 2 * 65536; }));
    ASSERT_EQ(1, dec.STRMdecSetLoopEnd(30000));  // answered while the producer waits
    // The frames before the move: what was written, a write held and what was staged.
    const size_t want = (4 * 65536 / 4 + 2 * 29000) * 4;
    out.limit = want;
    ASSERT_TRUE(waitFor([&] { return out.size() >= want; }));
    ASSERT_EQ(1, dec.STRMdecStop());
    const Pcm got = out.samples();
    auto same = [&](size_t f, size_t src) { return got[f * 2] == plain[src * 2] && got[f * 2 + 1] == plain[src * 2 + 1]; };
    size_t f = 0;
    for (; f < 1001; f++) ASSERT_TRUE(same(f, f)) << "frame " << f;
    while (f < 2 * 65536 / 4 && same(f, 1000)) f++;
    ASSERT_GE(f, size_t(2 * 65536 / 4)) << "the one-frame loop stopped at frame " << f;
    while (f < want / 4 && same(f, 1000)) f++;
    f--;  // the new pass starts with the loop's frame too
    for (int pass = 0; pass < 2; pass++)
        for (size_t src = 1000; src < 30000; src++, f++) ASSERT_TRUE(same(f, src)) << "frame " << f << ", pass " << pass;
    EXPECT_LE(dec.imageBytesRead.load(), 4 * ogg.size() * 4) << "bytes of a " << ogg.size() << "-byte file read";
}

// A short loop played past 2^31 decoded bytes (a stereo music of 44.1 kHz
// after 3.4 hours, one of 8 channels at 192 kHz after 12 minutes), fast
// into an output that takes every segment at once: the count of decoded
// bytes goes on past the 32 bits it once overflowed, and the reports of
// every second of sound keep coming, one a second.
TEST(OggLoops, TheDecodedCountHoldsAnyLengthOfPlay)
{
    const Bytes ogg = TESTencodeOgg(twoTones(4000), 2, 44100);
    LoopedRun<TESTSinkBuffer> run;
    ASSERT_TRUE(run.open(ogg, 0, -1));
    Reports& reports = run.reports;
    StreamDecoder& dec = run.dec;
    const int64_t second = 44100 * 4, past = (int64_t(1) << 31) / second + 2;
    auto count = [&] {
        std::lock_guard<std::mutex> g(reports.m);
        return int64_t(reports.list.size());
    };
    ASSERT_EQ(1, dec.STRMdecStart());
    ASSERT_TRUE(waitFor([&] { return count() > past; }, 600000)) << count() << " reports";
    ASSERT_EQ(1, dec.STRMdecStop());
    const int64_t decoded = dec.decodedBytes;
    EXPECT_GT(decoded, int64_t(INT32_MAX));
    // One at the start, one a second.
    EXPECT_LE(count(), decoded / second + 2);
    EXPECT_GE(count(), decoded / second - 1);
}

// A loop whose start is at or past its end is no loop: the stream ends
// right at its loop point, the read that crosses it cut there, and only
// silence follows.
TEST(OggLoops, EmptyLoopEndsTheStreamAtItsLoopPoint)
{
    const struct {
        int rate, channels;
        int32_t ls, le, end;  // loop points set, and the end they give
    } cases[] = {
        {44100, 2, 5000, 100, 5000},
        {22050, 2, 5000, 5000, 5000},
        {96000, 2, 1000, 1000, 1000},
        {22050, 1, 7777, 7777, 7777},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.channels << " channels, loop " << k.ls << ", " << k.le);
        const Bytes ogg = TESTencodeOgg(sinePcm(60000, k.channels, 100, 12000), k.channels, k.rate);
        const Pcm plain = decodeOggPlain(ogg);
        const size_t end = size_t(k.end) * k.channels;
        ASSERT_GT(plain.size(), end + 1000);
        ASSERT_GT(*std::max_element(plain.begin() + end, plain.begin() + end + 1000), 1000) << "nothing to hear past the end";
        LoopedRun<> run;
        ASSERT_TRUE(run.open(ogg, k.ls, k.le));
        CaptureBuffer& out = run.out;
        StreamDecoder& dec = run.dec;
        ASSERT_EQ(k.end, dec.loopEnd.load());
        ASSERT_EQ(1, dec.STRMdecStart());
        ASSERT_TRUE(waitFor([&] { return dec.STRMdecGetState() == 0 && !dec.workerRunning.load(); }));
        ASSERT_EQ(std::make_pair(1, 0), run.reports.list.back());
        const Pcm got = out.samples();
        ASSERT_GT(got.size(), end);
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + end, got.begin()));
        const auto last = std::find_if(got.rbegin(), got.rend(), [](int16_t v) { return v != 0; });
        EXPECT_EQ(k.end, (got.rend() - last + k.channels - 1) / k.channels) << "frames heard";
    }
}

// Lowering the loop end below the decoder's position keeps nothing of the
// crossing read and goes on at the loop start; nothing is written twice or backwards.
TEST_F(OggTest, LoweringLoopEndBelowThePosition)
{
    dec.STRMdecSetLoopStart(0);
    dec.STRMdecSetLoopEnd(-1);
    out.limit = 20000 * 4;  // two segments, then the producer waits
    ASSERT_EQ(1, dec.STRMdecStart());
    ASSERT_TRUE(waitFor([&] { return out.size() >= 2 * 65536 && dec.STRMdecTell() >= 40000; }))
        << out.size() << " " << dec.STRMdecTell();
    int32_t before = dec.STRMdecTell();
    ASSERT_EQ(1, dec.STRMdecSetLoopEnd(20000));  // answered while the producer waits
    EXPECT_EQ(20000, dec.loopEnd.load());
    out.limit = 200000 * 4;
    ASSERT_TRUE(waitFor([&] { return out.size() >= 200000 * 4; }));
    ASSERT_EQ(1, dec.STRMdecStop());
    Pcm got = out.samples();
    size_t p = 0;
    while (p < got.size() && p < plain.size() && got[p] == plain[p]) p++;
    p /= 2;
    EXPECT_GE(p, (size_t)before);
    for (size_t f = p; f < 150000; f++) {
        size_t src = (f - p) % 20000;
        ASSERT_EQ(plain[src * 2], got[f * 2]) << "frame " << f;
    }
}

// A stop answers while the producer waits for a free segment.
TEST_F(OggTest, StopWhileTheProducerWaits)
{
    out.limit = 65536;
    ASSERT_EQ(1, dec.STRMdecStart());
    ASSERT_TRUE(waitFor([&] { return out.writes.load() >= 1; }));
    EXPECT_EQ(1, dec.STRMdecPause());
    EXPECT_EQ(2, dec.STRMdecGetState());
    EXPECT_EQ(1, dec.STRMdecResume());
    EXPECT_EQ(1, dec.STRMdecGetState());
    EXPECT_EQ(1, dec.STRMdecStop());
    EXPECT_EQ(0, dec.STRMdecGetState());
    EXPECT_EQ(1, out.closes.load());
    EXPECT_EQ(1, dec.STRMdecStop());
}

// Decoding whole into a channel: 1,000 samples of stereo give 4,000 bytes.
TEST(OggDecode, ToChannelLengths)
{
    AUDsetManual(1);
    ASSERT_EQ(1, DSLcreate(fakeWindow(), 0x800));
    Pcm src = sinePcm(1000, 2, 40, 9000);
    Bytes ogg = TESTencodeOgg(src, 2, 44100);
    Pcm plain = decodeOggPlain(ogg);
    ASSERT_EQ(2000u, plain.size());
    {
        StreamDecoder d;
        ASSERT_EQ(1, d.STRMdecOpenImage(heapCopy(ogg), (uint32_t)ogg.size()));
        ASSERT_EQ(1, d.STRMdecDecodeToChannel(12));
        EXPECT_EQ(4000u, DSLChannels[12].dataBytes);
        EXPECT_EQ(1000, DSLChannels[12].length.load());
        EXPECT_EQ(-1, DSLChannels[12].counterLoopEnd.load());
        EXPECT_EQ(-1, DSLChannels[12].loopEnd.load());
        EXPECT_EQ(0, d.STRMdecGetState());
        ASSERT_EQ(1, DSLplay(12, 0));
        Pcm out(2200);
        AUDmix(out.data(), 1100);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
        EXPECT_EQ(0, out[2100]);
        // A mono stream at another rate.
        Bytes mono = TESTencodeOgg(sinePcm(3000, 1, 40, 9000), 1, 22050);
        StreamDecoder m;
        ASSERT_EQ(1, m.STRMdecOpenImage(heapCopy(mono), (uint32_t)mono.size()));
        m.STRMdecSetLoopStart(100);
        m.STRMdecSetLoopEnd(2000);
        ASSERT_EQ(1, m.STRMdecDecodeToChannel(13));
        EXPECT_EQ(6000u, DSLChannels[13].dataBytes);
        EXPECT_EQ(22050u, DSLChannels[13].format.samplesPerSec);
        EXPECT_EQ(2000, DSLChannels[13].loopEnd.load());
        EXPECT_EQ(0, m.STRMdecDecodeToChannel(40));
    }
    DSLrelease();
    AUDsetManual(0);
}

// Damaged audio pages (bad checksums) neither hang nor crash a run: the
// stream still ends, and a looping one still answers its stop.
TEST(OggDamaged, BadPagesEndOrLoopCleanly)
{
    Bytes ogg = TESTencodeOgg(sinePcm(400000, 2, 100, 12000), 2, 44100);
    std::vector<size_t> pages;
    for (size_t i = 0; i + 4 <= ogg.size(); i++)
        if (memcmp(&ogg[i], "OggS", 4) == 0) pages.push_back(i);
    ASSERT_GT(pages.size(), 4u);
    for (size_t k = 2; k + 1 < pages.size(); k++) {
        size_t hdr = 27 + ogg[pages[k] + 26];
        ogg[pages[k] + hdr + 3] ^= 0x5A;
    }
    for (int looping = 0; looping < 2; looping++) {
        CaptureBuffer out;
        out.limit = 4 * 65536;
        Reports reports;
        StreamDecoder d;
        ASSERT_EQ(1, d.STRMdecOpenImage(heapCopy(ogg), (uint32_t)ogg.size()));
        d.STRMdecSetOutput(&out);
        d.STRMdecSetCallback(Reports::cb, &reports);
        d.STRMdecSetLoopStart(looping ? 0 : -1);
        d.STRMdecSetLoopEnd(-1);
        ASSERT_EQ(1, d.STRMdecStart());
        if (!looping) {
            out.limit = SIZE_MAX;
            EXPECT_TRUE(waitFor([&] { return !d.workerRunning.load(); })) << "the run never ended";
        } else {
            waitFor([&] { return out.size() >= 65536 || !d.workerRunning.load(); }, 2000);
        }
        EXPECT_EQ(1, d.STRMdecStop());
        EXPECT_FALSE(d.workerRunning.load());
    }
}

uint32_t oggCrc(const uint8_t* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= (uint32_t)p[i] << 24;
        for (int b = 0; b < 8; b++) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// A last page that claims far more samples than the file holds: the data
// runs out before the stated end, and the run ends there instead of
// spinning; a loop over the whole stream goes round the real data.
TEST(OggDamaged, StatedLengthPastTheData)
{
    Pcm src = sinePcm(30000, 2, 100, 12000);
    Bytes ogg = TESTencodeOgg(src, 2, 44100);
    Pcm plain = decodeOggPlain(ogg);
    size_t last = 0;
    for (size_t i = 0; i + 4 <= ogg.size(); i++)
        if (memcmp(&ogg[i], "OggS", 4) == 0) last = i;
    uint64_t granule = 30000ull * 5;
    for (int b = 0; b < 8; b++) ogg[last + 6 + b] = (uint8_t)(granule >> (8 * b));
    memset(&ogg[last + 22], 0, 4);
    uint32_t crc = oggCrc(&ogg[last], ogg.size() - last);
    for (int b = 0; b < 4; b++) ogg[last + 22 + b] = (uint8_t)(crc >> (8 * b));
    plain = decodeOggPlain(ogg);
    ASSERT_GT(plain.size(), 20000u * 2);
    for (int looping = 0; looping < 2; looping++) {
        CaptureBuffer out;
        Reports reports;
        StreamDecoder d;
        ASSERT_EQ(1, d.STRMdecOpenImage(heapCopy(ogg), (uint32_t)ogg.size()));
        ASSERT_GT(ov_pcm_total(&d.vf, -1), 30000);
        d.STRMdecSetOutput(&out);
        d.STRMdecSetCallback(Reports::cb, &reports);
        d.STRMdecSetLoopStart(looping ? 0 : -1);
        d.STRMdecSetLoopEnd(-1);
        if (looping) out.limit = 100000 * 4;
        ASSERT_EQ(1, d.STRMdecStart());
        if (!looping) {
            ASSERT_TRUE(waitFor([&] { return !d.workerRunning.load(); })) << "the run never ended";
            Pcm got = out.samples();
            ASSERT_GE(got.size(), plain.size());
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), got.begin()));
        } else {
            ASSERT_TRUE(waitFor([&] { return out.size() >= 100000 * 4; }));
            EXPECT_EQ(1, d.STRMdecStop());
            Pcm got = out.samples();
            size_t n = plain.size();
            for (size_t i = 0; i < 2 * n + 1000; i++) ASSERT_EQ(plain[i % n], got[i]) << i << " of " << n;
        }
    }
}

// A seek while the producer waits: the output stops, the progress report
// names the sample, and the position follows.
TEST_F(OggTest, SeekWhileRunning)
{
    out.limit = 65536;
    ASSERT_EQ(1, dec.STRMdecStart());
    ASSERT_TRUE(waitFor([&] { return out.writes.load() >= 1; }));
    ASSERT_EQ(1, dec.STRMdecSeek(30000));
    EXPECT_GE(dec.STRMdecTell(), 30000);  // reads go on from there
    EXPECT_LT(dec.STRMdecTell(), 30000 + 20000);
    EXPECT_EQ(1, out.stops.load());
    {
        std::lock_guard<std::mutex> g(reports.m);
        EXPECT_NE(reports.list.end(), std::find(reports.list.begin(), reports.list.end(), std::make_pair(2, 30000)));
    }
    ASSERT_EQ(1, dec.STRMdecStop());
    EXPECT_EQ(0, dec.STRMdecSeek(10));  // idle
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the calls in between write on standard error.
struct StderrCapture {
    std::string path;
    int saved = -1;
    StderrCapture()
    {
        char tmpl[] = "/tmp/sorano_err_XXXXXX";
        int fd = mkstemp(tmpl);
        path = tmpl;
        fflush(stderr);
        saved = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    std::string finish()
    {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::ifstream f(path);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        unlink(path.c_str());
        return text;
    }
};

// A small file whose last page claims a huge length (2 GB of samples) with
// a valid checksum: decoded whole, it takes the memory of its real data and
// plays that data, nothing more.
TEST(OggWhole, AStatedLengthFarPastTheDataTakesOnlyTheData)
{
    AUDsetManual(1);
    ASSERT_EQ(1, DSLcreate(fakeWindow(), 0x800));
    struct Case {
        int channels;
        uint64_t claim;
    };
    // Long enough for pages of its own before the last one, whose position
    // would otherwise move the start.
    const int FRAMES = 150000;
    for (Case k : {Case{1, 1073741823u}, Case{2, 536870911u}}) {
        SCOPED_TRACE(k.channels);
        const Bytes crafted =
            TESTwithLastGranule(TESTencodeOgg(sinePcm(FRAMES, k.channels, 60, 9000), k.channels, 44100), k.claim);
        ASSERT_LT(crafted.size(), 16u * 1024);
        // What a plain decode gives: the frames, and the last block's padding
        // that an honest last position would cut.
        const Pcm plain = decodeOggPlain(crafted);
        const size_t frames = plain.size() / k.channels;
        ASSERT_GE(frames, (size_t)FRAMES);
        ASSERT_LT(frames, (size_t)FRAMES + 4096);
        StreamDecoder d;
        ASSERT_EQ(1, d.STRMdecOpenImage(heapCopy(crafted), (uint32_t)crafted.size()));
        ASSERT_EQ((int64_t)k.claim, ov_pcm_total(&d.vf, -1));
        resetPeak();
        const long before = TESTpeakKb();
        ASSERT_GT(before, 0);
        ASSERT_EQ(1, d.STRMdecDecodeToChannel(12));
        EXPECT_LT(TESTpeakKb() - before, 4 * 1024) << "KB taken by a sound of " << plain.size() * 2 << " bytes";
        EXPECT_EQ(plain.size() * 2, DSLChannels[12].dataBytes);
        EXPECT_EQ((int32_t)frames, DSLChannels[12].length.load());
        if (k.channels == 2) {
            ASSERT_EQ(1, DSLplay(12, 0));
            Pcm out(2 * (frames + 1000));
            AUDmix(out.data(), (int)frames + 1000);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
            EXPECT_TRUE(std::all_of(out.begin() + plain.size(), out.end(), [](int16_t v) { return v == 0; }));
        }
        DSLstop(12);
    }
    DSLrelease();
    AUDsetManual(0);
}

// A stated length a little past the data (an encoder's last page a few ms
// long): decoded whole, the channel is as long as the file says, up to a
// second past what decodes, the rest silence, and the sound ends there; a
// file that states more takes only what decodes.
TEST(OggWhole, AStatedLengthUpToASecondPastTheDataIsTheSoundsLength)
{
    AUDsetManual(1);
    ASSERT_EQ(1, DSLcreate(fakeWindow(), 0x800));
    struct Case {
        const char* what;
        int channels, rate;
        uint64_t past;  // stated frames past what decodes
        bool kept;      // the channel takes the stated length
    };
    const Case cases[] = {
        {"as stated", 2, 44100, 0, true},
        {"75 ms past", 2, 44100, 3307, true},
        {"a second past", 2, 44100, 44100, true},
        {"a second and a frame past", 2, 44100, 44101, false},
        {"far past", 2, 44100, 10000000, false},
        {"a second past, mono at 22.05 kHz", 1, 22050, 22050, true},
        {"a second of 44.1 kHz past, mono at 22.05 kHz", 1, 22050, 44100, false},
        // The header says 48 MHz: its second would be 96 MB of silence.
        {"a second past at a rate the file makes up", 1, 48000000, 48000000, false},
    };
    const int FRAMES = 150000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes honest = TESTencodeOgg(sinePcm(FRAMES, k.channels, 60, 9000), k.channels, std::min(k.rate, 48000));
        if (k.rate > 48000) honest = TESTwithStatedRate(honest, uint32_t(k.rate));
        // What decodes whatever the last page says past it: the frames and
        // the last block's padding that an honest position cuts.
        const uint64_t decoded = decodeOggPlain(TESTwithLastGranule(honest, 1u << 30)).size() / k.channels;
        ASSERT_GE(decoded, (uint64_t)FRAMES);
        const Bytes crafted = TESTwithLastGranule(honest, decoded + k.past);
        const Pcm plain = decodeOggPlain(crafted);
        ASSERT_EQ(decoded * k.channels, plain.size());
        StreamDecoder d;
        ASSERT_EQ(1, d.STRMdecOpenImage(heapCopy(crafted), (uint32_t)crafted.size()));
        ASSERT_EQ((int64_t)(decoded + k.past), ov_pcm_total(&d.vf, -1));
        ASSERT_EQ(k.rate, ov_info(&d.vf, -1)->rate);
        ASSERT_EQ(1, d.STRMdecDecodeToChannel(12));
        const uint64_t frames = k.kept ? decoded + k.past : decoded;
        EXPECT_EQ(frames * k.channels * 2, DSLChannels[12].dataBytes);
        EXPECT_EQ((int32_t)frames, DSLChannels[12].length.load());
        if (k.rate == 44100) {
            // Played at the output's rate: the data, then silence to the
            // length, where the sound ends.
            ASSERT_EQ(1, DSLplay(12, 0));
            Pcm out(2 * (frames - 1));
            AUDmix(out.data(), (int)frames - 1);
            uint32_t st = 0;
            EXPECT_EQ(1, DSLgetStatus(12, &st));
            EXPECT_EQ((uint32_t)DSL_PLAYING, st) << "ended before its length";
            const size_t data = std::min(plain.size(), out.size());
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + data, plain.begin()));
            EXPECT_TRUE(std::all_of(out.begin() + data, out.end(), [](int16_t v) { return v == 0; }));
            Pcm rest(2 * 1000);
            AUDmix(rest.data(), 1000);
            EXPECT_EQ(1, DSLgetStatus(12, &st));
            EXPECT_EQ(0u, st) << "played past its length";
        }
        DSLstop(12);
    }
    DSLrelease();
    AUDsetManual(0);
}

using OggWholeFiles = SoundFilesTest;

// A sound whose data decodes to more than the cap (an honest file of 8
// channels of silence, a few hundred KB) is refused with one line naming
// it, having taken no more than the cap; one below the cap loads whole.
TEST_F(OggWholeFiles, ASoundPastTheCapIsRefusedAndNamed)
{
    const uint64_t capFrames = STRM_WHOLE_CAP_BYTES / 16;
    const Bytes big = TESTsilentOgg(8, 8000, capFrames + 20000);
    ASSERT_FALSE(big.empty());
    ASSERT_LT(big.size(), 1u << 20);
    put("big.ogg", big);
    {
        StreamDecoder d;
        ASSERT_EQ(1, d.STRMdecOpen("big.ogg", 0));
        ASSERT_GT(ov_pcm_total(&d.vf, -1), (int64_t)capFrames);
        resetPeak();
        [[maybe_unused]] const long before = TESTpeakKb();
        StderrCapture err;
        const int r = d.STRMdecDecodeToChannel(5);
        const std::string said = err.finish();
        EXPECT_EQ(0, r);
        EXPECT_EQ("sorano: sound \"big.ogg\" refused: it decodes to more than the 512 MiB a sound may take\n", said);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // (The sanitizers' realloc copies, and keeps what it frees a while.)
        EXPECT_LT(TESTpeakKb() - before, (long)(STRM_WHOLE_CAP_BYTES / 1024) + 8 * 1024);
#endif
        EXPECT_EQ(0, DSLChannels[5].buffer);
    }
}

// An output whose writes wait at a gate the test opens, so a run can be
// caught after a chosen number of segments.
struct GateBuffer : TESTSinkBuffer {
    std::atomic<int> writes{0}, allowed{INT_MAX};
    int STRMbufWrite(const void*, uint32_t, const std::atomic<int>* interrupt, int, int) override
    {
        if (!open.load()) return 0;
        while (writes.load() >= allowed.load()) {
            if (interrupt && interrupt->load()) return -1;
            std::this_thread::yield();
        }
        writes++;
        return 1;
    }
};

// Spins, not sleeps, until the run reads as ended, so what comes next lands
// right after; the bound only keeps a broken run from hanging.
bool spinUntilIdle(StreamDecoder* d)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (d->STRMdecGetState() != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Many runs from the factory, each played to its end or stopped, paused and
// resumed after a number of segments drawn from a fixed seed, then its
// decoder destroyed at once: the destroy must wait for a worker still
// finishing its run, which clears the stream and answers the last commands.
TEST(OggLifetime, DestroyRightAfterTheRun)
{
    const Bytes ogg = TESTencodeOgg(sinePcm(3000, 2, 100, 12000), 2, 44100);
    ASSERT_FALSE(ogg.empty());
    std::mt19937 rng(40);
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        GateBuffer out;
        StreamDecoder* d = (StreamDecoder*)STRMcreateDecoder();
        ASSERT_NE(nullptr, d);
        ASSERT_EQ(1, d->STRMdecOpenImage(heapCopy(ogg), (uint32_t)ogg.size()));
        ASSERT_EQ(1, d->STRMdecSetOutput(&out));
        ASSERT_EQ(1, d->STRMdecSetCallback(STRMnullCallback, nullptr));
        // One segment of data and nine of silence make a run of ten writes.
        const int action = (int)(rng() % 4), at = (int)(rng() % 11);
        if (action != 0) out.allowed = at;
        ASSERT_EQ(1, d->STRMdecStart());
        if (action != 0) {
            ASSERT_TRUE(waitFor([&] { return out.writes.load() >= at; }));
            if (action == 1) {
                EXPECT_EQ(1, d->STRMdecStop());
                EXPECT_FALSE(d->workerRunning.load());
            } else {
                EXPECT_EQ(1, d->STRMdecPause());
                if (action == 2) {
                    EXPECT_EQ(1, d->STRMdecResume());
                }
            }
            out.allowed = INT_MAX;
        }
        if (action != 3) {
            ASSERT_TRUE(spinUntilIdle(d));
        }
        // Destroyed as soon as the run reads as ended (or still paused).
        STRMdestroyDecoder(d);
    }
}

// Loop points set as soon as a run reads as ended wait for its worker: they
// go by the stream's total only while the stream is open, and the worker is
// clearing it.
TEST(OggLifetime, LoopPointsRightAfterTheRun)
{
    const Bytes ogg = TESTencodeOgg(sinePcm(3000, 2, 100, 12000), 2, 44100);
    ASSERT_FALSE(ogg.empty());
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        TESTSinkBuffer out;
        StreamDecoder d;
        ASSERT_EQ(1, d.STRMdecOpenImage(heapCopy(ogg), (uint32_t)ogg.size()));
        ASSERT_EQ(1, d.STRMdecSetOutput(&out));
        ASSERT_EQ(1, d.STRMdecSetCallback(STRMnullCallback, nullptr));
        ASSERT_EQ(1, d.STRMdecStart());
        ASSERT_TRUE(spinUntilIdle(&d));
        EXPECT_EQ(1, d.STRMdecSetLoopStart(100));
        EXPECT_EQ(1, d.STRMdecSetLoopEnd(5000));
        // The run cleared the stream, so nothing cuts the end to its 3,000 samples.
        EXPECT_EQ(100, d.loopStart.load());
        EXPECT_EQ(5000, d.loopEnd.load());
    }
}

}  // namespace
