#!/bin/bash
# Builds the movie decoder's fuzz target with clang's libFuzzer and runs it
# for a fixed time on seeds encoded here; a crash fails.
#   tests/movie/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
secs="${2:-30}"
work="$(mktemp -d /tmp/sorano_moviefuzz_XXXXXX)"
trap 'rm -rf "$work"' EXIT
av="libavformat libavcodec libavutil libswscale libswresample"

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root/tests/movie/fuzz/fuzz_movie.cpp" "$root/plat/movie.cpp" "$root/plat/testbackend.cpp" \
    $(pkg-config --cflags --libs $av) -pthread -o "$work/fuzz_movie"
clang++ -std=c++20 -O1 -I"$root" -I"$root/tests" "$root/tests/movie/fuzz/seed_movie.cpp" \
    "$root/tests/lib/moviedata.cpp" "$root/plat/encode.cpp" $(pkg-config --cflags --libs $av vorbisenc vorbis ogg) \
    -o "$work/seed_movie"

mkdir -p "$work/corpus"
"$work/seed_movie" "$work/corpus"

echo "fuzzing movie for ${secs}s"
( cd "$work" && ./fuzz_movie -max_total_time="$secs" -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 corpus )
