#!/usr/bin/env bash
# Receive mails of about 10 KB with 200 spam keywords through `tarnwick-data receive`, against fetchmail
# (--bsmtp to a file, deleting) and two bare POP3 loops (RETR and DELE, one request at a time, nothing stored):
# libcurl's (bench/pop3_curl_loop_bench.cpp, one kept connection) and Python's poplib, all from the same
# local Dovecot: ISO-2022-JP and UTF-8 base64 sets, and a long link (bench/delay_proxy.py, 10 ms each way).
# Each figure is the median of ROUNDS runs (default 3) and is printed as a ratio to its peer:
#   time vs bare loop   tarnwick's time / the bare libcurl loop's time (goal: at most 0.80 on the local sets)
#   speed vs fetchmail  fetchmail's time / tarnwick's time (goal: at least 4 on the local sets)
# Beside them, the server's floor (bench/receive_floor.py: a client that only reads, every RETR and DELE
# pipelined, its own start-up left out) as a ratio to the bare libcurl loop: no client can do better.
# Usage: bench/receive_compare.sh [BUILD_DIR] [ROUNDS]   (use an optimised build: build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/receive_setup.sh
rounds=${2:-3}
command -v fetchmail >/dev/null || { echo "fetchmail is not installed" >&2; exit 2; }
bench_start "${1:-build}" tarnwick-bench
find_curl_loop "${1:-build}"


# A program folder with 200 keywords that never occur, and the account.
pf=$work/pf
program_folder "$pf"
/usr/bin/python3 - "$pf/★MAilData/vbmdata50.data" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    for i in range(200):
        kw = f"未承諾広告その{i}".encode("cp932")
        f.write(b"\r\n\x01\x00" + (kw + b" " * 200)[:200])
