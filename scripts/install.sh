#!/usr/bin/env bash
# Installs the Debian packages the engine needs: by default those that build
# and play the game and its tools; with --tests also those of the tests, the
# benchmarks and the fuzzing runs (with the virtual X server of the window
# benchmark, bench/window_cpu.sh, and of the desktop tests, tests/smoke,
# with a small window manager and a tool that types keys and closes windows).
#   bash scripts/install.sh [--tests]
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config git
  libsdl2-dev libx11-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libpng-dev zlib1g-dev libvorbis-dev libogg-dev
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev libpixman-1-dev
  clang libclang-rt-14-dev
  faketime
  xvfb openbox xdotool
)
for a in "$@"; do
  case "$a" in
    --tests) pkgs+=("${test_pkgs[@]}") ;;
    -h|--help)
      echo "usage: bash scripts/install.sh [--tests]"
      echo "  installs the packages that build and play the game; --tests adds"
      echo "  GoogleTest, Google Benchmark, Lua, pixman, clang and libFuzzer's runtime"
      exit 0 ;;
    *) echo "install.sh: unknown argument $a (try --help)" >&2; exit 2 ;;
  esac
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
