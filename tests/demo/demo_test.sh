#!/usr/bin/env bash
# The demo end to end under a real X server and window manager (Xvfb + Openbox): scripts/demo/demo.sh
# starts the servers and the window; a real click on the tab 受信 receives the sample mail into its
# boxes (the spam mail removed); closing the window stops the servers and removes the demo folder.
# Usage: demo_test.sh BUILT_PROGRAM_FOLDER [SCREENSHOT.png]
# Exits 77 (skipped) where Xvfb, a window manager, xdotool or Dovecot is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
built=$(cd "${1:?usage: demo_test.sh BUILT_PROGRAM_FOLDER [SCREENSHOT.png]}" && pwd)
screenshot=${2:-}
for tool in Xvfb openbox xdotool xprop dovecot; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
# The screenshot only, when one is asked for: ImageMagick's import.
if [ -n "$screenshot" ] && ! command -v import >/dev/null; then
  echo "no screenshot: import (ImageMagick) is not installed" >&2
  exit 2
fi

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

failures=0
check() {  # what, actual, expected
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', expected '$3'"; failures=$((failures + 1)); fi
}

QT_QPA_PLATFORM=xcb "$root/scripts/demo/demo.sh" "$built" >"$log/demo.log" 2>&1 &
dpid=$!
work=
for _ in $(seq 300); do
  work=$(sed -n 's/^demo folder: //p' "$log/demo.log")
  [ -n "$work" ] && break
  kill -0 "$dpid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$work" ] || { echo "the demo did not prepare its folder" >&2; cat "$log/demo.log" >&2; exit 1; }
program="$work/Tarnwick"
data() { "$program/tarnwick-data" --folder "$program" "$@"; }
pids=$(cat "$work/servers/dovecot.pid" "$work/servers/smtp_sink.pid" 2>/dev/null)
. "$work/servers/env"
check "six sample mails wait on the server" "$(ls "$TARNWICK_TEST_MAILDIR/new" | wc -l)" 6

wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tarnwick$' | head -1) || true
[ -n "$wid" ] || { echo "no Tarnwick window came up" >&2; cat "$log/demo.log" >&2; exit 1; }
sleep 2  # let the window manager place it and the window draw itself
eval "$(xdotool getwindowgeometry --shell "$wid")"

# The tab 受信 is the third of the strip along the window's top edge.
xdotool mousemove $((X + 247)) $((Y + 11)) click 1
count() { data list | awk -v f="$1" '$1 == f { print $2 }'; }
for _ in $(seq 300); do
  [ "$(count vbmdata10.data)" = 2 ] && [ "$(count vbmdata1.data)" = 2 ] && break
  sleep 0.1
done
check "mailbox 1 (山田商事) holds his two mails" "$(count vbmdata1.data)" 2
check "mailbox 2 (佐藤デザイン) holds hers" "$(count vbmdata2.data)" 1
check "mailbox 10 holds the newsletter and the friend's mail" "$(count vbmdata10.data)" 2
check "the spam mail is in the quarantine" "$(data quarantine list | wc -l)" 1
check "its subject" "$(data quarantine list | cut -f5)" "【未承諾広告】今だけ全品90％オフ！"
check "the attachment was saved" "$(ls "$program/添付フォルダ")" "御見積書.txt"
sleep 0.5
check "the server is empty" "$(ls "$TARNWICK_TEST_MAILDIR/new" "$TARNWICK_TEST_MAILDIR/cur" | grep -c '^[0-9]')" 0
[ -n "$screenshot" ] && import -window "$wid" "$screenshot"

# Sending goes through the demo's SMTP sink back into the same POP3 mailbox: the send step the compose
# screen uses, with the settings the window reads, then a second click on 受信 brings the mail in.
echo "デモから送ったメールです。" | data send --to demo@tarnwick.example.jp --subject "デモの送信テスト" >/dev/null
check "the sent history holds the mail" "$(count vbmdata30.data)" 1
for _ in $(seq 100); do [ -n "$(ls "$TARNWICK_TEST_MAILDIR/new")" ] && break; sleep 0.1; done
sleep 6  # the first run's status wait is over
xdotool mousemove $((X + 247)) $((Y + 11)) click 1
for _ in $(seq 300); do [ "$(count vbmdata10.data)" = 3 ] && break; sleep 0.1; done
check "the sent mail came back into mailbox 10" "$(count vbmdata10.data)" 3
check "with its subject" "$(data dump vbmdata10.data | tail -1 | grep -c 'デモの送信テスト')" 1

# Closing the window ends the demo: the servers stop and the folder goes.
xdotool windowactivate --sync "$wid" key --clearmodifiers alt+F4
for _ in $(seq 150); do kill -0 "$dpid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$dpid" 2>/dev/null; then check "the demo ended with its window" running ended; else dpid=; fi
alive=0
# A stopped server whose parent is gone may linger as a zombie until someone reaps it: that counts as gone.
for p in $pids; do
  state=$(ps -o stat= -p "$p" 2>/dev/null) && [[ $state != Z* ]] && alive=$((alive + 1))
done
check "the demo servers are gone" "$alive" 0
check "the demo folder is gone" "$([ -e "$work" ] && echo there || echo gone)" gone
if (exec 3<>"/dev/tcp/127.0.0.1/$TARNWICK_TEST_POP3_PORT") 2>/dev/null; then
  check "the POP3 port is closed" open closed
fi

[ "$failures" -eq 0 ] || { echo "$failures failed; the demo's output:"; cat "$log/demo.log"; exit 1; }
echo "all passed"
