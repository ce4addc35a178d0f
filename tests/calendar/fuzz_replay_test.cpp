// Runs the schedule file's fuzz target over its seeds and fixed-seed
// changes of them, so every test run covers what a fuzz run starts from.
#include <gtest/gtest.h>
#include "fuzz/targets.h"
#include "lib/fuzzhelp.h"

namespace {

TEST(PlanFuzz, SeedsAndChangesOfThem)
{
    FUZZreplay(FUZZplanSeeds(), FUZZplanText, 400, 1217);
}

}  // namespace
