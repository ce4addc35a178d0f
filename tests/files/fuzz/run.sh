#!/bin/bash
# Builds the data-reader fuzz targets with clang's libFuzzer and runs each
# for a fixed time on a seed corpus made by the pack tool; a crash fails.
#   tests/files/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="$(cd "$1" && pwd)"
secs="${2:-30}"
fpk="$build/tools/fpk"
work="$(mktemp -d /tmp/sorano_fuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

src=(base/file.cpp base/pack.cpp base/fbx.cpp base/scramble.cpp base/resolve.cpp plat/codepage.cpp plat/debug.cpp plat/fs.cpp plat/clock.cpp plat/testbackend.cpp)
for t in pack fbx scramble; do
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$root" $(pkg-config --cflags sdl2) "$root/tests/files/fuzz/fuzz_$t.cpp" \
        "${src[@]/#/$root/}" "$root/tests/files/fuzz/shell_stub.cpp" -o "$work/fuzz_$t"
done

mkdir -p "$work/in" "$work/pack" "$work/fbx" "$work/scramble"
head -c 6000 "$root/base/file.cpp" > "$work/in/a.txt"
head -c 3000 "$root/base/pack.cpp" > "$work/in/b.png"
printf 'x' > "$work/in/c.dat"
( cd "$work" && "$fpk" create pack/inner.fpk --prefix 'In\' in/c.dat \
    && "$fpk" create pack/plain.fpk --prefix 'Graph\' in \
    && "$fpk" create pack/mixed.fpk --fbx '*.png' --scramble '*' in pack/inner.fpk \
    && "$fpk" fbx in/a.txt fbx/a.fbx && "$fpk" fbx in/b.png fbx/b.fbx && "$fpk" fbx in/c.dat fbx/c.fbx )
cp "$work/pack/mixed.fpk" "$work/scramble/"

for t in pack fbx scramble; do
    echo "fuzzing $t for ${secs}s"
    ( cd "$work" && "./fuzz_$t" -max_total_time="$secs" -print_final_stats=1 "$t" )
done
