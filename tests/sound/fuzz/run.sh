#!/bin/bash
# Runs the sound files' fuzz targets (WAV, Ogg Vorbis) for a fixed time each
# on the files they write themselves (tests/lib/fuzzrun.sh); a crash fails.
# No allocation of the Ogg target may pass the cap of a sound decoded whole
# (512 MiB): a larger one would follow a stated length, not the data.
#   tests/sound/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
bash "$root/tests/lib/fuzzrun.sh" "$1" "${2:-30}" "$root/tests/sound/fuzz/fuzz_wav.cpp"
bash "$root/tests/lib/fuzzrun.sh" "$1" "${2:-30}" "$root/tests/sound/fuzz/fuzz_ogg.cpp" -malloc_limit_mb=513
