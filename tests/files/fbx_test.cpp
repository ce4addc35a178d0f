#include "base/fbx.h"
#include "lib/files_fixture.h"
#define FPK_NO_MAIN
#include "tools/fpk.cpp"
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

Bytes container(uint32_t decoded, const Bytes& stream)
{
    Bytes c = {'F', 'B', 'X', 0x01, 'p', 'n', 'g', 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; i++) c.push_back((uint8_t)(decoded >> (8 * i)));
    c.insert(c.end(), stream.begin(), stream.end());
    return c;
}

// Decodes into a buffer of exactly the decoded size followed by guard bytes.
struct Decoded {
    int result;
    std::string out;
    bool guardIntact;
};
Decoded decode(const Bytes& c)
{
    uint32_t d = c.size() >= 16 ? (uint32_t)c[12] | c[13] << 8 | c[14] << 16 | (uint32_t)c[15] << 24 : 0;
    if (d > (1u << 24)) d = 0;
    Bytes buf(d + 64, 0xEE);
    int r = FBXdecode(buf.data(), d, c.data(), (uint32_t)c.size());
    bool guard = true;
    for (size_t i = d; i < buf.size(); i++) guard = guard && buf[i] == 0xEE;
    return {r, std::string(buf.begin(), buf.begin() + fbxDecoder.produced), guard};
}

TEST(Fbx, ProbeReadsTheHeader)
{
    Bytes c = container(11, {0x38, 'A', 0x00, 0x06, 0xC0, 0x03, 0xC0});
    EXPECT_EQ(11u, FBXprobe(c.data(), (uint32_t)c.size()));
    Bytes bad = c;
    bad[3] = 0x02;
    EXPECT_EQ(0u, FBXprobe(bad.data(), (uint32_t)bad.size()));
    EXPECT_EQ(0, FBXdecode(nullptr, 0, bad.data(), (uint32_t)bad.size()));
    EXPECT_EQ(0u, FBXprobe(c.data(), 15));
    Bytes empty = container(0, {});
    EXPECT_EQ(0u, FBXprobe(empty.data(), (uint32_t)empty.size()));
    EXPECT_EQ(1, FBXdecode(nullptr, 0, empty.data(), (uint32_t)empty.size()));
    EXPECT_EQ(0u, fbxDecoder.produced);
    // A size that no stream of this length can reach is refused up front.
    Bytes huge = container(0xFFFFFFF0u, {0x38, 'A', 0x00, 0x06});
    EXPECT_EQ(0u, FBXprobe(huge.data(), (uint32_t)huge.size()));
}

// Four literals, then groups of four longest copies from distance 1: the
// densest stream there is, 8332 bytes for every 13 stream bytes.
Bytes densest(uint32_t claimed, uint32_t groups)
{
    Bytes s = {0x00, 'a', 'b', 'c', 'd'};
    for (uint32_t g = 0; g < groups; g++) s.insert(s.end(), {0xFF, 0x7F, 0x00, 0x1F, 0x7F, 0x00, 0x1F, 0x7F, 0x00, 0x1F, 0x7F, 0x00, 0x1F});
    return container(claimed, s);
}

// The caller allocates what the probe answers: a claim the stream does not
// make is refused by the probe, however long the container is.
TEST(Fbx, ProbeRefusesClaimsTheStreamDoesNotMake)
{
    struct Case { const char* what; uint32_t claimed; uint32_t groups; uint32_t expect; } cases[] = {
        {"2 GB from a container the ratio allows, stream ends early", 0x80000000u, 257739, 0},
        {"640 MB from 1 MB, stream ends early", 640u << 20, 80660, 0},
        {"exactly what the stream makes", 4 + 80660u * 8332, 80660, 4 + 80660u * 8332},
        {"one byte less than it makes", 3 + 80660u * 8332, 80660, 0},
    };
    for (auto& c : cases) {
        Bytes b = densest(c.claimed, c.groups);
        ASSERT_LE((uint64_t)c.claimed * 13, (uint64_t)(b.size() - 16) * 2083 * 4) << c.what;  // within the ratio
        EXPECT_EQ(c.expect, FBXprobe(b.data(), (uint32_t)b.size())) << c.what;
    }
    // A long stream whose first copy reaches before the start of the output.
    Bytes b = densest(4 + 1000u * 8332, 1000);
    b[16 + 7] = 0x01;  // distance 1 + (0x011F >> 5) = 9, with 4 bytes made
    EXPECT_EQ(0u, FBXprobe(b.data(), (uint32_t)b.size()));
}

