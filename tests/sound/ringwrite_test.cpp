// Writes into a voice while it plays: the mix plays silence over bytes that
// a writer has copied but not yet published, and plays them once they are.
// A hook holds the writer between its copy and its publication.
#include "sound_fixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

namespace {

// Frames and sample values of a small ring.
enum { RING = 64 };

struct HeldWrite {
    const char* name;
    int rate;
    // Written before (frame, frames, value), then the held write (in bytes,
    // as a writer may cut a frame).
    std::vector<std::array<int, 3>> before;
    uint32_t pos, bytes;
    int16_t value;
};

// What the hook saw of the held write: the mix at that moment.
struct {
    int voice = 0;
    Pcm during;
} seen;

void mixFromTheWriter(int voice, uint32_t, const void*, uint32_t)
{
    if (voice != seen.voice) return;
    AUDsetCursor(voice, 0);
    seen.during.assign(2 * RING, -1);
    AUDmix(seen.during.data(), RING);
    AUDsetCursor(voice, 0);
}

struct HookOff {
    ~HookOff() { AUDsetWriteHook(nullptr); }
};

using RingWriteTest = SoundTest;

// A playing voice mixed from inside each write's hold: the bytes being
// written sound as silence, whatever part of the ring they cover, and are
// heard once the write returns; the rest of the ring plays as it was.
TEST_F(RingWriteTest, BytesBeingWrittenPlayAsSilenceUntilPublished)
{
    const std::vector<HeldWrite> cases = {
        {"at the end of the last write", 44100, {{0, 16, 100}}, 16 * 4, 16 * 4, 20000},
        {"over the ring's end", 44100, {{0, 48, 100}}, 48 * 4, 24 * 4, 20000},
        {"inside what was written", 44100, {{0, RING, 100}}, 20 * 4, 10 * 4, 20000},
        {"the whole ring", 44100, {}, 0, RING * 4, 20000},
        {"cutting frames", 44100, {{0, RING, 100}}, 6, 10, 20000},
        {"resampled", 22050, {{0, RING, 100}}, 16 * 4, 16 * 4, 20000},
    };
    HookOff off;
    AUDsetWriteHook(mixFromTheWriter);
    for (const HeldWrite& c : cases) {
        SCOPED_TRACE(c.name);
        const int v = AUDcreateVoice(2, 16, c.rate, RING * 4);
        ASSERT_NE(0, v);
        Pcm ring(2 * RING, 0);
        seen.voice = 0;
        for (const auto& w : c.before) {
            Pcm d(2 * size_t(w[1]), int16_t(w[2]));
            ASSERT_EQ(d.size() * 2, AUDwrite(v, uint32_t(w[0]) * 4, d.data(), uint32_t(d.size() * 2)));
            std::copy(d.begin(), d.end(), ring.begin() + 2 * w[0]);
        }
        ASSERT_EQ(1, AUDplay(v, 1));
        Pcm held(c.bytes / 2, c.value);
        seen.voice = v;
        ASSERT_EQ(c.bytes, AUDwrite(v, c.pos, held.data(), c.bytes));
        seen.voice = 0;
        ASSERT_EQ(2u * RING, seen.during.size());
        Pcm after = mix(RING);
        if (c.rate == 44100) {
            // The first frame with a byte of the write in it that sounded
            // under the copy, and the first other one unlike the ring.
            int heard = -1, other = -1;
            for (int f = 0; f < RING; f++) {
                bool inWrite = false;
                for (uint32_t b = uint32_t(f) * 4; b < uint32_t(f) * 4 + 4; b++)
                    inWrite = inWrite || (b + RING * 4 - c.pos) % (RING * 4) < c.bytes;
                for (int ch = 0; ch < 2; ch++) {
                    const int16_t s = seen.during[size_t(2 * f + ch)];
                    if (inWrite && s != 0 && heard < 0) heard = f;
                    if (!inWrite && s != 0 && s != ring[size_t(2 * f + ch)] && other < 0) other = f;
                }
            }
            EXPECT_EQ(-1, heard);
            EXPECT_EQ(-1, other);
            for (uint32_t b = 0; b < c.bytes; b += 2) ring[((c.pos + b) % (RING * 4)) / 2] = c.value;
            EXPECT_EQ(ring, after);
        } else {
            // Interpolated: nothing of the write is heard before it is
            // published, all of it after.
            int before = 0, later = 0;
            for (int16_t s : seen.during) before = std::max(before, std::abs(int(s)));
            for (int16_t s : after) later = std::max(later, std::abs(int(s)));
            EXPECT_LE(before, 100);
            EXPECT_EQ(c.value, later);
        }
        AUDdestroyVoice(v);
    }
}

// The writer's thread holds at the write given, until let go; what it saw
// is read back with relaxed loads, which order nothing: the sanitizer then
// sees the mix's reads as the mix itself does.
struct Hold {
    std::atomic<int> writes{0}, target{0}, held{0}, go{0};
    std::atomic<uint32_t> pos{0}, bytes{0};
} hold;

void holdWriter(int, uint32_t pos, const void*, uint32_t n)
{
    if (hold.writes.fetch_add(1, std::memory_order_relaxed) + 1 != hold.target.load(std::memory_order_relaxed)) return;
    hold.pos.store(pos, std::memory_order_relaxed);
    hold.bytes.store(n, std::memory_order_relaxed);
    hold.held.store(1, std::memory_order_relaxed);
    waitFor([] { return hold.go.load(std::memory_order_acquire) != 0; });
}

struct LetGo {
    ~LetGo()
    {
        hold.go.store(1, std::memory_order_release);
        AUDsetWriteHook(nullptr);
    }
};

class HeldMusicTest : public SoundFilesTest {
protected:
    enum { FRAMES = 88200 };
    Pcm plain;
    void SetUp() override
    {
        SoundFilesTest::SetUp();
        const Bytes ogg = TESTencodeOgg(sinePcm(FRAMES, 2, 100, 12000), 2, 44100);
        plain = decodeOggPlain(ogg);
        ASSERT_EQ(size_t(FRAMES) * 2, plain.size());
        put("bgm.ogg", ogg);
    }
};

// The decoder's worker is held 100 ms of sound between the copy of the
// music's second segment and its publication, while the mix plays on into
// it: the mix plays silence there, then the rest of the segment as decoded.
TEST_F(HeldMusicTest, SegmentHeldBeforeItsPublicationIsNotPlayed)
{
    hold.writes = 0;
    hold.held = 0;
    hold.go = 0;
    hold.target = 2;  // the first is in place before the play returns
    LetGo letGo;
    AUDsetWriteHook(holdWriter);
    ASSERT_EQ(1, STRMload(1, "bgm.ogg"));
    ASSERT_EQ(1, STRMplay(1, "bgm", -1, -1, 100, 100));
    ASSERT_TRUE(waitFor([] { return hold.held.load(std::memory_order_relaxed) != 0; }));
    const uint32_t pos = hold.pos.load(std::memory_order_relaxed);
    const uint32_t bytes = hold.bytes.load(std::memory_order_relaxed);
    const int stall = 4410;
    ASSERT_EQ(0u, pos % 4);
    ASSERT_GT(bytes / 4, uint32_t(stall));
    ASSERT_LE(size_t(pos + bytes) / 2, plain.size());
    Pcm first = mix(int(pos / 4));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), plain.begin()));
    Pcm during = mix(stall);
    for (size_t i = 0; i < during.size(); i++) ASSERT_EQ(0, during[i]) << "sample " << i;
    StreamBuffer* b = StreamChannels[1].buffer;
    hold.go.store(1, std::memory_order_release);
    ASSERT_TRUE(waitFor([&] { return b->writes.load() >= 2; }));
    Pcm rest = mix(int(bytes / 4) - stall);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), plain.begin() + pos / 2 + 2 * stall));
    ASSERT_EQ(1, STRMstop(1));
}

}  // namespace
