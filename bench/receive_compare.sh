#!/usr/bin/env bash
# Receive mails of about 10 KB with 200 spam keywords through `tarnwick-data receive`, against fetchmail
# (--bsmtp to a file, deleting) and a bare POP3 loop (one request at a time), all from the same local
# Dovecot: ISO-2022-JP and UTF-8 base64 sets, and a long link (bench/delay_proxy.py, 10 ms each way).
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

# fill SET COUNT: COUNT mails of about 10 KB into the Maildir; SET is "jis" (ISO-2022-JP text) or
# "utf8" (UTF-8 text in base64).
fill() {
  /usr/bin/python3 - "$TARNWICK_TEST_MAILDIR" "$1" "$2" <<'PY'
import base64, os, sys, time
md, kind, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = "こんにちは、お世話になっております。資料を送ります。 line\r\n"
for i in range(count):
    if kind == "jis":
        subject = "=?ISO-2022-JP?B?GyRCO3FOQUF3SVUbKEI=?="
        ctype, cte = "text/plain; charset=ISO-2022-JP", "7bit"
    else:
        subject = "=?UTF-8?B?" + base64.b64encode("資料送付".encode()).decode() + "?="
        ctype, cte = "text/plain; charset=UTF-8", "base64"
    head = (f"Message-ID: <cmp-{i}@tarnwick.test>\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\n"
            f"From: yamada{i % 20}@example.jp\r\nTo: tarnwick@localhost\r\n"
            f"Subject: {subject} {i}\r\nMIME-Version: 1.0\r\n"
            f"Content-Type: {ctype}\r\nContent-Transfer-Encoding: {cte}\r\n\r\n").encode()
    body = b""
    if kind == "jis":
        line = text.encode("iso2022_jp")
        while len(head) + len(body) < 10 * 1024:
            body += line
    else:
        plain = b""
        while len(head) + len(plain) * 4 // 3 < 10 * 1024:
            plain += text.encode()
        encoded = base64.b64encode(plain)
        body = b"\r\n".join(encoded[j:j + 76] for j in range(0, len(encoded), 76)) + b"\r\n"
    name = f"{time.time_ns()}.P{os.getpid()}Q{i:05d}.cmp"
    tmp = os.path.join(md, "tmp", name)
    with open(tmp, "wb") as f:
        f.write(head + body)
    os.chown(tmp, 5000, 5000)
    os.rename(tmp, os.path.join(md, "new", name))
PY
}

# The bare loop: one connection, LIST, then RETR and DELE for each mail, one request at a time.
bare_loop() {
  /usr/bin/python3 - "$1" "$TARNWICK_TEST_USER" "$TARNWICK_TEST_PASSWORD" <<'PY'
import poplib, sys
p = poplib.POP3("127.0.0.1", int(sys.argv[1]))
p.user(sys.argv[2]); p.pass_(sys.argv[3])
count = len(p.list()[1])
for n in range(1, count + 1):
    p.retr(n); p.dele(n)
p.quit()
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
left() { ls "$TARNWICK_TEST_MAILDIR/new" "$TARNWICK_TEST_MAILDIR/cur" | grep -c cmp || true; }

# case LABEL SET COUNT PORT: the three clients, three rounds each, against the server at PORT.
case_() {
  local label=$1 set=$2 count=$3 port=$4 t_tool=() t_fm=() t_bare=() s e
  printf 'SMTP=x\r\nPOP3=127.0.0.1:%s\r\nMAIL=me@x\r\nAPOP=0\r\n' "$port" > "$pf/vbmail.ini"
  cat > "$work/fetchmailrc" <<EOF2
poll 127.0.0.1 service $port protocol pop3 auth password
  user "$TARNWICK_TEST_USER" password "$TARNWICK_TEST_PASSWORD" sslproto ''
EOF2
  chmod 600 "$work/fetchmailrc"
  for rep in 1 2 3; do
    rm -f "$pf/★MAilData"/vbmdata{1,2,3,4,5,6,7,8,9,10}.data
    fill "$set" "$count"; s=$(now); (cd "$pf" && "$OLDPWD/$tool" --folder "$pf" receive >/dev/null); e=$(now)
    t_tool+=("$(echo "$e - $s" | bc)")
    stored=$("$tool" --folder "$pf" list | awk '/^vbmdata10.data/ {print $2}')
    [ "$stored" = "$count" ] || { echo "tarnwick-data stored $stored of $count" >&2; exit 1; }
    fill "$set" "$count"; rm -f "$work/bsmtp"; s=$(now)
    fetchmail -f "$work/fetchmailrc" --nokeep --fetchall --bsmtp "$work/bsmtp" --pidfile "$work/fm.pid" -s >"$work/fm.log" 2>&1 || { cat "$work/fm.log" >&2; }
    e=$(now); t_fm+=("$(echo "$e - $s" | bc)")
    [ "$(left)" = 0 ] || { echo "fetchmail left $(left) mails behind" >&2; tail -5 "$work/fm.log" >&2; exit 1; }
    fill "$set" "$count"; s=$(now); bare_loop "$port"; e=$(now)
    t_bare+=("$(echo "$e - $s" | bc)")
    [ "$(left)" = 0 ] || { echo "the bare loop left $(left) mails behind" >&2; exit 1; }
  done
  local tm fm bm
  tm=$(printf '%s\n' "${t_tool[@]}" | median)
  fm=$(printf '%s\n' "${t_fm[@]}" | median)
  bm=$(printf '%s\n' "${t_bare[@]}" | median)
  printf '\n%s\n' "$label"
  printf '  tarnwick-data receive (200 keywords): %7.3f s   runs: %s\n' "$tm" "${t_tool[*]}"
  printf '  fetchmail --bsmtp:                    %7.3f s   runs: %s\n' "$fm" "${t_fm[*]}"
  printf '  bare loop (RETR, DELE, one at a time): %6.3f s   runs: %s\n' "$bm" "${t_bare[*]}"
  printf '  tarnwick is %.2fx fetchmail'"'"'s speed; tarnwick / bare loop = %.3f\n' \
    "$(echo "$fm / $tm" | bc -l)" "$(echo "$tm / $bm" | bc -l)"
}

proxy_port=$(mktemp "$work/proxy.XXXX")
/usr/bin/python3 bench/delay_proxy.py "$TARNWICK_TEST_POP3_PORT" 10 > "$proxy_port" &
proxy_pid=$!
trap 'kill $proxy_pid 2>/dev/null || true; tests/servers/stop.sh "$work/servers" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
for i in $(seq 1 50); do [ -s "$proxy_port" ] && break; sleep 0.1; done
slow=$(head -1 "$proxy_port")

case_ "1000 mails, ISO-2022-JP text, local Dovecot" jis 1000 "$TARNWICK_TEST_POP3_PORT"
case_ "1000 mails, UTF-8 base64 text, local Dovecot" utf8 1000 "$TARNWICK_TEST_POP3_PORT"
case_ "200 mails, UTF-8 base64 text, 10 ms each way (delay proxy)" utf8 200 "$slow"
