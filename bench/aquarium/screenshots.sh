#!/usr/bin/env bash
# Screenshots of vezevod for the README, taken from the real program on a virtual X screen with
# a window manager (Xvfb, Openbox, ImageMagick's import; the Japanese fonts of install-deps.sh).
# Usage: bench/aquarium/screenshots.sh [path/to/vezevod] [output folder, default docs/screenshots] [fish]
# Writes vezevod-fish.png (the fish, with as many of the blinking dots lit as a few seconds give)
# and, unless "fish" is given, vezevod-grumble.png (a grumble long enough for two lines; the fish
# grumbles every 30 seconds at random, so this can take a few minutes).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath -m "${1:-$here/build/Tarnwick/Data/vezevod}")
out=$(realpath "${2:-$here/docs/screenshots}")
only=${3:-}
[ -x "$program" ] || { echo "no program at $program (build the vezevod target first)" >&2; exit 1; }
for tool in Xvfb openbox xprop xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

. "$here/tests/support/xsession.sh"
work=$(mktemp -d)
xpid= wmpid= apid=
cleanup() {
  [ -n "$apid" ] && kill "$apid" 2>/dev/null || true
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_x_session "$work"

(cd / && LANG=C.UTF-8 QT_QPA_PLATFORM=xcb exec "$program") >/dev/null 2>&1 &
apid=$!
started=$(date +%s.%N)
wid=$(timeout 20 xdotool search --sync --onlyvisible --class vezevod | head -1)
xdotool mousemove 1270 790  # keep the pointer off the window

shot() { import -window "$wid" "$1"; }
# Pixels of one exact colour in an area (geometry WxH+X+Y) of a picture.
count() {
  convert "$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" -format '%[fx:round(mean*w*h)]' info:
}
# Bright pixels, as of text, in an area.
bright() { convert "$1" -crop "$2" +repage -colorspace gray -threshold 80% -format '%[fx:round(mean*w*h)]' info:; }
since() { awk -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { print n - s }'; }

# The fish: over a few seconds, the frame with the most red and yellow dots lit.
sleep 4
best=-1
for i in $(seq 60); do
  shot "$work/fish-$i.png"
  red=$(count "$work/fish-$i.png" 791x120+0+452 "rgb(255,0,0)")
  yellow=$(count "$work/fish-$i.png" 791x120+0+452 "rgb(255,255,0)")
  if [ $((red + yellow)) -gt "$best" ]; then best=$((red + yellow)); lit="$red red, $yellow yellow"; cp "$work/fish-$i.png" "$work/fish.png"; fi
  sleep 0.07
done
cp "$work/fish.png" "$out/vezevod-fish.png"
echo "vezevod-fish.png: $lit pixels lit"
[ "$only" = fish ] && exit 0

# A grumble: 1.5 s after each 30-second tick, until one fills two lines.
for tick in $(seq 1 16); do
  wait_for=$(awk -v t="$tick" -v s="$(since)" 'BEGIN { w = 30 * t + 1.5 - s; print (w > 0 ? w : 0) }')
  sleep "$wait_for"
  shot "$work/grumble.png"
  # The grumble's first line is printed 400 pixels below the menu bar, about 20 pixels below that.
  first=$(bright "$work/grumble.png" 720x18+60+420)
  second=$(bright "$work/grumble.png" 720x18+60+446)
  echo "grumble $tick: $first bright pixels on the first line, $second on the second"
  if [ "$second" -gt 150 ]; then
    cp "$work/grumble.png" "$out/vezevod-grumble.png"
    echo "vezevod-grumble.png written"
    exit 0
  fi
done
echo "no two-line grumble came up" >&2
exit 1
