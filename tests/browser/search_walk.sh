#!/usr/bin/env bash
# The search walked as a user under a real X server and window manager (Xvfb + Openbox): the demo
# (scripts/demo) receives its sample mail with a click on 受信, then the search box beside the menus is
# clicked, a term typed and Enter pressed, and a result clicked; a screenshot is taken after each step.
# Usage: search_walk.sh BUILT_PROGRAM_FOLDER OUTPUT_FOLDER [TERM]
# Writes search-1-results.png (the result list) and search-2-opened.png (the mail opened from it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
built=$(cd "${1:?usage: search_walk.sh BUILT_PROGRAM_FOLDER OUTPUT_FOLDER [TERM]}" && pwd)
out=$(mkdir -p "${2:?output folder}" && cd "$2" && pwd)
term=${3:-見積}
for tool in Xvfb openbox xdotool xprop dovecot import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

. "$here/../support/xsession.sh"
log=$(mktemp -d)
xpid= wmpid= dpid=
# The demo script waits for its window before it acts on a signal, so the X server goes first: the
# window then ends with its connection, and the demo stops its servers and removes its folder.
cleanup() {
  [ -n "$dpid" ] && kill "$dpid" 2>/dev/null || true
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  [ -n "$dpid" ] && wait "$dpid" 2>/dev/null || true
  rm -rf "$log"
}
trap cleanup EXIT

start_x_session "$log"

QT_QPA_PLATFORM=xcb "$root/scripts/demo/demo.sh" "$built" >"$log/demo.log" 2>&1 &
dpid=$!
work=
for _ in $(seq 300); do
  work=$(sed -n 's/^demo folder: //p' "$log/demo.log")
  [ -n "$work" ] && break
  sleep 0.1
done
[ -n "$work" ] || { echo "the demo did not prepare its folder" >&2; cat "$log/demo.log" >&2; exit 1; }
data() { "$work/Tarnwick/tarnwick-data" --folder "$work/Tarnwick" "$@"; }
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tarnwick$' | head -1)
sleep 2
eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "window $wid at $X,$Y size ${WIDTH}x$HEIGHT"

# 受信: the third tab.
xdotool mousemove $((X + 247)) $((Y + 11)) click 1
for _ in $(seq 300); do
  [ "$(data list | awk '$1 == "vbmdata1.data" { print $2 }')" = 2 ] && break
  sleep 0.1
done
sleep 6  # the receive run's status wait
import -window "$wid" "$out/search-0-received.png"
# An answer in the sent history, so that the search finds mail there too.
echo "お見積書を拝受しました。社内で検討いたします。" |
  data send --to "山田太郎 <taro@yamada-shoji.example.jp>" --subject "Re: お見積書の送付" >/dev/null

# The search box beside the menus: click, type, Enter.
xdotool mousemove --window "$wid" 625 12 click 1
sleep 0.3
# One character at a time, after a throwaway key: xdotool loses the first character that needs a change of
# the keyboard map.
xdotool type x
xdotool key BackSpace
for ((i = 0; i < ${#term}; i++)); do xdotool type --delay 200 "${term:i:1}"; sleep 0.6; done
xdotool key Return
sleep 2
import -window "$wid" "$out/search-1-results.png"

# A click on the first result opens its box with the mail shown.
xdotool mousemove --window "$wid" 200 181 click 1
sleep 1.5
import -window "$wid" "$out/search-2-opened.png"
data search "$term" >"$out/search-hits.jsonl" || true
