#!/bin/bash
# Builds the cursor files' fuzz target with clang's libFuzzer and runs it
# for a fixed time on the cursors it writes itself; a crash fails.
#   tests/input/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
secs="${2:-30}"
work="$(mktemp -d /tmp/sorano_curfuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

bash "$root/tests/lib/fuzzbuild.sh" "$1" "$work/fuzz_cursor" "$root/tests/input/fuzz/fuzz_cursor.cpp"
mkdir -p "$work/corpus"
FUZZ_SEED_DIR="$work/corpus" "$work/fuzz_cursor"

echo "fuzzing the cursor files for ${secs}s"
( cd "$work" && ./fuzz_cursor -max_total_time="$secs" -print_final_stats=1 corpus )
