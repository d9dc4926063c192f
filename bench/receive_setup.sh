# The set-up the receive benchmarks share; sourced, not run:
#   . bench/receive_setup.sh; bench_start BUILD_DIR PREFIX
# bench_start sets `tool` (absolute path of tarnwick-data in BUILD_DIR) and `work` (a fresh folder, removed at
# exit with the servers stopped), starts the test servers and exports their env. Then:
#   program_folder DIR [PORT]   a fresh program folder receiving from the test POP3 server (or from PORT)
#   point_at DIR PORT           the program folder's "vbmail.ini" names the POP3 server at PORT
#   deliver_file FILE           puts FILE into the Maildir as a delivery agent would
#   fill SET COUNT              COUNT mails of about 10 KB: SET "jis" (ISO-2022-JP text) or "utf8" (UTF-8 base64)
#   bare_loop PORT              Python's poplib: RETR and DELE of every mail at PORT, one request at a time
#   left                        how many mails are on the server
#   on_exit COMMAND             runs COMMAND at exit, before the servers stop
#   find_curl_loop BUILD_DIR    sets `curl_loop`: the bare libcurl loop (bench/pop3_curl_loop_bench.cpp) in BUILD_DIR

bench_fail() { echo "$*" >&2; exit 1; }

bench_start() {
  local build=$1 prefix=$2
  tool=$(cd "$(dirname "$build/Tarnwick/tarnwick-data")" 2>/dev/null && pwd)/tarnwick-data
  [ -x "$tool" ] || { echo "build $build/Tarnwick/tarnwick-data first" >&2; exit 2; }
  work=$(mktemp -d "/tmp/$prefix.XXXXXX")
  chmod 755 "$work"  # the servers run as other users and must reach their folder
  bench_exit_extra=":"
  trap 'eval "$bench_exit_extra"; tests/servers/stop.sh "$work/servers" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  tests/servers/start.sh "$work/servers" >/dev/null
  set -a; . "$work/servers/env"; set +a
  export TARNWICK_CA_FILE=$TARNWICK_TEST_CA
}

on_exit() { bench_exit_extra="$bench_exit_extra; $1"; }

find_curl_loop() {
  curl_loop=$(cd "$1/bench" 2>/dev/null && pwd)/pop3_curl_loop_bench
  [ -x "$curl_loop" ] || { echo "$curl_loop is not built (configure with -DTARNWICK_BENCH=ON)" >&2; exit 2; }
}

point_at() {
  printf 'SMTP=x\r\nPOP3=127.0.0.1:%s\r\nMAIL=me@x\r\nAPOP=0\r\n' "$2" > "$1/vbmail.ini"
}

program_folder() {
  "$tool" init --folder "$1" >/dev/null
  printf '[EXEINI]\r\nNAME=%s\r\nNAME2=%s\r\nNAME3=1\r\n' "$TARNWICK_TEST_USER" "$TARNWICK_TEST_PASSWORD" \
    > "$1/★MAilData/iniIdPass.ini"
  chmod 600 "$1/★MAilData/iniIdPass.ini"
  point_at "$1" "${2:-$TARNWICK_TEST_POP3_PORT}"
}

deliver_file() {
  local name
  name="$(date +%s%N).P$$.bench"
  cp "$1" "$TARNWICK_TEST_MAILDIR/tmp/$name"
  chown 5000:5000 "$TARNWICK_TEST_MAILDIR/tmp/$name"
  mv "$TARNWICK_TEST_MAILDIR/tmp/$name" "$TARNWICK_TEST_MAILDIR/new/$name"
}

left() { find "$TARNWICK_TEST_MAILDIR/new" "$TARNWICK_TEST_MAILDIR/cur" -type f | wc -l; }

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

# bare_loop PORT: the bare POP3 loop of Python's poplib the receive benches compare with: one connection,
# LIST, then RETR and DELE for each mail, one request at a time.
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
