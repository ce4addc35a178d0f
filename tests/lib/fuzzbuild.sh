#!/bin/bash
# Builds a fuzz target over the whole engine and the tests' helpers
# (lib/testlib, lib/sounddata): the engine's objects are kept in
# BUILD_DIR/fuzz-engine and made once for every target that links them.
#   tests/lib/fuzzbuild.sh BUILD_DIR OUTPUT TARGET.cpp...
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
out="$2"
shift 2
pkgs="sdl2 x11 freetype2 fontconfig libpng vorbisfile vorbisenc vorbis ogg libavformat libavcodec libavutil libswscale libswresample"
flags="-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -I$root $(pkg-config --cflags $pkgs)"
objs="$build/fuzz-engine"
make -s -f "$root/tests/lib/fuzzengine.mk" ROOT="$root" OUT="$objs" FLAGS="$flags" -j"${FUZZ_JOBS:-$(nproc)}"
objects="$(find "$objs" -name '*.o')"
# FUZZ_DEFINES: definitions for this target and for the engine's sources
# that include the header FUZZ_DEFINES_HEADER, whose objects are made again
# apart (in a temporary folder) in place of the shared ones.
if [ -n "${FUZZ_DEFINES:-}" ]; then
    alt="$(mktemp -d /tmp/sorano_fuzzobj_XXXXXX)"
    trap 'rm -rf "$alt"' EXIT
    for dep in $(grep -l "/${FUZZ_DEFINES_HEADER}" $(find "$objs" -name '*.d')); do
        rel="${dep#$objs/}"
        rel="${rel%.d}"
        mkdir -p "$alt/$(dirname "$rel")"
        clang++ $flags $FUZZ_DEFINES -fsanitize=fuzzer-no-link -c "$root/$rel.cpp" -o "$alt/$rel.o"
        objects="$(echo "$objects" | grep -vx "$objs/$rel.o") $alt/$rel.o"
    done
    flags="$flags $FUZZ_DEFINES"
fi
clang++ $flags -fsanitize=fuzzer -I"$root/tests" -DTEST_TOOLS_DIR="\"$build/tools\"" "$@" \
    "$root/tests/lib/testlib.cpp" "$root/tests/lib/sounddata.cpp" $objects \
    $(pkg-config --libs $pkgs) -lpthread -o "$out"
