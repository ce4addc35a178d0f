/*
 * Checks that scrambling a block and restoring it gives back the data and its size, and that a
 * wrong key, a cut block or a false trailer is refused. The key, stamp and modes are global state,
 * which the fixture sets before each of its tests; the WithKey forms take the key as an argument
 * instead. The key's sources and the heap reallocation helper are tested here as well.
 */
#include "base/resolve.h"
#include "base/scramble.h"
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// 37 is odd, so the bytes repeat only after 256 of them: 11, 48, 85 and so on.
std::vector<uint8_t> sample(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 37 + 11);
    return v;
}

class Scramble : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mode comes before the key because it decides whether FILEsetScrambleKey uses the
        // number or the text. A text mode left by an earlier test would otherwise still apply.
        FILEsetScrambleMode(SCRAMBLE_MODE_VALUE);
        FILEsetScrambleKey(0x12345678);
        FILEsetStampMode(SCRAMBLE_MODE_VALUE);
        FILEsetStamp(0xCAFEBABE);
    }
};

TEST_F(Scramble, RoundTripsOfSmallSizes)
{
    // The scrambled size is the data rounded up to a multiple of 4 plus an 8-byte trailer: 1001
    // becomes 1004, then 1012.
    struct Case { uint32_t size, scrambled; } cases[] = {{0, 8}, {1, 12}, {3, 12}, {4, 12}, {5, 16}, {8, 16}, {1001, 1012}};
    for (auto c : cases) {
        std::vector<uint8_t> data = sample(c.size);
        // malloc(0) may return null, so an empty block still asks for one byte. FILEscramble has
        // to enlarge the block and may move it, hence the pointer to the pointer.
        void* block = malloc(c.size ? c.size : 1);
        if (c.size) memcpy(block, data.data(), c.size);
        uint32_t size = c.size;
        ASSERT_EQ(1, FILEscramble(&block, &size, 1));
        EXPECT_EQ(c.scrambled, size);
        if (c.size >= 4) {
            EXPECT_NE(0, memcmp(block, data.data(), c.size)) << "data left plain";
        }
        ASSERT_EQ(1, FILEunscramble(block, &size));
        EXPECT_EQ(c.size, size);
        if (c.size) {
            EXPECT_EQ(0, memcmp(block, data.data(), c.size)) << c.size;
        }
        free(block);
    }
}

TEST_F(Scramble, TrailerHoldsSizeAndStamp)
{
    // This form works in place, so the caller provides the room: 5 rounds up to 8, plus 8 for the
    // trailer.
    std::vector<uint8_t> b(16, 0xAA);
    ASSERT_EQ(1, FILEscrambleWithKey(b.data(), 5, 0x12345678, 0xCAFEBABE));
    uint32_t size = 16;
    ASSERT_EQ(1, FILEunscrambleWithKey(b.data(), &size, 0x12345678));
    uint32_t trailer[2];
    // The trailer is scrambled too and can be read only after restoring. It follows the padded
    // data, at offset 8.
    memcpy(trailer, b.data() + 8, 8);
    EXPECT_EQ(5u, trailer[0]);
    EXPECT_EQ(0xCAFEBABEu, trailer[1]);
}

TEST_F(Scramble, WrongKeyPartAndDamageFail)
{
    std::vector<uint8_t> data = sample(100);
    std::vector<uint8_t> b(data);
    b.resize(FILEscrambledSize(100));
    ASSERT_EQ(1, FILEscrambleWithKey(b.data(), 100, 0x12345678, 0));

    // Each attempt gets its own copy, because a failed call has already rewritten the block.
    std::vector<uint8_t> w = b;
    uint32_t size = (uint32_t)w.size();
    EXPECT_EQ(0, FILEunscrambleWithKey(w.data(), &size, 0x12345679));
    EXPECT_EQ(w.size(), size) << "size changed on failure";

    // 60 is a multiple of 4 with room for a trailer, so the length alone does not give the cut
    // away.
    std::vector<uint8_t> part(b.begin(), b.begin() + 60);
    size = 60;
    EXPECT_EQ(0, FILEunscrambleWithKey(part.data(), &size, 0x12345678));

    std::vector<uint8_t> d = b;
    // Index 102 of 108, the third byte of the size word at 100 to 103.
    d[d.size() - 6] ^= 0x40;  // the trailer's size word
    size = (uint32_t)d.size();
    EXPECT_EQ(0, FILEunscrambleWithKey(d.data(), &size, 0x12345678));

    uint8_t tiny[7] = {};
    size = 7;
    EXPECT_EQ(0, FILEunscramble(tiny, &size));
}

// A stored 8-byte block whose restored size word is 'claimed', found bit by
// bit: the low bits of a restored word depend only on the low bits of the
// stored one.
std::vector<uint8_t> craftTrailer(uint32_t claimed, uint32_t key)
{
    uint32_t stored = 0;
    for (int bit = 0; bit < 32; bit++) {
        std::vector<uint8_t> probe(8, 0);
        memcpy(probe.data(), &stored, 4);
        uint32_t size = 8;
        // The result is ignored: the word is rewritten even when the call fails, and only the word
        // is needed.
        FILEunscrambleWithKey(probe.data(), &size, key);
        uint32_t restored;
        memcpy(&restored, probe.data(), 4);
        // Bits are settled from the lowest up, so a later pass does not disturb those already
        // right.
        if (((restored ^ claimed) >> bit) & 1) stored |= 1u << bit;
    }
    std::vector<uint8_t> b(8, 0);
    memcpy(b.data(), &stored, 4);
    return b;
}

