#!/usr/bin/env bash
# CPU use of vezevod idling with all its timers running, on a virtual X screen.
# Usage: bench/aquarium/cpu.sh [path/to/vezevod] [seconds, default 30]
# Prints the program's CPU time over the window as a percentage of one core, and the
# X server's, which does the screen side of the program's repaints.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath -m "${1:-$here/build/Tarnwick/Data/vezevod}")
seconds=${2:-30}
warmup=3
[ -x "$program" ] || { echo "no program at $program (build the vezevod target first)" >&2; exit 1; }

display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
apid=
cleanup() {
  [ -n "$apid" ] && kill "$apid" 2>/dev/null || true
  kill "$xpid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.1; done

(cd / && DISPLAY=:$display QT_QPA_PLATFORM=xcb exec "$program") >/dev/null 2>&1 &
apid=$!
sleep "$warmup"
kill -0 "$apid" 2>/dev/null || { echo "vezevod did not stay up" >&2; exit 1; }

# utime + stime, fields 14 and 15 of /proc/<pid>/stat (the name field has no spaces here).
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
a0=$(ticks "$apid"); x0=$(ticks "$xpid"); t0=$(date +%s.%N)
sleep "$seconds"
a1=$(ticks "$apid"); x1=$(ticks "$xpid"); t1=$(date +%s.%N)

awk -v a="$((a1 - a0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0
  printf "wall %.1f s\n", wall
  printf "vezevod CPU %.2f s = %.2f %% of one core\n", a / hz, 100 * a / hz / wall
  printf "Xvfb    CPU %.2f s = %.2f %% of one core\n", x / hz, 100 * x / hz / wall
}'
