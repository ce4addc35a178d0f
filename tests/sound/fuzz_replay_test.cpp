// Runs the sound files' fuzz targets over their seeds and fixed-seed
// changes of them, so every test run covers what a fuzz run starts from.
#include "sound_fixture.h"
#include "fuzz/targets.h"

namespace {

using SoundFuzz = SoundFilesTest;

TEST_F(SoundFuzz, WavSeedsAndChangesOfThem)
{
    FUZZreplay(FUZZwavSeeds(), FUZZwavFile, 300, 1217);
}

TEST_F(SoundFuzz, OggSeedsAndChangesOfThem)
{
    FUZZreplay(FUZZoggSeeds(), FUZZoggFile, 100, 1217);
}

}  // namespace
