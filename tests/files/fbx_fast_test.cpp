// The fast FBX loop against the plain one (FBXdecodePlain): on random
// streams, on the fuzz seeds and their mutations, and on every truncation of
// a stream, both must give the same result, counters and bytes made, and
// neither may touch a byte past the header's size or read past the stream.
#include "base/fbx.h"
#include "fuzz/targets.h"
#include "lib/files_fixture.h"
#define FPK_NO_MAIN
#include "tools/fpk.cpp"
#include "files/fbx_seeds.h"
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int result;
    FbxDecoderRec counters;  // positions made relative to the buffers
    Bytes made;              // the bytes counted as produced
    bool guardIntact;        // nothing written past the size
};

uint32_t claimOf(const Bytes& c)
{
    return c.size() >= 16 ? (uint32_t)c[12] | c[13] << 8 | c[14] << 16 | (uint32_t)c[15] << 24 : 0;
}

// Decodes into an output of the claimed size (room for at most 4 MB; a
// larger claim gets none, which both loops must refuse alike) followed by
// guard bytes, from a copy of the container of its exact length, so that a
// read past it is a fault the sanitizer build reports.
Outcome run(const Bytes& container, bool fast)
{
    uint32_t d = claimOf(container);
    uint32_t room = d <= (4u << 20) ? d : 0;
    Bytes out(room + 256, 0xEE);
    Bytes in(container);
    const uint8_t* base = in.empty() ? nullptr : in.data();
    uint32_t len = (uint32_t)in.size();
    int r = fast ? FBXdecode(out.data(), room, base, len) : FBXdecodePlain(out.data(), room, base, len);
    Outcome o{r, fbxDecoder, {}, true};
    for (size_t i = room; i < out.size(); i++) o.guardIntact = o.guardIntact && out[i] == 0xEE;
    auto rel = [](const void* p, const void* b) { return p ? (uint8_t*)((const uint8_t*)p - (const uint8_t*)b) : nullptr; };
    o.counters.outStart = rel(o.counters.outStart, out.data());
    o.counters.outEnd = rel(o.counters.outEnd, out.data());
    o.counters.outPos = rel(o.counters.outPos, out.data());
    o.counters.streamEnd = rel(o.counters.streamEnd, base);
    o.counters.streamPos = rel(o.counters.streamPos, base);
    if (fbxDecoder.produced <= room) o.made.assign(out.begin(), out.begin() + fbxDecoder.produced);
    return o;
}

// Both loops on one container; a message naming what differs, or "".
std::string differ(const Bytes& c)
{
    Outcome p = run(c, false), f = run(c, true);
    std::string why;
    auto check = [&](bool same, const char* what) {
        if (!same) why += std::string(why.empty() ? "" : ", ") + what;
    };
    check(p.result == f.result, "result");
    check(p.counters.produced == f.counters.produced, "produced");
    check(p.counters.consumed == f.counters.consumed, "consumed");
    check(p.counters.decodedSize == f.counters.decodedSize, "decodedSize");
    check(p.counters.bad == f.counters.bad, "bad");
    check(p.counters.outStart == f.counters.outStart && p.counters.outEnd == f.counters.outEnd &&
              p.counters.outPos == f.counters.outPos, "output positions");
    check(p.counters.streamEnd == f.counters.streamEnd && p.counters.streamPos == f.counters.streamPos,
          "stream positions");
    check(p.made == f.made, "bytes made");
    check(p.guardIntact, "plain loop wrote past the size");
    check(f.guardIntact, "fast loop wrote past the size");
    return why;
}

Bytes container(uint32_t decoded, const Bytes& stream)
{
    Bytes c = {'F', 'B', 'X', 0x01, 'd', 'a', 't', 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; i++) c.push_back((uint8_t)(decoded >> (8 * i)));
    c.insert(c.end(), stream.begin(), stream.end());
    return c;
}