PY

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# case LABEL SET COUNT PORT: the three clients, ROUNDS rounds each, against the server at PORT.
case_() {
  local label=$1 set=$2 count=$3 port=$4 t_tool=() c_tool=() t_fm=() t_bare=() t_curl=() t_floor=() s e stored
  point_at "$pf" "$port"
  cat > "$work/fetchmailrc" <<EOF2
poll 127.0.0.1 service $port protocol pop3 auth password
  user "$TARNWICK_TEST_USER" password "$TARNWICK_TEST_PASSWORD" sslproto ''
EOF2
  chmod 600 "$work/fetchmailrc"
  for ((rep = 1; rep <= rounds; rep++)); do
    rm -f "$pf/★MAilData"/vbmdata{1,2,3,4,5,6,7,8,9,10}.data
    fill "$set" "$count"; s=$(now)
    (cd "$pf" && /usr/bin/time -f '%U %S' -o "$work/cpu" "$tool" --folder "$pf" receive >/dev/null); e=$(now)
    t_tool+=("$(echo "$e - $s" | bc)")
    c_tool+=("$(awk '{ printf "%.2f", $1 + $2 }' "$work/cpu")")
    stored=$("$tool" --folder "$pf" list | awk '/^vbmdata10.data/ {print $2}')
    [ "$stored" = "$count" ] || bench_fail "tarnwick-data stored $stored of $count"
    [ "$(left)" = 0 ] || bench_fail "tarnwick-data left $(left) mails behind"
    fill "$set" "$count"; rm -f "$work/bsmtp"; s=$(now)
    fetchmail -f "$work/fetchmailrc" --nokeep --fetchall --bsmtp "$work/bsmtp" --pidfile "$work/fm.pid" -s >"$work/fm.log" 2>&1 || { cat "$work/fm.log" >&2; }
    e=$(now); t_fm+=("$(echo "$e - $s" | bc)")
    [ "$(left)" = 0 ] || { tail -5 "$work/fm.log" >&2; bench_fail "fetchmail left $(left) mails behind"; }
    fill "$set" "$count"; s=$(now); bare_loop "$port"; e=$(now)
    t_bare+=("$(echo "$e - $s" | bc)")
    [ "$(left)" = 0 ] || bench_fail "the bare loop left $(left) mails behind"
    fill "$set" "$count"; s=$(now)
    "$curl_loop" "$port" "$TARNWICK_TEST_USER" "$TARNWICK_TEST_PASSWORD" >/dev/null || bench_fail "the libcurl loop failed"
    e=$(now); t_curl+=("$(echo "$e - $s" | bc)")
    [ "$(left)" = 0 ] || bench_fail "the libcurl loop left $(left) mails behind"
    fill "$set" "$count"
    t_floor+=("$(/usr/bin/python3 bench/receive_floor.py "$port" "$TARNWICK_TEST_USER" "$TARNWICK_TEST_PASSWORD" | cut -d' ' -f1)")
    [ "$(left)" = 0 ] || bench_fail "the floor client left $(left) mails behind"
  done
  local tm fm bm cm um lm
  cm=$(printf '%s\n' "${t_curl[@]}" | median)
  lm=$(printf '%s\n' "${t_floor[@]}" | median)
  um=$(printf '%s\n' "${c_tool[@]}" | median)
  tm=$(printf '%s\n' "${t_tool[@]}" | median)
  fm=$(printf '%s\n' "${t_fm[@]}" | median)
  bm=$(printf '%s\n' "${t_bare[@]}" | median)
  printf '\n%s (median of %d)\n' "$label" "$rounds"
  printf '  tarnwick-data receive (200 keywords): %7.3f s   runs: %s\n' "$tm" "${t_tool[*]}"
  printf '    its processor time (user + system): %7.2f s   runs: %s\n' "$um" "${c_tool[*]}"
  printf '  fetchmail --bsmtp:                    %7.3f s   runs: %s\n' "$fm" "${t_fm[*]}"
  printf '  bare libcurl loop (RETR, DELE):       %7.3f s   runs: %s\n' "$cm" "${t_curl[*]}"
  printf '  bare poplib loop (RETR, DELE):        %7.3f s   runs: %s\n' "$bm" "${t_bare[*]}"
  printf '  server floor (pipelined, reads only): %7.3f s   runs: %s\n' "$lm" "${t_floor[*]}"
  printf '  time vs bare libcurl loop: %.2fx   vs bare poplib loop: %.2fx   speed vs fetchmail: %.2fx\n' \
    "$(echo "$tm / $cm" | bc -l)" "$(echo "$tm / $bm" | bc -l)" "$(echo "$fm / $tm" | bc -l)"
  printf '  the server floor vs bare libcurl loop: %.2fx\n' "$(echo "$lm / $cm" | bc -l)"
  summary+=("$(printf '%-58s time vs bare libcurl loop %.2fx   speed vs fetchmail %.2fx   (floor %.2fx)' "$label" \
    "$(echo "$tm / $cm" | bc -l)" "$(echo "$fm / $tm" | bc -l)" "$(echo "$lm / $cm" | bc -l)")")
}
summary=()

proxy_port=$(mktemp "$work/proxy.XXXX")
/usr/bin/python3 bench/delay_proxy.py "$TARNWICK_TEST_POP3_PORT" 10 > "$proxy_port" &
proxy_pid=$!
on_exit "kill $proxy_pid 2>/dev/null || true"
for i in $(seq 1 50); do [ -s "$proxy_port" ] && break; sleep 0.1; done
slow=$(head -1 "$proxy_port")

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
case_ "1000 mails, ISO-2022-JP text, local Dovecot" jis 1000 "$TARNWICK_TEST_POP3_PORT"
case_ "1000 mails, UTF-8 base64 text, local Dovecot" utf8 1000 "$TARNWICK_TEST_POP3_PORT"
if [ "${RECEIVE_COMPARE_LOCAL_ONLY:-0}" != 1 ]; then
  case_ "200 mails, UTF-8 base64 text, 10 ms each way (delay proxy)" utf8 200 "$slow"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "Ratios (goals on the local sets: time vs the bare libcurl loop at most 0.80x, speed vs fetchmail at least 4x):"
printf '  %s\n' "${summary[@]}"
