#!/bin/bash
# Runs the sound files' fuzz targets (WAV, Ogg Vorbis) for a fixed time each
# on the files they write themselves (tests/lib/fuzzrun.sh); a crash fails.
#   tests/sound/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
for t in wav ogg; do
    bash "$root/tests/lib/fuzzrun.sh" "$1" "${2:-30}" "$root/tests/sound/fuzz/fuzz_$t.cpp"
done
