#!/usr/bin/env bash
# Where the wall time of one receive goes, beside the bare POP3 loop's: each program traced with
# `strace -ff -ttt -T` (only the calls that mark a phase are stopped on, so the tracing itself costs little
# but not nothing: read the gaps, not the total), then bench/receive_timeline.py prints each phase in ms from
# the first execve. Also prints each client's untraced wall and CPU time (user + sys) for one run.
# Usage: bench/receive_timeline.sh [BUILD_DIR] [SET] [COUNT]   (SET: jis or utf8; default jis 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/receive_setup.sh
set_=${2:-jis}
count=${3:-1000}
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 2; }
bench_start "${1:-build}" tarnwick-timeline
pf=$work/pf
program_folder "$pf"
port=$TARNWICK_TEST_POP3_PORT
calls='execve,connect,read,recvfrom,write,sendto,writev,pwrite64,fdatasync,fsync,sync_file_range,exit_group,unlink,ftruncate,flock'

bare() { bare_loop "$port"; }
tool_run() { (cd "$pf" && "$tool" --folder "$pf" receive >/dev/null); }
clear_boxes() { rm -f "$pf/★MAilData"/vbmdata{1,2,3,4,5,6,7,8,9,10}.data "$pf/★MAilData"/vbmdata{1,2,3,4,5,6,7,8,9,10}.idx; }

# Untraced: wall and CPU of each client.
timed() {
  local s e
  s=$(date +%s.%N)
  local times
  times=$( { /usr/bin/time -f '%U %S' "$@" >/dev/null; } 2>&1 | tail -1)
  e=$(date +%s.%N)
  printf '  %-12s wall %.3f s, cpu %.3f s (user %s, sys %s)\n' "$1" "$(echo "$e - $s" | bc)" \
    "$(echo "$times" | awk '{print $1 + $2}')" "$(echo "$times" | cut -d' ' -f1)" "$(echo "$times" | cut -d' ' -f2)"
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)   set: $set_ x $count"
clear_boxes; fill "$set_" "$count"
export -f bare bare_loop; export port
timed bash -c "cd '$pf' && '$tool' --folder '$pf' receive"
[ "$(left)" = 0 ] || bench_fail "tarnwick-data left $(left) mails behind"
fill "$set_" "$count"
timed bash -c bare
[ "$(left)" = 0 ] || bench_fail "the bare loop left $(left) mails behind"

clear_boxes; fill "$set_" "$count"
strace -ff -ttt -T -qq --seccomp-bpf -e trace="$calls" -e signal=none -o "$work/tool" \
  bash -c "cd '$pf' && exec '$tool' --folder '$pf' receive" >/dev/null
[ "$(left)" = 0 ] || bench_fail "tarnwick-data left $(left) mails behind"
/usr/bin/python3 bench/receive_timeline.py "$work/tool" "$port" "tarnwick-data receive (traced)"
fill "$set_" "$count"
strace -ff -ttt -T -qq --seccomp-bpf -e trace="$calls" -e signal=none -o "$work/bare" bash -c bare
[ "$(left)" = 0 ] || bench_fail "the bare loop left $(left) mails behind"
/usr/bin/python3 bench/receive_timeline.py "$work/bare" "$port" "bare loop (traced)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "${RECEIVE_TIMELINE_KEEP:-}" ]; then mkdir -p "$RECEIVE_TIMELINE_KEEP" && cp "$work"/tool.* "$work"/bare.* "$RECEIVE_TIMELINE_KEEP"/; fi
