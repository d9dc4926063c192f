#!/usr/bin/env bash
# The demo: loopback Dovecot and SMTP sink in a temporary folder, sample Japanese mail waiting on the
# server, a program folder configured for them, and Tarnwick started on it. Everything goes away when
# the window closes.
# Usage: scripts/demo/demo.sh BUILT_PROGRAM_FOLDER      (./run --demo builds and calls this)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
built=$(cd "${1:?usage: demo.sh BUILT_PROGRAM_FOLDER}" && pwd)
for f in Tarnwick tarnwick-data tarnwick-data-mail; do
  [ -x "$built/$f" ] || { echo "demo.sh: $built/$f is missing: build first (./run --demo does)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tarnwick-demo.XXXXXX)
chmod 755 "$work"
cleanup() {
  "$root/tests/servers/stop.sh" "$work/servers" >/dev/null 2>&1 || true
  rm -rf "$work"
  echo "demo: servers stopped, $work removed"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

"$root/tests/servers/start.sh" "$work/servers" >"$work/servers.log" 2>&1 ||
  { cat "$work/servers.log" >&2; exit 1; }

# A program folder of its own: the programs are copied, because the client finds its data beside itself.
program="$work/Tarnwick"
mkdir -p "$program/Data"
cp "$built/Tarnwick" "$built/tarnwick-data" "$built/tarnwick-data-mail" "$program/"
[ -x "$built/Data/vezevod" ] && cp "$built/Data/vezevod" "$program/Data/"
/usr/bin/python3 "$here/prepare.py" "$program" "$work/servers/env" "$here/mail"

. "$work/servers/env"
echo "demo folder: $work"
echo "demo: POP3 127.0.0.1:$TARNWICK_TEST_POP3_PORT and SMTP 127.0.0.1:$TARNWICK_TEST_SMTP_PORT hold 6 sample mails;"
echo "demo: click the tab 受信 to receive them, then the mailbox tabs to read them."
status=0
(cd "$program" && ./Tarnwick) || status=$?
exit $status
