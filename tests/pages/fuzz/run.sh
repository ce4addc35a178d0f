#!/bin/bash
# Builds the page table file's fuzz target with clang's libFuzzer and runs
# it for a fixed time on the tables it writes itself; a crash fails.
#   tests/pages/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
secs="${2:-30}"
work="$(mktemp -d /tmp/sorano_pagefuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

bash "$root/tests/lib/fuzzbuild.sh" "$1" "$work/fuzz_pageinfo" "$root/tests/pages/fuzz/fuzz_pageinfo.cpp"
mkdir -p "$work/corpus"
ASAN_OPTIONS=detect_leaks=0 FUZZ_SEED_DIR="$work/corpus" "$work/fuzz_pageinfo"

echo "fuzzing the page table for ${secs}s"
( cd "$work" && ASAN_OPTIONS=detect_leaks=0 ./fuzz_pageinfo -max_total_time="$secs" -print_final_stats=1 corpus )
