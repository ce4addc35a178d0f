// The platform decoder on fixtures encoded here: frames at their times,
// loops, sound, and damaged input.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include "guarded.h"
#include "lib/moviedata.h"
#include "plat/movie.h"
#include "lib/testlib.h"

namespace {

struct SyncDecode : ::testing::Test {
    void SetUp() override { TESTbackend().movieSync = 1; }
    void TearDown() override { TESTbackend().movieSync = 0; }
};

uint32_t centre(PlatMovie* m, int w, int h)
{
    std::vector<uint32_t> px(size_t(w) * h);
    if (!PMOVconvert(m, reinterpret_cast<uint8_t*>(px.data()), w * 4, w, h)) return 0xDEADBEEF;
    return px[size_t(h / 2) * w + w / 2] & 0xFFFFFF;
}

const std::string& fixture()
{
    static const std::string data = TESTmakeMovie(TestMovieSpec{});
    return data;
}

}  // namespace

TEST_F(SyncDecode, EachFrameShowsItsColourAtItsTime)
{
    ASSERT_FALSE(fixture().empty());
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(fixture().data()), fixture().size());
    ASSERT_NE(m, nullptr);
    int w = 0, h = 0;
    PMOVvideoSize(m, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_DOUBLE_EQ(PMOVframeMs(m), 40.0);
    EXPECT_TRUE(PMOVhasAudio(m));
    ASSERT_TRUE(PMOVstartWorker(m));
    for (int i = 0; i < 12; i++) {
        int ended = 1;
        PMOVadvance(m, i * 40 + 20, &ended);
        EXPECT_FALSE(ended) << i;
        ASSERT_TRUE(PMOVhasFrame(m));
        uint32_t c = centre(m, w, h);
        EXPECT_TRUE(TESTcolourNear(c, TEST_MOVIE_COLOURS[i], 24)) << "frame " << i << " " << std::hex << c;
    }
    int ended = 0;
    PMOVadvance(m, 12 * 40, &ended);
    EXPECT_TRUE(ended);
    PMOVclose(m);
}

TEST_F(SyncDecode, LoopingComesBackToTheFirstFrame)
{
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(fixture().data()), fixture().size());
    ASSERT_NE(m, nullptr);
    PMOVsetLoop(m, 1);
    int ended = 0;
    PMOVadvance(m, 11 * 40 + 20, &ended);
    EXPECT_TRUE(TESTcolourNear(centre(m, 64, 48), TEST_MOVIE_COLOURS[11], 24));
    PMOVadvance(m, 12 * 40 + 20, &ended);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(TESTcolourNear(centre(m, 64, 48), TEST_MOVIE_COLOURS[0], 24));
    PMOVadvance(m, 25 * 40 + 20, &ended);
    EXPECT_TRUE(TESTcolourNear(centre(m, 64, 48), TEST_MOVIE_COLOURS[1], 24));
    PMOVclose(m);
}

TEST_F(SyncDecode, SoundComesResampledToStereo)
{
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(fixture().data()), fixture().size());
    ASSERT_NE(m, nullptr);
    int ended = 0;
    PMOVadvance(m, 10000, &ended);
    std::vector<int16_t> pcm(44100 * 2);
    uint32_t n = PMOVtakeAudio(m, pcm.data(), 44100);
    // 12 frames at 25 a second: about 0.48 s of a tone.
    EXPECT_GT(n, 15000u);
    EXPECT_LT(n, 25000u);
    int peak = 0;
    for (uint32_t i = 0; i < n * 2; i++) peak = std::max(peak, std::abs(int(pcm[i])));
    EXPECT_GT(peak, 4000);
    PMOVclose(m);
}

TEST(MovieDecoder, WorkerDecodesAheadToTheEnd)
{
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(fixture().data()), fixture().size());
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(PMOVstartWorker(m));
    // However the worker is timed, closing it at any point is clean.
    PMOVclose(m);
}

TEST(MovieDecoder, OtherContainersAndJunkAreRefused)
{
    const std::string junk(4096, 'x');
    EXPECT_EQ(PMOVopenMemory(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()), nullptr);
    EXPECT_EQ(PMOVopenMemory(nullptr, 0), nullptr);
    // A WAV file is a container we do not read.
    std::string wav = "RIFF\x24\x00\x00\x00WAVEfmt ";
    wav.append(std::string("\x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 20));
    wav += "data";
    wav.append(std::string("\x00\x00\x00\x00", 4));
    EXPECT_EQ(PMOVopenMemory(reinterpret_cast<const uint8_t*>(wav.data()), wav.size()), nullptr);
}

TEST_F(SyncDecode, PlainVideoStreamPlays)
{
    TestMovieSpec s;
    s.muxer = "mpeg1video";
    const std::string es = TESTmakeMovie(s);
    ASSERT_FALSE(es.empty());
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(es.data()), es.size());
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(PMOVhasAudio(m));
    int ended = 0;
    PMOVadvance(m, 3 * 40 + 10, &ended);
    EXPECT_TRUE(TESTcolourNear(centre(m, 64, 48), TEST_MOVIE_COLOURS[3], 24));
    PMOVclose(m);
}

// Damaged movies: cut short, bytes overwritten, or nothing but noise. Each
// opens and ends, or fails to open; none crashes or hangs.
TEST_F(SyncDecode, DamagedMoviesFailOrEndEarly)
{
    const std::string& good = fixture();
    std::mt19937 rng(7);
    std::vector<std::string> cases;
    for (size_t cut : {size_t(10), size_t(100), good.size() / 3, good.size() / 2, good.size() - 5}) cases.push_back(good.substr(0, cut));
    for (int k = 0; k < 20; k++) {
        std::string d = good;
        for (int j = 0; j < 40; j++) d[rng() % d.size()] = char(rng());
        cases.push_back(d);
    }
    std::string noise(20000, 0);
    for (char& c : noise) c = char(rng());
    cases.push_back(noise);
    for (size_t i = 0; i < cases.size(); i++) {
        const std::string& d = cases[i];
        PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(d.data()), d.size());
        if (!m) continue;
        int ended = 0;
        for (int t = 0; t < 100 && !ended; t++) {
            PMOVadvance(m, t * 40, &ended);
            if (PMOVhasFrame(m)) centre(m, 64, 48);
        }
        EXPECT_TRUE(ended) << "case " << i;
        PMOVclose(m);
    }
}

