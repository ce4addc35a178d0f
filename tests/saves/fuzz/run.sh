#!/bin/bash
# Builds the slot-file reader's fuzz target with clang's libFuzzer and runs
# it for a fixed time on a few files, then the targets over the engine (the
# snapshot's check and restore, the global file, the ring file) on the
# files they write themselves (tests/lib/fuzzrun.sh); a crash fails.
#   tests/saves/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
secs="${2:-30}"
work="$(mktemp -d /tmp/sorano_slotfuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT

src=(game/slotfile.cpp base/scramble.cpp plat/clock.cpp plat/testbackend.cpp)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" $(pkg-config --cflags sdl2) "$root/tests/saves/fuzz/fuzz_slotfile.cpp" "${src[@]/#/$root/}" \
    -o "$work/fuzz_slotfile"

mkdir -p "$work/corpus"
printf '\x01\x01\x01' > "$work/corpus/summed.bin"
printf '\x01\x00\x01ZEV1S100' > "$work/corpus/unsummed.bin"
head -c 228484 /dev/zero > "$work/corpus/zero.bin"
head -c 27 /dev/zero > "$work/corpus/short.bin"

echo "fuzzing the slot file for ${secs}s"
( cd "$work" && ./fuzz_slotfile -max_total_time="$secs" -print_final_stats=1 corpus )

for t in snapshot global; do
    bash "$root/tests/lib/fuzzrun.sh" "$1" "$secs" "$root/tests/saves/fuzz/fuzz_$t.cpp" -rss_limit_mb=4096
done
# The ring's reader over a ring of two entries: its file is 457 KB, not
# the game's 11 MB, so that a run reads hundreds of files a second.
FUZZ_DEFINES=-DSORANO_RING_ENTRIES=2 FUZZ_DEFINES_HEADER=game/ring.h \
    bash "$root/tests/lib/fuzzrun.sh" "$1" "$secs" "$root/tests/saves/fuzz/fuzz_ring.cpp" -rss_limit_mb=4096