// A trailer claiming a size near 4 GB must not wrap round to the block's
// size: (0xFFFFFFFF + 3) & ~3 is 0 in 32 bits, which plus 8 is 8.
TEST_F(Scramble, TrailerSizeNear4GBFails)
{
    // The first three wrap to exactly 8, the block's size. 0xFFFFFFFC is already a multiple of 4
    // and wraps to 4.
    for (uint32_t claimed : {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFDu, 0xFFFFFFFCu}) {
        std::vector<uint8_t> b = craftTrailer(claimed, 0x12345678);
        std::vector<uint8_t> check = b;
        uint32_t size = 8;
        FILEunscrambleWithKey(check.data(), &size, 0x12345678);
        uint32_t restored;
        memcpy(&restored, check.data(), 4);
        ASSERT_EQ(claimed, restored) << "the crafted block does not say what it should";
        size = 8;
        EXPECT_EQ(0, FILEunscrambleWithKey(b.data(), &size, 0x12345678)) << std::hex << claimed;
        EXPECT_EQ(8u, size);
    }
    // The same craft with a true size passes, so the test can fail.
    std::vector<uint8_t> ok = craftTrailer(0, 0x12345678);
    uint32_t size = 8;
    EXPECT_EQ(1, FILEunscrambleWithKey(ok.data(), &size, 0x12345678));
    EXPECT_EQ(0u, size);
}

TEST_F(Scramble, ModesAndKeys)
{
    FILEsetScrambleMode(SCRAMBLE_MODE_TEXT);
    // A mode out of range is ignored and the one in force stays.
    FILEsetScrambleMode(-1);
    EXPECT_EQ(SCRAMBLE_MODE_TEXT, ScrambleState.keyMode);
    FILEsetScrambleMode(3);
    EXPECT_EQ(SCRAMBLE_MODE_TEXT, ScrambleState.keyMode);

    FILEsetScrambleKey(0, "abc");
    uint32_t k = ScrambleState.key;
    EXPECT_EQ(FILEscrambleTextKey("abc"), k);
    EXPECT_NE(FILEscrambleTextKey("abd"), k);
    // Only the first 12 bytes count.
    EXPECT_EQ(FILEscrambleTextKey("abcdefghijkl"), FILEscrambleTextKey("abcdefghijklXYZ"));
    EXPECT_NE(FILEscrambleTextKey("abcdefghijk"), FILEscrambleTextKey("abcdefghijkl"));
    EXPECT_EQ(ScrambleConstants.textSeed, FILEscrambleTextKey(""));

    FILEsetScrambleMode(SCRAMBLE_MODE_VALUE);
    FILEsetScrambleKey(77);
    EXPECT_EQ(77u, ScrambleState.key);
}

TEST_F(Scramble, KeySettingDefaultsToTheBuiltInKey)
{
    unsetenv(SCRAMBLE_KEY_SETTING);
    EXPECT_EQ(ScrambleConstants.defaultKey, FILEscrambleKeySetting());
    // The setting is an environment variable. Hexadecimal is accepted, and text that is no number
    // falls back to the built-in key.
    setenv(SCRAMBLE_KEY_SETTING, "0x1234", 1);
    EXPECT_EQ(0x1234u, FILEscrambleKeySetting());
    setenv(SCRAMBLE_KEY_SETTING, "junk", 1);
    EXPECT_EQ(ScrambleConstants.defaultKey, FILEscrambleKeySetting());
    unsetenv(SCRAMBLE_KEY_SETTING);
}

TEST(HeapRealloc, InPlaceAndMoving)
{
    void* b = malloc(8);
    memset(b, 7, 8);
    // Far beyond the block: in place is refused and the block kept.
    EXPECT_EQ(nullptr, FILEheapRealloc(nullptr, FILE_HEAP_IN_PLACE | FILE_HEAP_ZERO, b, 8, 1 << 20));
    EXPECT_EQ(7, ((uint8_t*)b)[7]);
    // The bytes past the old size passed in, 8 here, are the ones zeroed. After success only the
    // returned pointer may be used.
    uint8_t* c = (uint8_t*)FILEheapRealloc(nullptr, FILE_HEAP_ZERO, b, 8, 64);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(7, c[7]);
    EXPECT_EQ(0, c[8]);
    EXPECT_EQ(0, c[63]);
    uint8_t* d = (uint8_t*)FILEheapRealloc(nullptr, 0, c, 64, 4);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(7, d[3]);
    free(d);
    // A null block with size 0 is treated as a new allocation.
    void* e = FILEheapRealloc(nullptr, FILE_HEAP_ZERO, nullptr, 0, 16);
    ASSERT_NE(nullptr, e);
    free(e);
}

} // namespace
