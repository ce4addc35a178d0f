// Runs the text-table reader's fuzz target over its seed tables and
// fixed-seed mutations of them, so every test run covers what a short
// fuzzing session starts from.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include "fuzz/targets.h"

namespace {

// Returns a changed copy by one of four methods: overwrite up to 4 bytes with characters the
// reader treats specially, cut the end off, insert up to 19 random bytes, or append a run of one
// character. The checks for an empty string matter because a remainder by size 0 is undefined.
std::string mutate(const std::string& in, std::mt19937& rng)
{
    std::string m = in;
    const char specials[] = {'\0', '\n', '\r', '"', '\\', '*', ',', '/', '%', '\x81', '\x5C', '\xFC', '0', 'x', '-', ' '};
    switch (rng() % 4) {
    case 0:
        for (int k = 1 + rng() % 4; k > 0 && !m.empty(); k--) m[rng() % m.size()] = specials[rng() % sizeof specials];
        break;
    case 1: m.resize(m.empty() ? 0 : rng() % m.size()); break;
    case 2:
        for (int k = rng() % 20; k > 0; k--) m.insert(m.begin() + (m.empty() ? 0 : rng() % m.size()), char(rng()));
        break;
    default: m += std::string(1 + rng() % 30, "9\"\\\x81*"[rng() % 5]);
    }
    return m;
}

TEST(FdbTextFuzz, SeedsAndMutations)
{
    // Seeds with a zero byte carry a format before it and need an explicit length. The literal is
    // split after \0 so that a following digit does not join the octal escape. Seeds without one
    // are read as text under the target's built-in formats.
    const std::vector<std::string> seeds = {
        "1 2 3\n4 *\n",
        std::string("%d%d%d\0" "1, 2,3 // note\n0x1F 017 -0x10\n4294967296 -99999999999\n", 62),
        std::string("%d%8s%f\0" "7 \"a\\\"b\" 1.5\r\n8 \x95\x5C 2.5e3, 9\n\"open\n", 40),
        std::string("%0x10s%010s%d%%\0\n\n\t*,*,*\n", 25),
        std::string("\x81%d%99999999999999999999s%d\0" "1 2 3 4 5 6 7 8 9 10", 48),
        std::string(70000, '1'),
    };
    // The fixed seed makes a failing input come up again on the next run.
    std::mt19937 rng(1605);
    for (const std::string& s : seeds) {
        FUZZfdbText(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        for (int i = 0; i < 400; i++) {
            const std::string m = mutate(s, rng);
            FUZZfdbText(reinterpret_cast<const uint8_t*>(m.data()), m.size());
        }
    }
    // Many short rows pass the target's 64 KB cap and are refused whole.
    std::string lots;
    for (int i = 0; i < 20000; i++) lots += "1\n";
    FdbFormat* f = new FdbFormat;
    FDBlookupFormat(f);
    uint32_t* rows = nullptr;
    uint64_t count = 0;
    // Even one word a row would need 80000 bytes, above the cap of 65536.
    EXPECT_EQ(FDBparseRows(lots.data(), lots.size(), f, 1 << 16, &rows, &count), 0);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(FDBparseRows(lots.data(), lots.size(), f, 20000 * 32, &rows, &count), 1);
    EXPECT_EQ(count, 20000u);
    std::free(rows);
    delete f;
}
}  // namespace
