#!/bin/bash
# Builds the sound files' fuzz targets (WAV, Ogg Vorbis) with clang's
# libFuzzer and runs each for a fixed time on the files it writes itself; a
# crash fails.
#   tests/sound/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
secs="${2:-30}"
work="$(mktemp -d /tmp/sorano_soundfuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

for t in wav ogg; do
    bash "$root/tests/lib/fuzzbuild.sh" "$1" "$work/fuzz_$t" "$root/tests/sound/fuzz/fuzz_$t.cpp"
    mkdir -p "$work/$t"
    ASAN_OPTIONS=detect_leaks=0 FUZZ_SEED_DIR="$work/$t" "$work/fuzz_$t"
done
for t in wav ogg; do
    echo "fuzzing $t for ${secs}s"
    ( cd "$work" && ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy "./fuzz_$t" -max_total_time="$secs" -print_final_stats=1 "$t" )
done
