#!/bin/bash
# Runs the schedule file's fuzz target for a fixed time on the schedules it
# writes itself (tests/lib/fuzzrun.sh); a crash or a leak fails.
#   tests/calendar/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
ASAN_OPTIONS=detect_leaks=1 bash "$root/tests/lib/fuzzrun.sh" "$1" "${2:-30}" "$root/tests/calendar/fuzz/fuzz_plan.cpp"