class FbxFiles : public FilesTest {};

TEST_F(FbxFiles, AClaimOf2GbIsRefusedBeforeItIsAllocated)
{
    put("big.fbx", densest(0x80000000u, 257739));
    uint32_t n = 12345;
    EXPECT_EQ(nullptr, FILEreadAlloc("big.fbx", 0, 0, 0, &n, 0, 0));
    EXPECT_EQ(FILE_ERR_FBX, FileError);
    EXPECT_EQ(12345u, n);
    uint8_t small[16];
    FILEreadInto("big.fbx", 0, 0, 0, small, sizeof small, &n, 0, 0);
    EXPECT_EQ(FILE_ERR_FBX, FileError);
}

// Each stream is explained op by op; the control byte's ops run from its low bits.
TEST(Fbx, Operations)
{
    struct Case { const char* what; uint32_t size; Bytes stream; std::string expect; } cases[] = {
        // op 0 'A', op 2 distance 1 length 10, end, | end
        {"repeat of distance 1", 11, {0x38, 'A', 0x00, 0x06, 0xC0, 0x03, 0xC0}, std::string(11, 'A')},
        // op 1 "abc" (n=1), op 2 distance 3 length 6, end | end
        {"overlapping copy", 9, {0x39, 0x01, 'a', 'b', 'c', 0x00, 0x42, 0xC0, 0x03, 0xC0}, "abcabcabc"},
        // op 0 'a', end with skip 5, five junk bytes | op 0 'b', end | end
        {"end code skip", 2, {0x0C, 'a', 0xC5, 1, 2, 3, 4, 5, 0x0C, 'b', 0xC0, 0x03, 0xC0}, "ab"},
        // op 3 sub 0: 258 + 42 literals | end | end
        {"long literal run", 300, {}, ""},
        // op 0 'q', op 3 sub 1: length 36 + 64 from distance 1, end | end
        {"long back-reference", 101, {0x3C, 'q', 0x42, 0x00, 0x00, 0xC0, 0x03, 0xC0}, std::string(101, 'q')},
        // op 1 "xy", op 3 sub 2 (nothing), end | end
        {"sub-code 2 does nothing", 2, {0x3D, 0x00, 'x', 'y', 0x80, 0xC0, 0x03, 0xC0}, "xy"},
        // the last op ends the output, no end codes follow
        {"stream ends at the size", 3, {0x01, 0x01, 'x', 'y', 'z'}, "xyz"},
    };
    std::string lit(300, 0);
    for (int i = 0; i < 300; i++) lit[i] = (char)('a' + i % 26);
    // op 3 sub 0 with c = 42, then op 3 end | end
    cases[3].stream = {0x0F, 0x00, 42};
    cases[3].stream.insert(cases[3].stream.end(), lit.begin(), lit.end());
    cases[3].stream.insert(cases[3].stream.end(), {0xC0, 0x03, 0xC0});
    cases[3].expect = lit;
    for (auto& c : cases) {
        Decoded d = decode(container(c.size, c.stream));
        EXPECT_EQ(1, d.result) << c.what;
        EXPECT_EQ(c.expect, d.out) << c.what;
        EXPECT_TRUE(d.guardIntact) << c.what;
    }
}

