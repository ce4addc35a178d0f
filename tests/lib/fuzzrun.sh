#!/bin/bash
# Builds one fuzz target over the engine (fuzzbuild.sh), has it write its
# seeds, and runs it for a fixed time on them; a crash fails. Leaks are
# looked for only when ASAN_OPTIONS asks.
#   tests/lib/fuzzrun.sh BUILD_DIR SECONDS TARGET.cpp [LIBFUZZER_OPTION...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
secs="$2"
src="$3"
shift 3
name="$(basename "$src" .cpp)"
work="$(mktemp -d "/tmp/sorano_${name}_XXXXXX")"
trap 'rm -rf "$work"' EXIT

bash "$root/tests/lib/fuzzbuild.sh" "$build" "$work/$name" "$src"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$work/corpus"
ASAN_OPTIONS=detect_leaks=0 FUZZ_SEED_DIR="$work/corpus" "$work/$name"

echo "fuzzing $name for ${secs}s"
( cd "$work" && "./$name" -max_total_time="$secs" -print_final_stats=1 "$@" corpus )
