// Runs the page table file's fuzz target over its seeds and fixed-seed
// changes of them, so every test run covers what a fuzz run starts from.
#include <gtest/gtest.h>
#include "engine/reset.h"
#include "fuzz/targets.h"

namespace {

TEST(PageInfoFuzz, SeedsAndChangesOfThem)
{
    FUZZreplay(FUZZpageSeeds(), FUZZpageInfo, 100, 1217);
    ENGreset();
}

}  // namespace
