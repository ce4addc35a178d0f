// Runs the slot-file reader's fuzz target over a written file and
// fixed-seed mutations of it, so every test run covers what a short
// fuzzing session starts from.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include "fuzz/store_targets.h"
#include "fuzz/targets.h"
#include "saves_fixture.h"

namespace {

TEST(SlotFileFuzz, AWrittenFileAndMutationsOfIt)
{
    static uint32_t words[SNAPSHOT_WORDS];
    for (int i = 0; i < SNAPSHOT_WORDS; i++) words[i] = uint32_t(i) * 2654435761u;
    const uint8_t magic[8] = {'Z', 'E', 'V', '1', 'S', '1', '0', '0'};
    std::string good(SLOT_FILE_SIZE, '\0');
    ASSERT_EQ(SAVEbuildSlotFile(reinterpret_cast<uint8_t*>(good.data()), words, SaveTimeRec{2020, 1, 0, 2, 3, 4, 5, 0}, magic), 1);
    {
        std::string f = good;
        static uint32_t back[SNAPSHOT_WORDS];
        ASSERT_EQ(SAVEparseSlotFile(reinterpret_cast<uint8_t*>(f.data()), f.size(), magic, back, nullptr), 1);
    }
    std::mt19937 rng(1217);
    for (int i = 0; i < 300; i++) {
        std::string m = good;
        switch (rng() % 4) {
        case 0: m.resize(rng() % m.size()); break;
        case 1:
            for (int k = 1 + rng() % 4; k > 0; k--) m[rng() % m.size()] = char(rng());
            break;
        case 2: m.insert(m.begin() + rng() % m.size(), char(rng())); break;
        default: m = std::string(1 + rng() % 64, char(rng() | 1)); break;
        }
        FUZZslotFile(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    }
    FUZZslotFile(nullptr, 0);
}

// The targets over the engine: each leaves the engine as a test finds it
// and the save folder setting as it was.
class StoreFuzz : public ::testing::Test {
protected:
    SavedEnv env;
    void SetUp() override { env.set(SAVE_DIR_SETTING, nullptr); }
    void TearDown() override
    {
        ENGreset();
        SAVEresetRing();
    }
};

TEST_F(StoreFuzz, SnapshotSeedsAndChangesOfThem)
{
    FUZZreplay(FUZZsnapshotSeeds(), FUZZsnapshot, 100, 1217);
}

TEST_F(StoreFuzz, GlobalFileSeedsAndChangesOfThem)
{
    FUZZreplay(FUZZglobalSeeds(), FUZZglobalFile, 200, 1217);
}

TEST_F(StoreFuzz, RingFileSeedsAndChangesOfThem)
{
    FUZZreplay(FUZZringSeeds(), FUZZringFile, 4, 1217);
}

}  // namespace