// The decoder's own counters, set up as FBXdecode sets them.
void startDecoder(uint8_t* out, uint32_t size, const Bytes& stream)
{
    fbxDecoder = FbxDecoderRec{};
    fbxDecoder.outStart = fbxDecoder.outPos = out;
    fbxDecoder.outEnd = out + size;
    fbxDecoder.streamPos = stream.data();
    fbxDecoder.streamEnd = stream.data() + stream.size();
}

TEST(Fbx, BlocksEndAtTheSecondEndCode)
{
    // Block 1: op 1 "xy", end | sub-code 2, end  -> the block ends here.
    // Block 2: op 0 'z', end | end.
    Bytes s = {0x0D, 0x00, 'x', 'y', 0xC0, 0x3F, 0x80, 0xC0, 0x0C, 'z', 0xC0, 0x03, 0xC0};
    uint8_t out[3];
    startDecoder(out, 3, s);
    uint32_t used = 0;
    EXPECT_EQ(2u, FBXdecodeBlock(fbxDecoder.outPos, fbxDecoder.streamPos, &used));
    EXPECT_EQ(8u, used);
    EXPECT_EQ(1u, FBXdecodeBlock(fbxDecoder.outPos, fbxDecoder.streamPos, &used));
    EXPECT_EQ(5u, used);
    EXPECT_EQ(0, fbxDecoder.bad);
    EXPECT_EQ(0, memcmp(out, "xyz", 3));

    // A producing op between two end codes resets the count: one block.
    Bytes t = {0x0D, 0x00, 'x', 'y', 0xC0, 0x0C, 'z', 0xC0, 0x03, 0xC0};
    startDecoder(out, 3, t);
    EXPECT_EQ(3u, FBXdecodeBlock(fbxDecoder.outPos, fbxDecoder.streamPos, &used));
    EXPECT_EQ(t.size(), used);
}

TEST(Fbx, BackReferenceAcrossBlocks)
{
    // Block 1: op 1 "abcd", end | end. Block 2: op 2 distance 4 length 4, end | end.
    Bytes s = {0x0D, 0x02, 'a', 'b', 'c', 'd', 0xC0, 0x03, 0xC0, 0x0E, 0x00, 0x60, 0xC0, 0x03, 0xC0};
    Decoded d = decode(container(8, s));
    EXPECT_EQ(1, d.result);
    EXPECT_EQ("abcdabcd", d.out);
    EXPECT_EQ(s.size() + 16, fbxDecoder.consumed);
}

TEST(Fbx, DamagedStreamsAreRefusedWithinBounds)
{
    struct Case { const char* what; uint32_t size; Bytes stream; } cases[] = {
        {"reference before the start", 4, {0x02, 0x00, 0x00}},
        {"reference one past what was made", 8, {0x09, 0x02, 'a', 'b', 'c', 'd', 0x00, 0x80}},
        {"literals past the size", 2, {0x01, 0x01, 'a', 'b', 'c'}},
        {"copy past the size", 5, {0x08, 'a', 0x00, 0x06}},
        {"single literal past the size", 1, {0x00, 'a', 'b'}},
        {"literal run cut short", 10, {0x01, 0x08, 'a', 'b'}},
        {"run count missing", 10, {0x01}},
        {"reference operand cut short", 10, {0x08, 'a', 0x00}},
        {"op 3 without its byte", 10, {0x03}},
        {"op 3 long run cut short", 300, {0x03, 0x00}},
        {"op 3 long copy cut short", 300, {0x0C, 'a', 0x40, 0x00}},
        {"stream ends before the size", 10, {0x01, 0x01, 'a', 'b', 'c', 0xC0, 0x03, 0xC0}},
        {"only end codes", 10, {0x03, 0xC0, 0x03, 0xC0, 0x03, 0xC0}},
        {"skip past the end", 10, {0x0C, 'a', 0xFF}},
        {"empty stream", 4, {}},
    };
    for (auto& c : cases) {
        Decoded d = decode(container(c.size, c.stream));
        EXPECT_EQ(0, d.result) << c.what;
        EXPECT_TRUE(d.guardIntact) << c.what;
        EXPECT_LE(fbxDecoder.produced, c.size) << c.what;
    }
    // A larger output buffer does not let the decoder pass the header's size.
    Bytes c = container(2, {0x01, 0x01, 'a', 'b', 'c'});
    uint8_t big[16];
    memset(big, 0xEE, sizeof big);
    EXPECT_EQ(0, FBXdecode(big, sizeof big, c.data(), (uint32_t)c.size()));
    EXPECT_EQ(0xEE, big[2]);
    // An output buffer smaller than the size is refused before writing.
    Bytes ok = container(3, {0x01, 0x01, 'x', 'y', 'z'});
    EXPECT_EQ(0, FBXdecode(big, 2, ok.data(), (uint32_t)ok.size()));
}

