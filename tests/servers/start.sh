#!/usr/bin/env bash
# Starts the test mail servers on 127.0.0.1 at free ports: Dovecot (POP3 with STLS, POP3S, APOP)
# and the SMTP sink, both delivering into one Maildir; more accounts for tests that need a mailbox of their
# own. Writes DIR/env with what tests need.
# Usage: tests/servers/start.sh DIR        (stop them again with tests/servers/stop.sh DIR)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: start.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# Dovecot's login and mail processes run as other users: they must reach the folder.
chmod 755 "$dir"

fail() { echo "start.sh: $*" >&2; exit 1; }
command -v dovecot >/dev/null || fail "dovecot not installed (apt-get install dovecot-core dovecot-pop3d)"
command -v openssl >/dev/null || fail "openssl not installed"
[ -f "$here/smtp_sink.py" ] || fail "$here/smtp_sink.py is missing: the SMTP sink cannot start"

user=tarnwick
password=pw$(openssl rand -hex 8)
uid=5000
gid=5000

# Seven free ports, asked of the kernel at once so they differ from each other.
read -r pop3_port pop3s_port smtp_port smtps_port smtp_auth_port smtp_auth_login_port smtp_limited_port \
    < <(/usr/bin/python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(7)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])
PY
)

# Certificate for localhost and 127.0.0.1, made fresh each run.
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1 || fail "openssl could not make the test certificate"
chmod 644 "$dir/key.pem" "$dir/cert.pem"

home="$dir/home/$user"
maildir="$home/Maildir"
mkdir -p "$maildir"/{cur,new,tmp}
printf '%s:{PLAIN}%s:%s:%s::%s\n' "$user" "$password" $uid $gid "$home" > "$dir/users"
# More accounts tarnwick1 ... tarnwickN with the same password: mailboxes that a test which never sends takes
# for itself (tests/support/TestServers.cpp, one test at a time each), so that such tests run side by side.
# The SMTP sink delivers to the first account only.
mailboxes=${TARNWICK_TEST_MAILBOXES:-4}
for n in $(seq 1 "$mailboxes"); do
  mkdir -p "$dir/home/$user$n/Maildir"/{cur,new,tmp}
  printf '%s:{PLAIN}%s:%s:%s::%s\n' "$user$n" "$password" $uid $gid "$dir/home/$user$n" >> "$dir/users"
done
chown -R $uid:$gid "$dir/home"
chmod 644 "$dir/users"

# A stale base_dir makes the first login wait for dead sockets.
rm -rf "$dir/dovecot-run" "$dir/dovecot-state"
mkdir -p "$dir/dovecot-run" "$dir/dovecot-state"

cat > "$dir/dovecot.conf" <<CONF
instance_name = tarnwick-test-$$
base_dir = $dir/dovecot-run
state_dir = $dir/dovecot-state
log_path = $dir/dovecot.log
protocols = pop3
listen = 127.0.0.1
first_valid_uid = 100
ssl = yes
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
disable_plaintext_auth = no
auth_mechanisms = plain login apop
auth_failure_delay = 0
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $dir/users
}
mail_location = maildir:~/Maildir
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $pop3_port
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $pop3s_port
    ssl = yes
  }
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
protocol pop3 {
  pop3_uidl_format = %08Xu%08Xv
}
CONF

: > "$dir/dovecot.log"
dovecot -F -c "$dir/dovecot.conf" >>"$dir/dovecot.log" 2>&1 &
echo $! > "$dir/dovecot.pid"

/usr/bin/python3 "$here/smtp_sink.py" --host 127.0.0.1 --port "$smtp_port" --tls-port "$smtps_port" \
    --auth-port "$smtp_auth_port" --auth-login-port "$smtp_auth_login_port" \
    --limited-port "$smtp_limited_port" --max-connections 2 \
    --cert "$dir/cert.pem" --key "$dir/key.pem" --maildir "$maildir" --user "$user" --password "$password" \
    --uid $uid --gid $gid --pidfile "$dir/smtp_sink.pid" >"$dir/smtp_sink.log" 2>&1 &
echo $! > "$dir/smtp_sink.shell.pid"

# Bounded wait until every port accepts a connection.
wait_port() {
    local port=$1 name=$2 log=$3 pid=$4 i why="within 10 s"
    for i in $(seq 1 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
        if ! kill -0 "$pid" 2>/dev/null; then why="(it exited)"; break; fi
        sleep 0.1
    done
    echo "start.sh: $name did not accept connections on 127.0.0.1:$port $why; its log:" >&2
    tail -20 "$log" >&2 || true
    "$here/stop.sh" "$dir" || true
    exit 1
}
wait_port "$pop3_port" "Dovecot POP3" "$dir/dovecot.log" "$(cat "$dir/dovecot.pid")"
wait_port "$pop3s_port" "Dovecot POP3S" "$dir/dovecot.log" "$(cat "$dir/dovecot.pid")"
wait_port "$smtp_port" "SMTP sink" "$dir/smtp_sink.log" "$(cat "$dir/smtp_sink.shell.pid")"
wait_port "$smtps_port" "SMTP sink (TLS)" "$dir/smtp_sink.log" "$(cat "$dir/smtp_sink.shell.pid")"
wait_port "$smtp_auth_port" "SMTP sink (AUTH required)" "$dir/smtp_sink.log" "$(cat "$dir/smtp_sink.shell.pid")"
wait_port "$smtp_auth_login_port" "SMTP sink (AUTH LOGIN required)" "$dir/smtp_sink.log" \
    "$(cat "$dir/smtp_sink.shell.pid")"
wait_port "$smtp_limited_port" "SMTP sink (two connections at most)" "$dir/smtp_sink.log" \
    "$(cat "$dir/smtp_sink.shell.pid")"

cat > "$dir/env" <<ENV
TARNWICK_TEST_POP3_PORT=$pop3_port
TARNWICK_TEST_POP3S_PORT=$pop3s_port
TARNWICK_TEST_SMTP_PORT=$smtp_port
TARNWICK_TEST_SMTPS_PORT=$smtps_port
TARNWICK_TEST_SMTP_AUTH_PORT=$smtp_auth_port
TARNWICK_TEST_SMTP_AUTH_LOGIN_PORT=$smtp_auth_login_port
TARNWICK_TEST_SMTP_LIMITED_PORT=$smtp_limited_port
TARNWICK_TEST_SMTP_LIMITED_CONNECTIONS=2
TARNWICK_TEST_USER=$user
TARNWICK_TEST_PASSWORD=$password
TARNWICK_TEST_MAILDIR=$maildir
TARNWICK_TEST_HOMES=$dir/home
TARNWICK_TEST_MAILBOXES=$mailboxes
TARNWICK_TEST_CA=$dir/cert.pem
TARNWICK_TEST_KEY=$dir/key.pem
ENV
echo "test servers started: POP3 $pop3_port, POP3S $pop3s_port, SMTP $smtp_port, SMTPS $smtps_port," \
    "SMTP with login $smtp_auth_port (LOGIN only $smtp_auth_login_port) (env in $dir/env)"