// A random stream of every kind of operation, mostly well formed: literals
// single, short and long; copies short and long from near and far, now and
// then from before the start; end codes with skips; the do-nothing code;
// and now and then a random byte. Returns the bytes a well-formed reading
// makes, to claim it or a size near it.
uint32_t randomStream(std::mt19937& rng, size_t ops, Bytes& s)
{
    uint32_t made = 0;
    size_t ctlAt = 0;
    int used = 4;
    auto op = [&](uint32_t code) {
        if (used == 4) {
            ctlAt = s.size();
            s.push_back(0);
            used = 0;
        }
        s[ctlAt] |= (uint8_t)(code << (2 * used++));
    };
    auto dist = [&]() -> uint32_t {
        uint32_t r = rng() % 16;
        uint32_t d = r < 6 ? 1 + rng() % 16 : r < 9 ? 16 + rng() % 48 : 1 + rng() % 2048;
        if (rng() % 64 == 0) return d;  // may reach before the start
        return made == 0 ? 0 : 1 + (d - 1) % std::min<uint32_t>(made, 2048);
    };
    for (size_t i = 0; i < ops; i++) {
        uint32_t kind = rng() % 100;
        if (kind < 25) {
            op(0);
            s.push_back((uint8_t)rng());
            made += 1;
        } else if (kind < 50) {
            uint32_t n = rng() % 4 ? 2 + rng() % 40 : 2 + rng() % 256;
            op(1);
            s.push_back((uint8_t)(n - 2));
            for (uint32_t k = 0; k < n; k++) s.push_back((uint8_t)rng());
            made += n;
        } else if (kind < 80) {
            uint32_t d = dist();
            if (d == 0) continue;
            uint32_t n = 4 + rng() % 32;
            op(2);
            uint32_t v = (d - 1) << 5 | (n - 4);
            s.push_back((uint8_t)(v >> 8));
            s.push_back((uint8_t)v);
            made += n;
        } else if (kind < 87) {
            uint32_t d = dist();
            if (d == 0) continue;
            uint32_t x = rng() % 3 ? rng() % 300 : rng() % 2048;
            op(3);
            s.push_back((uint8_t)(0x40 | (x >> 5)));
            uint32_t v = (d - 1) << 5 | (x & 31);
            s.push_back((uint8_t)(v >> 8));
            s.push_back((uint8_t)v);
            made += x + 36;
        } else if (kind < 90) {
            uint32_t n = 258 + rng() % 1200;
            op(3);
            s.push_back((uint8_t)((n - 258) >> 8));
            s.push_back((uint8_t)(n - 258));
            for (uint32_t k = 0; k < n; k++) s.push_back((uint8_t)(k % 7 ? rng() : 0));
            made += n;
        } else if (kind < 95) {
            uint32_t skip = rng() % 4 ? 0 : rng() % 64;
            op(3);
            s.push_back((uint8_t)(0xC0 | skip));
            for (uint32_t k = 0; k < skip; k++) s.push_back((uint8_t)rng());
            used = 4;  // an end code drops the rest of its control byte
        } else if (kind < 98) {
            op(3);
            s.push_back((uint8_t)(0x80 | (rng() % 64)));  // does nothing
        } else {
            s.push_back((uint8_t)rng());  // a stray byte where the next op was
        }
    }
    for (int k = 0; k < 2; k++) {
        op(3);
        s.push_back(0xC0);
        used = 4;
    }
    return made;
}

TEST(FbxFast, MatchesThePlainLoopOnRandomStreams)
{
    std::mt19937 rng(2501);
    for (int round = 0; round < 600; round++) {
        Bytes s;
        uint32_t made = randomStream(rng, 1 + rng() % (round % 10 == 0 ? 3000 : 300), s);
        uint32_t near = (uint32_t)(1 + rng() % 40);
        uint32_t claims[] = {made, made + near, made > near ? made - near : 0, (uint32_t)(rng() % (made + 1))};
        for (uint32_t claim : claims) {
            Bytes c = container(claim, s);
            ASSERT_EQ("", differ(c)) << "round " << round << ", claim " << claim << " of " << made;
        }
    }
    // Bytes of no structure at all, with small claims the checks let through.
    for (int round = 0; round < 400; round++) {
        Bytes s(rng() % 3000);
        for (auto& b : s) b = (uint8_t)rng();
        Bytes c = container(rng() % 20000, s);
        ASSERT_EQ("", differ(c)) << "noise round " << round;
    }
}

// Data like the engine's: text, picture rows, noise and runs.
Bytes mixedData(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes v;
    const char* words[] = {"LoadPic 3, \"bg01\"\n", "the ", "rain ", "@12 = @12 + 1\n", "\x83\x5c\x83\x89 ", ". "};
    while (v.size() < n) {
        switch (rng() % 5) {
        case 0:
        case 1: {
            const char* w = words[rng() % 6];
            v.insert(v.end(), w, w + strlen(w));
            break;
        }
        case 2: {  // 24-bit pixels of a gradient with a little grain
            uint8_t b = (uint8_t)rng();
            for (int i = 0; i < 90; i++) v.push_back((uint8_t)(b + i / 9 + (rng() % 8 == 0)));
            break;
        }
        case 3:
            for (int i = 0; i < 12; i++) v.push_back((uint8_t)rng());
            break;
        default:
            v.insert(v.end(), rng() % 600, (uint8_t)rng());
        }
    }
    v.resize(n);
    return v;
}

