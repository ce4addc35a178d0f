#!/bin/bash
# Builds the picture-decoder fuzz target with clang's libFuzzer and runs it
# for a fixed time on the demo's pictures and a small BMP; a crash fails.
#   tests/picture/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="$(cd "$1" && pwd)"
secs="${2:-30}"
work="$(mktemp -d /tmp/sorano_picfuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root/tests/picture/fuzz/fuzz_picture.cpp" "$root/base/picdecode.cpp" \
    $(pkg-config --cflags --libs libpng) -o "$work/fuzz_picture"

mkdir -p "$work/corpus"
"$build/tools/demopic" "$work/corpus"
# A 2x2 24-bit BMP: file header, information header, two padded rows.
printf 'BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x10\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\x00\x00\xff\xff\xff\xff\x00\x00' > "$work/corpus/small.bmp"

echo "fuzzing picture for ${secs}s"
( cd "$work" && ./fuzz_picture -max_total_time="$secs" -print_final_stats=1 corpus )
