#!/usr/bin/env bash
# vezevod under a real X server and window manager (Xvfb + Openbox), driven by real pointer
# events: the window comes up with its caption and fixed size, a left-button drag on the water
# moves it by the pointer's travel, a right or middle drag does not move it, and no drag leaves
# the window on the pointer once the button is let go.
# Usage: window_smoke.sh path/to/vezevod
# Exits 77 (skipped) where Xvfb, a window manager or xdotool is not installed.
set -euo pipefail
program=${1:?path to vezevod}
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
program=$(realpath -m "$program")
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

. "$(dirname "$0")/../support/xsession.sh"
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

(cd / && QT_QPA_PLATFORM=xcb exec "$program") >"$work/vezevod.log" 2>&1 &
apid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --class vezevod | head -1) || true
[ -n "$wid" ] || { echo "no vezevod window came up" >&2; cat "$work/vezevod.log" >&2; exit 1; }
sleep 1  # let the window manager finish placing it
kill -0 "$apid" 2>/dev/null || { echo "vezevod did not stay up" >&2; cat "$work/vezevod.log" >&2; exit 1; }

failures=0
check() {  # what, actual, expected
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got $2, expected $3"; failures=$((failures + 1)); fi
}

caption=$(xprop -id "$wid" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
check "caption" "$caption" "アジアアロワナ・・・幸福を呼ぶという観賞魚。"
eval "$(xdotool getwindowgeometry --shell "$wid")"
check "client size" "${WIDTH}x$HEIGHT" "791x572"

position() { eval "$(xdotool getwindowgeometry --shell "$wid")"; echo "$X,$Y"; }

# Press a button on the water, drag 60 x 40 pixels, let go, then move on 50 x 50 with no button.
drag() {
  local button=$1
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + 400)) $((Y + 250))
  sleep 0.3
  xdotool mousedown "$button"
  sleep 0.3
  for _ in $(seq 10); do xdotool mousemove_relative -- 6 4; sleep 0.05; done
  sleep 0.3
  xdotool mouseup "$button"
  sleep 0.3
  for _ in $(seq 10); do xdotool mousemove_relative -- 5 5; sleep 0.05; done
  sleep 0.5
}

for button in 3 2; do
  before=$(position)
  drag "$button"
  check "button $button does not move the window" "$(position)" "$before"
done

before=$(position)
drag 1
IFS=, read -r x0 y0 <<<"$before"
check "the left button moves the window with the pointer, and it stays once let go" "$(position)" "$((x0 + 60)),$((y0 + 40))"

kill -0 "$apid" 2>/dev/null || { echo "FAIL: vezevod ended"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
