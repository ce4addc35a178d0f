#!/usr/bin/env bash
# CPU share of the game in a window: runs it under a virtual X server for a
# fixed time and reads its CPU time from /proc. Two cases: the demo, and a
# game whose screen never changes (one script that only waits).
#   bash bench/window_cpu.sh [BUILD_DIR] [SECONDS]
# Needs Xvfb (scripts/install.sh --tests) and a built game (target play).
set -euo pipefail
B="$(cd "${1:-build}" && pwd)"
T="${2:-10}"
command -v Xvfb >/dev/null || { echo "window_cpu.sh: Xvfb not found" >&2; exit 2; }
[ -x "$B/game/sorano" ] || { echo "window_cpu.sh: $B/game/sorano not built" >&2; exit 2; }
W="$(mktemp -d)"
XPID=""
cleanup() {
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT
# A display number no other server holds.
for d in $(seq 90 140); do
  [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] || { DPY=":$d"; break; }
done
Xvfb "$DPY" -screen 0 1024x768x24 -nolisten tcp >"$W/xvfb.log" 2>&1 &
XPID=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DPY#:}" ] && break; sleep 0.1; done

# The still game: one system script that waits forever.
mkdir -p "$W/still/src" "$W/still/game"
printf ':Start\nWait 1\nJump "Start"\n' >"$W/still/src/_system.gks"
"$B/tools/gsc" -o "$W/still/src/_system.gkx" "$W/still/src/_system.gks"
"$B/tools/fpk" create "$W/still/game/ZEV_Sys.fpk" --prefix 'ScrBin\' "$W/still/src/_system.gkx" >/dev/null
cp "$B/game/sorano" "$W/still/game/"

tick=$(getconf CLK_TCK)
# Runs the game in folder $2 for T seconds; prints its CPU share of one core.
measure() {
  local name="$1" dir="$2"
  mkdir -p "$W/run-$name"
  ( cd "$dir" && DISPLAY="$DPY" SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$W/run-$name" \
      SORANO_SAVE_DIR="$W/run-$name/save" exec ./sorano ) >"$W/$name.log" 2>&1 &
  local pid=$! start end
  start=$(date +%s.%N)
  sleep "$T"
  end=$(date +%s.%N)
  # Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks.
  local stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || { echo "$name: the game ended early" >&2; cat "$W/$name.log" >&2; return 1; }
  local rss
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$stat" | awk -v n="$name" -v t0="$start" -v t1="$end" -v hz="$tick" -v rss="$rss" '{
    sub(/^.*\) /, ""); cpu = ($12 + $13) / hz;
    printf "%s: %.2f s CPU in %.2f s = %.1f%% of a core, %d MB resident\n", n, cpu, t1 - t0, 100 * cpu / (t1 - t0), rss / 1024 }'
}
measure demo "$B/game"
measure still "$W/still/game"
