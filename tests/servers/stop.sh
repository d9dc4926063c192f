#!/usr/bin/env bash
# Stops the servers that tests/servers/start.sh DIR started: SIGTERM, a bounded wait (5 s each), then SIGKILL.
set -uo pipefail
dir=${1:?usage: stop.sh DIR}
[ -d "$dir" ] || exit 0

# A stopped child of an exited start.sh may linger as a zombie until someone reaps it: that counts as gone.
alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

stop_pid() {
    local pid=$1 i
    [ -n "$pid" ] && alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null
    for i in $(seq 1 50); do
        alive "$pid" || return 0
        sleep 0.1
    done
    echo "stop.sh: process $pid did not stop within 5 s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null
}

for f in smtp_sink.pid smtp_sink.shell.pid dovecot.pid; do
    [ -f "$dir/$f" ] || continue
    stop_pid "$(cat "$dir/$f")"
    rm -f "$dir/$f"
done
# Dovecot's own record of its master, in case the started process was not the master itself.
if [ -f "$dir/dovecot-run/master.pid" ]; then
    stop_pid "$(cat "$dir/dovecot-run/master.pid")"
fi
exit 0