Bytes mixedData(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes v;
    v.reserve(n);
    const char* words[] = {"Graph\\bg01.png ", "MsgWin 0, ", "\x83\x5c\x83\x89 ", "CSet(12, 340, 200); ", "\n"};
    while (v.size() < n) {
        switch (rng() % 4) {
        case 0: {  // text
            const char* w = words[rng() % 5];
            v.insert(v.end(), w, w + strlen(w));
            break;
        }
        case 1: {  // a picture-like gradient row
            uint8_t b = (uint8_t)rng();
            for (int i = 0; i < 64; i++) v.push_back((uint8_t)(b + i / 4));
            break;
        }
        case 2:  // noise
            for (int i = 0; i < 16; i++) v.push_back((uint8_t)rng());
            break;
        default:  // a run
            v.insert(v.end(), rng() % 3000, (uint8_t)rng());
        }
    }
    v.resize(n);
    return v;
}

TEST(Fbx, EncoderRoundTrips)
{
    std::mt19937 rng(7);
    std::vector<Bytes> inputs;
    for (size_t n : {1, 2, 3, 4, 5, 35, 36, 257, 258, 2083, 2084, 16641, 16642, 65535, 65536, 65537, 200000})
        inputs.push_back(mixedData(n, (uint32_t)n));
    Bytes noise(40000);
    for (auto& b : noise) b = (uint8_t)rng();
    inputs.push_back(noise);  // literal runs longer than one operation holds
    inputs.push_back(Bytes(100000, 0));
    for (const Bytes& in : inputs) {
        Bytes c = fpktool::fbxEncode(in.data(), in.size(), "png");
        ASSERT_EQ(in.size(), FBXprobe(c.data(), (uint32_t)c.size()));
        Bytes out(in.size());
        ASSERT_EQ(1, FBXdecode(out.data(), (uint32_t)out.size(), c.data(), (uint32_t)c.size())) << in.size();
        EXPECT_EQ(in.size(), fbxDecoder.produced);
        EXPECT_EQ(c.size(), fbxDecoder.consumed);
        EXPECT_TRUE(in == out) << in.size();
    }
    Bytes zeros(100000, 0);
    EXPECT_LT(fpktool::fbxEncode(zeros.data(), zeros.size(), "dat").size(), 1000u);
}

// Damaged copies of real containers: never a write past the size.
TEST(Fbx, MutatedContainersStayInBounds)
{
    Bytes in = mixedData(20000, 99);
    Bytes c = fpktool::fbxEncode(in.data(), in.size(), "gks");
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; round++) {
        Bytes m = c;
        int flips = 1 + rng() % 4;
        for (int k = 0; k < flips; k++) m[16 + rng() % (m.size() - 16)] ^= (uint8_t)(1 + rng() % 255);
        if (round % 3 == 0) m.resize(16 + rng() % (m.size() - 16));
        Decoded d = decode(m);
        ASSERT_TRUE(d.guardIntact) << round;
        ASSERT_LE(fbxDecoder.produced, in.size());
    }
}

} // namespace
