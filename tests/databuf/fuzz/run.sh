#!/bin/bash
# Builds the text-table reader's fuzz target with clang's libFuzzer and runs
# it for a fixed time on a few tables; a crash fails.
#   tests/databuf/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
secs="${2:-30}"
work="$(mktemp -d /tmp/sorano_fdbfuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root/tests/databuf/fuzz/fuzz_fdbtext.cpp" "$root/scene/fdbtext.cpp" -o "$work/fuzz_fdbtext"

mkdir -p "$work/corpus"
printf '1 2 3\n4 *\n' > "$work/corpus/star.txt"
printf '%%d%%d%%d\0001, 2,3 // note\n0x1F 017 -0x10\n4294967296 -99999999999\n' > "$work/corpus/format.txt"
printf '%%d%%8s%%f\0007 "a\\"b" 1.5\r\n8 \x95\x5c 2.5e3, 9\n"open\n' > "$work/corpus/strings.txt"
printf '%%0x10s%%010s%%d%%%%\0\n\n\t*,*,*\n' > "$work/corpus/fields.txt"

echo "fuzzing fdbtext for ${secs}s"
( cd "$work" && ./fuzz_fdbtext -max_total_time="$secs" -print_final_stats=1 corpus )