// Every width 1-64 with odd heights and an even one, converted at the
// video's own size and scaled, into rows that touch and rows with room
// beside them: after each frame no byte outside the rectangle has changed,
// and every row of the rectangle holds the frame.
TEST_F(SyncDecode, FramesKeepToTheirRectangleAtEveryWidth)
{
    for (int h : {1, 2, 3, 17, 40}) {
        for (int w = 1; w <= 64; w++) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            TestMovieSpec s;
            s.width = w;
            s.height = h;
            s.frames = 3;
            s.audio = 0;
            const std::string d = TESTmakeMovie(s);
            ASSERT_FALSE(d.empty());
            PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(d.data()), d.size());
            ASSERT_NE(m, nullptr);
            // The scaled width runs 64 down to 1 while the video's runs up.
            const int sw = 65 - w, sh = h + 2;
            GuardedRect rects[] = {GuardedRect(w, h, 0, 0), GuardedRect(w, h, 24, 2), GuardedRect(sw, sh, 0, 0),
                GuardedRect(sw, sh, 24, 2)};
            for (int i = 0; i < 3; i++) {
                int ended = 0;
                PMOVadvance(m, i * 40 + 20, &ended);
                ASSERT_TRUE(PMOVhasFrame(m));
                // Twice into each: rows that touch take the scaler's writes
                // straight once it has shown that they can.
                for (int k = 0; k < 8; k++) {
                    GuardedRect& r = rects[k / 2];
                    r.clear();
                    ASSERT_TRUE(PMOVconvert(m, r.dst(), r.pitch, r.width, r.height));
                    EXPECT_EQ(r.spoiled(), 0u) << "frame " << i << " into " << r.width << "x" << r.height
                                               << " pitch " << r.pitch << " time " << k % 2 + 1;
                    // Every row, as the rows are converted some at a time.
                    for (int y = 0; y < r.height; y++)
                        for (int x : {0, r.width / 2, r.width - 1}) {
                            const uint32_t c = r.at(x, y) & 0xFFFFFF;
                            EXPECT_TRUE(TESTcolourNear(c, TEST_MOVIE_COLOURS[i], 40))
                                << std::hex << c << " at " << std::dec << x << "," << y;
                        }
                }
            }
            PMOVclose(m);
            // The decode-and-convert step of the benchmarks and the fuzz target.
            m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(d.data()), d.size());
            ASSERT_NE(m, nullptr);
            for (int i = 0; i < 3; i++) {
                GuardedRect& r = rects[i & 1 ? 1 : 2];
                ASSERT_TRUE(PMOVdecodeNextInto(m, r.dst(), r.pitch, r.width, r.height));
                EXPECT_EQ(r.spoiled(), 0u) << "decoded frame " << i << " into " << r.width << "x" << r.height;
            }
            PMOVclose(m);
        }
    }
}

// The sound is read ahead of the pictures, however late the file puts it
// (the fixture's muxer holds it back about 0.36 s): half a second of it is
// there at the open, before any picture is taken, with or without a worker.
TEST(MovieReadAhead, HalfASecondOfSoundIsThereAtTheOpen)
{
    TestMovieSpec longer;
    longer.frames = 75;
    const std::string d = TESTmakeMovie(longer);
    ASSERT_FALSE(d.empty());
    for (int sync : {1, 0}) {
        SCOPED_TRACE(sync ? "without a worker" : "with a worker");
        TESTbackend().movieSync = sync;
        PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(d.data()), d.size());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(PMOVstartWorker(m), 1);
        // A worker needs its moment; the bound only keeps a broken run from hanging.
        for (int i = 0; i < 60000 && PMOVaudioHeld(m) < 22050; i++) usleep(1000);
        std::vector<int16_t> pcm(2 * 22050);
        EXPECT_EQ(PMOVtakeAudio(m, pcm.data(), 22050), 22050u);
        EXPECT_EQ(PMOVhasFrame(m), 0);
        int peak = 0;
        for (size_t i = pcm.size() / 2; i < pcm.size(); i++) peak = std::max(peak, std::abs(int(pcm[i])));
        EXPECT_GT(peak, 2000);
        PMOVclose(m);
    }
    TESTbackend().movieSync = 0;
}
