#!/usr/bin/env bash
# The broadcast benchmark against a real MTA: a private Postfix instance on loopback (run as root; Postfix from
# `scripts/install-deps.sh bench`), which announces PIPELINING, serves each connection in its own process, queues
# each mail durably before its "250" and delivers it a moment later into one Maildir. The test sink serves every
# connection on one Python thread, which binds the bare loop and the broadcast alike; this shows what the
# broadcast's connections in parallel do where the server works in parallel, as an MTA does.
# Usage: bench/broadcast_postfix.sh BUILD_DIR [N [ROUNDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/broadcast_postfix.sh BUILD_DIR [N [ROUNDS]]}
bench=$(cd "$build/bench" && pwd)/ui_broadcast_bench
[ -x "$bench" ] || { echo "build $build/bench/ui_broadcast_bench first" >&2; exit 2; }
command -v postfix >/dev/null || { echo "Postfix is not installed: scripts/install-deps.sh bench" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "Postfix's master runs as root: run this as root" >&2; exit 2; }

dir=$(mktemp -d /tmp/tarnwick-postfix.XXXXXX)
chmod 755 "$dir"
mkdir -p "$dir/etc" "$dir/queue" "$dir/data" "$dir/mail"
chown postfix "$dir/data"
chown nobody:nogroup "$dir/mail"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$dir/etc/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $dir/queue
data_directory = $dir/data
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = bench.localhost
mydestination =
mynetworks = 127.0.0.0/8
virtual_mailbox_domains = localhost
virtual_mailbox_base = $dir/mail
virtual_mailbox_maps = static:Maildir/
virtual_uid_maps = static:$(id -u nobody)
virtual_gid_maps = static:$(getent group nogroup | cut -d: -f3)
maillog_file = $dir/maillog
maillog_file_prefixes = $dir
CONF
# The packaged services, with smtpd on our port instead of 25.
sed "s/^smtp \{1,\}inet .*/127.0.0.1:$port inet n - n - - smtpd/" /etc/postfix/master.cf > "$dir/etc/master.cf"
trap 'postfix -c "$dir/etc" stop >/dev/null 2>&1 || true; sleep 1; rm -rf "$dir"' EXIT
postfix -c "$dir/etc" start >/dev/null 2>&1 || { echo "Postfix did not start; its log: $dir/maillog" >&2; cat "$dir/maillog" >&2 || true; exit 1; }
for _ in $(seq 50); do
  /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done
mkdir -p "$dir/mail/Maildir/new" "$dir/mail/Maildir/cur" "$dir/mail/Maildir/tmp"
chown -R nobody:nogroup "$dir/mail/Maildir"
echo "Postfix $(postconf -d -h mail_version) on 127.0.0.1:$port, Maildir $dir/mail/Maildir"
TARNWICK_TEST_SMTP_PORT=$port TARNWICK_TEST_MAILDIR=$dir/mail/Maildir ${BENCH_WRAP:-} ${BENCH_PROGRAM:-"$bench" "${2:-1000}" "${3:-5}"}
