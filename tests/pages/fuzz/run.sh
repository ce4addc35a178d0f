#!/bin/bash
# Runs the page table file's fuzz target for a fixed time on the tables it
# writes itself (tests/lib/fuzzrun.sh); a crash fails.
#   tests/pages/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
bash "$root/tests/lib/fuzzrun.sh" "$1" "${2:-30}" "$root/tests/pages/fuzz/fuzz_pageinfo.cpp"
