#!/usr/bin/env bash
# Where the processor time of one receive goes, on both sides of the connection: `perf record -a` samples the
# whole machine (every 0.25 ms of processor time on each core) while one `tarnwick-data receive` runs, then
# while the bare libcurl loop (bench/pop3_curl_loop_bench.cpp) receives the same mails, and prints for each run
# the wall time and the processor time of every program that took any (our threads one by one, Dovecot's pop3
# process, its login and auth processes, the kernel's writeback and other threads). So the server's share (its
# processor time for the same mails) can be compared between the two clients.
# With PROFILE_KEEP=DIR the two perf.data files are kept there (perf report -i DIR/tool.data --no-children).
# Usage: bench/receive_profile.sh [BUILD_DIR] [SET] [COUNT]   (SET: jis or utf8; default jis 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/receive_setup.sh
set_=${2:-jis}
count=${3:-1000}
command -v perf >/dev/null || { echo "perf is not installed" >&2; exit 2; }
bench_start "${1:-build}" tarnwick-profile
find_curl_loop "${1:-build}"
pf=$work/pf
program_folder "$pf"
period_ns=250000

# record NAME COMMAND...: one system-wide profile while COMMAND runs; COMMAND's own wall time (perf's start
# and end left out) goes into NAME.wall.
record() {
  local name=$1
  shift
  perf record -q -a -g -e cpu-clock -c "$period_ns" -o "$work/$name.data" -- \
    bash -c 's=$(date +%s.%N); "$@" >/dev/null; rc=$?; e=$(date +%s.%N); echo "$e - $s" | bc > "'"$work/$name.wall"'"; exit $rc' \
    run "$@" 2>"$work/$name.err" || { cat "$work/$name.err" >&2; bench_fail "$name failed"; }
}

# report NAME LABEL: processor time per program and thread (samples × period), the idle loop left out; the
# programs of other users of the machine are shown too (a shared machine's load).
report() {
  printf '\n%s: wall %.3f s\n' "$2" "$(cat "$work/$1.wall")"
  perf script -i "$work/$1.data" -F comm,tid 2>/dev/null |
    awk -v p="$period_ns" '{ tid = $NF; $NF = ""; sub(/ +$/, ""); sub(/^ +/, ""); n[$0 " " tid]++ }
      END { for (k in n) if (k !~ /^swapper/) { printf "  %8.1f ms  %s\n", n[k] * p / 1e6, k; busy += n[k] }
            printf "  %8.1f ms  all but the idle loop\n", busy * p / 1e6 }' | sort -k1 -n -r | head -${PROFILE_TOP:-15}
}

clear_boxes() { rm -f "$pf/★MAilData"/vbmdata{1,2,3,4,5,6,7,8,9,10}.{data,idx}; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)   set: $set_ x $count"
clear_boxes; fill "$set_" "$count"
record tool bash -c "cd '$pf' && exec '$tool' --folder '$pf' receive"
[ "$(left)" = 0 ] || bench_fail "tarnwick-data left $(left) mails behind"
fill "$set_" "$count"
record curl "$curl_loop" "$TARNWICK_TEST_POP3_PORT" "$TARNWICK_TEST_USER" "$TARNWICK_TEST_PASSWORD"
[ "$(left)" = 0 ] || bench_fail "the libcurl loop left $(left) mails behind"
report tool "tarnwick-data receive"
report curl "bare libcurl loop"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "${PROFILE_KEEP:-}" ]; then mkdir -p "$PROFILE_KEEP" && cp "$work"/tool.data "$work"/curl.data "$PROFILE_KEEP"/; fi
