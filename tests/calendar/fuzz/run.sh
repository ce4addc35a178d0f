#!/bin/bash
# Builds the schedule file's fuzz target with clang's libFuzzer and runs it
# for a fixed time on the schedules it writes itself; a crash fails.
#   tests/calendar/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
secs="${2:-30}"
work="$(mktemp -d /tmp/sorano_planfuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

bash "$root/tests/lib/fuzzbuild.sh" "$1" "$work/fuzz_plan" "$root/tests/calendar/fuzz/fuzz_plan.cpp"
mkdir -p "$work/corpus"
FUZZ_SEED_DIR="$work/corpus" "$work/fuzz_plan"

echo "fuzzing the schedule text for ${secs}s"
( cd "$work" && ./fuzz_plan -max_total_time="$secs" -print_final_stats=1 corpus )
