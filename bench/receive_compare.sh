#!/usr/bin/env bash
# Receive 1000 mails of about 10 KB with 200 spam keywords through `tarnwick-data receive`, against
# fetchmail (--bsmtp to a file, deleting) and a bare POP3 loop, all from the same local Dovecot.
# Usage: bench/receive_compare.sh [BUILD_DIR]   (starts and stops its own test servers; median of 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/Tarnwick/tarnwick-data
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 2; }
command -v fetchmail >/dev/null || { echo "fetchmail is not installed" >&2; exit 2; }
work=$(mktemp -d /tmp/tarnwick-bench.XXXXXX)
chmod 755 "$work"  # the servers run as other users and must reach their folder
trap 'tests/servers/stop.sh "$work/servers" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
tests/servers/start.sh "$work/servers" >/dev/null
set -a; . "$work/servers/env"; set +a
export TARNWICK_CA_FILE=$TARNWICK_TEST_CA

fill() {
  /usr/bin/python3 - "$TARNWICK_TEST_MAILDIR" <<'PY'
import os, sys, time
md = sys.argv[1]
line = "こんにちは、お世話になっております。資料を送ります。 line\r\n".encode("iso2022_jp")
for i in range(1000):
    head = (f"Message-ID: <cmp-{i}@tarnwick.test>\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\n"
            f"From: yamada{i % 20}@example.jp\r\nTo: tarnwick@localhost\r\n"
            f"Subject: =?ISO-2022-JP?B?GyRCO3FOQUF3SVUbKEI=?= {i}\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n").encode()
    body = b""
    while len(head) + len(body) < 10 * 1024:
        body += line
    name = f"{time.time_ns()}.P{os.getpid()}Q{i:05d}.cmp"
    tmp = os.path.join(md, "tmp", name)
    with open(tmp, "wb") as f:
        f.write(head + body)
    os.chown(tmp, 5000, 5000)
    os.rename(tmp, os.path.join(md, "new", name))
PY
}

# A program folder with 200 keywords that never occur, and the account.
pf=$work/pf
"$tool" init --folder "$pf"
/usr/bin/python3 - "$pf/★MAilData/vbmdata50.data" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    for i in range(200):
        kw = f"未承諾広告その{i}".encode("cp932")
        f.write(b"\r\n\x01\x00" + (kw + b" " * 200)[:200])
PY
printf '[EXEINI]\r\nNAME=%s\r\nNAME2=%s\r\nNAME3=1\r\n' "$TARNWICK_TEST_USER" "$TARNWICK_TEST_PASSWORD" > "$pf/★MAilData/iniIdPass.ini"
chmod 600 "$pf/★MAilData/iniIdPass.ini"
printf 'SMTP=x\r\nPOP3=127.0.0.1:%s\r\nMAIL=me@x\r\nAPOP=0\r\n' "$TARNWICK_TEST_POP3_PORT" > "$pf/vbmail.ini"

cat > "$work/fetchmailrc" <<EOF2
poll 127.0.0.1 service $TARNWICK_TEST_POP3_PORT protocol pop3 auth password
  user "$TARNWICK_TEST_USER" password "$TARNWICK_TEST_PASSWORD" sslproto ''
EOF2
chmod 600 "$work/fetchmailrc"

now() { date +%s.%N; }
median() { sort -n | sed -n 2p; }
t_tool=(); t_fm=()
for rep in 1 2 3; do
  rm -f "$pf/★MAilData"/vbmdata{1,2,3,4,5,6,7,8,9,10}.data
  fill; s=$(now); (cd "$pf" && "$OLDPWD/$tool" --folder "$pf" receive >/dev/null); e=$(now)
  t_tool+=("$(echo "$e - $s" | bc)")
  stored=$("$tool" --folder "$pf" list | awk '/^vbmdata10.data/ {print $2}')
  [ "$stored" = 1000 ] || { echo "tarnwick-data stored $stored of 1000" >&2; exit 1; }
  fill; rm -f "$work/bsmtp"; s=$(now)
  fetchmail -f "$work/fetchmailrc" --nokeep --fetchall --bsmtp "$work/bsmtp" --pidfile "$work/fm.pid" -s >"$work/fm.log" 2>&1 || { cat "$work/fm.log" >&2; }
  e=$(now); t_fm+=("$(echo "$e - $s" | bc)")
  left=$(ls "$TARNWICK_TEST_MAILDIR/new" "$TARNWICK_TEST_MAILDIR/cur" | grep -c cmp || true)
  [ "$left" = 0 ] || { echo "fetchmail left $left mails behind" >&2; tail -5 "$work/fm.log" >&2; exit 1; }
done
tool_m=$(printf '%s\n' "${t_tool[@]}" | median)
fm_m=$(printf '%s\n' "${t_fm[@]}" | median)
bare=$("$build/bench/maillib_fetch_bench" --benchmark_filter='BM_BarePop3Loop' --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ {print $2/1000}')
printf 'tarnwick-data receive (200 keywords): %.3f s   runs: %s\n' "$tool_m" "${t_tool[*]}"
printf 'fetchmail --bsmtp:                    %.3f s   runs: %s\n' "$fm_m" "${t_fm[*]}"
printf 'bare POP3 loop (LIST, RETR, DELE):    %.3f s\n' "$bare"
printf 'fetchmail / tarnwick:  %.2fx faster   tarnwick / bare: %.2fx\n' "$(echo "$fm_m / $tool_m" | bc -l)" "$(echo "$tool_m / $bare" | bc -l)"
