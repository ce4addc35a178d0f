#!/usr/bin/env bash
# Runs every benchmark of BUILD/bench/benchmarks twice with a minimal time,
# the runs interleaved in a random order, so that a fixture that leaks into
# the next benchmark shows. Fails when the program fails or any benchmark
# reports an error, naming those that did.
# Usage: bench/check.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: bench/check.sh BUILD_DIR}"
program="$build/bench/benchmarks"
out="$build/bench/check.json"
if [ ! -x "$program" ]; then
    echo "bench/check.sh: $program was not built" >&2
    exit 1
fi
rm -f "$out"
if ! "$program" --benchmark_min_time=0.01 --benchmark_enable_random_interleaving=true \
        --benchmark_repetitions=2 --benchmark_format=json --benchmark_out="$out" >/dev/null; then
    echo "bench/check.sh: $program failed" >&2
    exit 1
fi
if [ ! -s "$out" ]; then
    echo "bench/check.sh: $program wrote no results" >&2
    exit 1
fi
# Each result lists its name before its error fields.
failed=$(awk '/"name":/ { name = $0 } /"error_occurred": true/ { print name }' "$out" |
    sed 's/.*"name": "\(.*\)",*/\1/' | sort -u)
if [ -n "$failed" ]; then
    echo "bench/check.sh: benchmarks that reported an error:" >&2
    echo "$failed" >&2
    exit 1
fi
echo "bench/check.sh: every benchmark passed"
