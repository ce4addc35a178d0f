#!/usr/bin/env bash
# CPU share of the game in a window: runs it under a virtual X server for a
# fixed time (after 2 s of start-up) and reads its CPU time from /proc. Two cases: the demo, and a
# game whose screen never changes (one script that only waits). Each case also
# lists its threads' shares (from /proc/PID/task), so an idle waker shows.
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
# User plus system time of process $1 in clock ticks (fields 14 and 15 of its stat).
cpuTicks() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  echo "$stat" | awk '{ sub(/^.*\) /, ""); print $12 + $13 }'
}
# One line per thread of process $1: id, nanoseconds on a core (schedstat,
# finer than the clock ticks), voluntary context switches (its wake-ups), name.
threadStats() {
  local d ns sw name
  for d in /proc/"$1"/task/*; do
    ns=$(cut -d' ' -f1 "$d/schedstat" 2>/dev/null) || continue
    sw=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$d/status" 2>/dev/null) || continue
    name=$(tr ' ' '_' <"$d/comm" 2>/dev/null) || continue
    echo "${d##*/} $ns $sw $name"
  done
}
# Runs the game in folder $2 for T seconds after a warm-up; prints its CPU share of one core.
measure() {
  local name="$1" dir="$2"
  mkdir -p "$W/run-$name"
  ( cd "$dir" && DISPLAY="$DPY" SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$W/run-$name" \
      SORANO_SAVE_DIR="$W/run-$name/save" exec ./sorano ) >"$W/$name.log" 2>&1 &
  local pid=$! t0 t1 c0 c1 x0 x1 rss
  # The start-up (fonts, packs, the first frames) is left out.
  sleep 2
  t0=$(date +%s.%N)
  x0=$(cpuTicks "$XPID")
  c0=$(cpuTicks "$pid") || { echo "$name: the game ended early" >&2; cat "$W/$name.log" >&2; return 1; }
  threadStats "$pid" >"$W/$name.threads0"
  sleep "$T"
  t1=$(date +%s.%N)
  x1=$(cpuTicks "$XPID")
  c1=$(cpuTicks "$pid") || { echo "$name: the game ended early" >&2; cat "$W/$name.log" >&2; return 1; }
  threadStats "$pid" >"$W/$name.threads1"
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v n="$name" -v c0="$c0" -v c1="$c1" -v x0="$x0" -v x1="$x1" -v t0="$t0" -v t1="$t1" -v hz="$tick" -v rss="$rss" 'BEGIN {
    cpu = (c1 - c0) / hz;
    printf "%s: %.2f s CPU in %.2f s = %.1f%% of a core, %d MB resident (the X server: %.1f%%)\n",
      n, cpu, t1 - t0, 100 * cpu / (t1 - t0), rss / 1024, 100 * (x1 - x0) / hz / (t1 - t0) }'
  # Per thread; one that started inside the window counts from 0.
  local dt
  dt=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  awk -v dt="$dt" '
    NR == FNR { ns[$1] = $2; sw[$1] = $3; next }
    { printf "  thread %-8s %-16s %5.2f%% of a core, %6.1f wake-ups/s\n", $1, $4,
        100 * ($2 - ns[$1]) / 1e9 / dt, ($3 - sw[$1]) / dt }' \
    "$W/$name.threads0" "$W/$name.threads1" | sort -n -k2
  awk -v dt="$dt" '
    NR == FNR { ns[$1] = $2; next }
    { all += $2 - ns[$1] }
    END { printf "  all threads      %5.2f%% of a core\n", 100 * all / 1e9 / dt }' \
    "$W/$name.threads0" "$W/$name.threads1"
}
measure demo "$B/game"
measure still "$W/still/game"