// The seeds the fuzz run and the replay test start from, made the same
// ways, with fixed-seed damage of the kinds the fuzzer tries.
TEST(FbxFast, MatchesThePlainLoopOnTheFuzzSeedsAndTheirMutations)
{
    std::mt19937 rng(77);
    std::vector<Bytes> seeds = FBXfuzzSeeds(rng);
    for (size_t n : {6000, 3000, 1}) {
        Bytes in = mixedData(n, (uint32_t)n);
        seeds.push_back(fpktool::fbxEncode(in.data(), in.size(), "txt"));
    }
    for (const Bytes& seed : seeds) {
        ASSERT_EQ("", differ(seed));
        for (int i = 0; i < 400; i++) {
            Bytes m = seed;
            switch (rng() % 4) {
            case 0:
                for (int k = 1 + rng() % 4; k > 0; k--) m[rng() % m.size()] ^= (uint8_t)(1 + rng() % 255);
                break;
            case 1:
                m.resize(rng() % m.size());
                break;
            case 2:
                if (m.size() > 16) m[16 + rng() % (m.size() - 16)] = (uint8_t)rng();
                break;
            default:
                for (int k = rng() % 40; k > 0; k--) m.push_back((uint8_t)rng());
            }
            ASSERT_EQ("", differ(m)) << "seed of " << seed.size() << " bytes, mutation " << i;
            FUZZfbx(m.data(), m.size());
        }
    }
}

// Each truncation stops the stream at another place: inside an operand, a
// literal run or a control byte, near the margins of the fast loop or far
// from them.
TEST(FbxFast, MatchesThePlainLoopOnEveryTruncation)
{
    struct Case { const char* what; Bytes data; } cases[] = {
        {"mixed data", mixedData(9000, 5)},
        {"a run, then text", mixedData(2500, 11)},
        {"zeros", Bytes(5000, 0)},
    };
    std::mt19937 rng(9);
    Bytes s;
    uint32_t made = randomStream(rng, 400, s);
    for (auto& c : cases) {
        Bytes whole = fpktool::fbxEncode(c.data.data(), c.data.size(), "dat");
        ASSERT_EQ(1, FBXdecode(Bytes(c.data.size()).data(), (uint32_t)c.data.size(), whole.data(), (uint32_t)whole.size()));
        for (size_t n = 0; n <= whole.size(); n++) {
            Bytes cut(whole.begin(), whole.begin() + n);
            ASSERT_EQ("", differ(cut)) << c.what << " cut to " << n << " of " << whole.size();
        }
    }
    Bytes whole = container(made, s);
    for (size_t n = 0; n <= whole.size(); n++) {
        Bytes cut(whole.begin(), whole.begin() + n);
        ASSERT_EQ("", differ(cut)) << "random stream cut to " << n << " of " << whole.size();
    }
}

// Decoded data is right, and so are the bytes at and past the size, which
// no loop may write, on data of each kind the engine packs.
TEST(FbxFast, RoundTripsAndKeepsToTheSize)
{
    std::vector<Bytes> inputs;
    for (size_t n : {1, 17, 63, 64, 65, 319, 320, 321, 4096, 70000, 300000}) inputs.push_back(mixedData(n, (uint32_t)n + 1));
    std::mt19937 rng(3);
    Bytes periodic;  // copies from every near distance, short and long
    for (uint32_t period = 1; period <= 40; period++) {
        uint8_t unit[40];
        for (auto& b : unit) b = (uint8_t)rng();
        for (uint32_t i = 0; i < 40 + period * 20; i++) periodic.push_back(unit[i % period]);
    }
    inputs.push_back(periodic);
    for (const Bytes& in : inputs) {
        Bytes c = fpktool::fbxEncode(in.data(), in.size(), "dat");
        Bytes out(in.size() + 64, 0xEE);
        ASSERT_EQ(1, FBXdecode(out.data(), (uint32_t)in.size(), c.data(), (uint32_t)c.size())) << in.size();
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << in.size();
        EXPECT_TRUE(std::all_of(out.begin() + in.size(), out.end(), [](uint8_t b) { return b == 0xEE; })) << in.size();
    }
}

} // namespace
