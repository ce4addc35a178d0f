#!/bin/bash
# Runs the cursor files' fuzz target for a fixed time on the cursors it
# writes itself (tests/lib/fuzzrun.sh); a crash or a leak fails.
#   tests/input/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
ASAN_OPTIONS=detect_leaks=1 bash "$root/tests/lib/fuzzrun.sh" "$1" "${2:-30}" "$root/tests/input/fuzz/fuzz_cursor.cpp"
