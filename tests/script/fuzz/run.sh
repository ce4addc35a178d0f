#!/bin/bash
# Builds the script fuzz targets (image loader, compiler) with clang's
# libFuzzer and runs each for a fixed time on seeds made by the compiler
# tool from the demo's and the tests' scripts; a crash fails.
#   tests/script/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="$(cd "$1" && pwd)"
secs="${2:-30}"
gsc="$build/tools/gsc"
work="$(mktemp -d /tmp/sorano_scrfuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The keyword table names every handler, so the whole engine is linked:
# its objects are the ones every fuzz target over the engine shares.
for t in image compile; do
    bash "$root/tests/lib/fuzzbuild.sh" "$build" "$work/fuzz_$t" "$root/tests/script/fuzz/fuzz_$t.cpp"
done

mkdir -p "$work/image" "$work/compile"
i=0
for s in "$root"/demo/scripts/*.gks; do
    cp "$s" "$work/compile/seed$i.gks"
    "$gsc" -o "$work/image/seed$i.gkx" "$s"
    i=$((i + 1))
done
printf ':Start\n@1 = 2*@3+4\nIf2 @1 == 2\nWait(10)\nElse\nCPos 1, 2, 3\nEndIf\nSwitch @2\nCase 1\nJump "Start"\nEndSwitch\n{1 Hi\\n\\Col(3)there\n}\n' \
    > "$work/compile/blocks.gks"
"$gsc" -o "$work/image/blocks.gkx" "$work/compile/blocks.gks"
# A statement of 255 arguments, the most one holds.
{ printf 'RegSet 1000'; for a in $(seq 254); do printf ', %d' "$a"; done; printf '\nOn 1, "A", "B"\n:A\n:B\n'; } \
    > "$work/compile/wide.gks"
"$gsc" -o "$work/image/wide.gkx" "$work/compile/wide.gks"

for t in image compile; do
    echo "fuzzing $t for ${secs}s"
    ( cd "$work" && ASAN_OPTIONS=detect_leaks=0 "./fuzz_$t" -max_total_time="$secs" -print_final_stats=1 "$t" )
done
