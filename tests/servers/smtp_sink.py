#!/usr/bin/python3
"""SMTP sink for the tests: accepts mail on a plain port (STARTTLS and AUTH offered) and an
implicit-TLS port, and delivers every accepted mail into a Maildir that Dovecot serves.
Two more plain ports (STARTTLS offered) take mail only after AUTH, as a provider's submission port
does: --auth-port offers PLAIN and LOGIN, --auth-login-port LOGIN only. Before a login they refuse
MAIL with 530; a wrong user or password gets 535.

Each delivered mail starts with two headers added here:
  X-Sink-Auth: <user that logged in, or "none">
  X-Sink-TLS: yes|no   (whether the channel was encrypted when DATA arrived)
  X-Sink-Session: <n>  (the connection it came over, counted from 1 since the sink started)
  X-Sink-Mechanism: PLAIN|LOGIN|none   (how the user logged in)
The mail itself is stored byte for byte as received (CR LF line ends, dots unstuffed).
Recipients whose local part starts with "nosuchuser" are refused with 550 5.1.1.

With --limited-port and --max-connections N, one more plain port (no STARTTLS, no AUTH needed) holds at most
N connections at once and answers any further one "421 4.7.0" and closes it, as an MTA with a per-client
connection limit does.

Each mail is written and fsync'ed on a worker thread, so one connection's delivery does not hold up the others
(as an MTA delivers in parallel); the reply to the end of the data still comes only once the mail is durable.
"""

import argparse
import asyncio
import itertools
import os
import signal
import socket
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

REFUSED_PREFIX = "nosuchuser"


class MaildirDelivery:
    """Writes into tmp/, fsyncs, then renames into new/ so a reader never sees half a mail."""

    def __init__(self, maildir, uid, gid):
        self.maildir = maildir
        self.uid = uid
        self.gid = gid
        self.counter = itertools.count(1)
        self.hostname = socket.gethostname().replace("/", "_").replace(":", "_")
        for sub in ("", "tmp", "new", "cur"):
            path = os.path.join(maildir, sub)
            os.makedirs(path, exist_ok=True)
            self._chown(path)

    def _chown(self, path):
        if self.uid is None:
            return
        try:
            os.chown(path, self.uid, self.gid if self.gid is not None else -1)
        except PermissionError:
            # Not root: the files stay ours, which is enough when the reader runs as us.
            pass

    def deliver(self, data):
        now = time.time()
        name = "%d.M%dP%dQ%d.%s" % (int(now), int((now % 1) * 1e6), os.getpid(), next(self.counter), self.hostname)
        tmp = os.path.join(self.maildir, "tmp", name)
        new = os.path.join(self.maildir, "new", name)
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        try:
            view = memoryview(data)
            while view:
                written = os.write(fd, view)
                view = view[written:]
            os.fsync(fd)
        finally:
            os.close(fd)
        self._chown(tmp)
        os.rename(tmp, new)
        dirfd = os.open(os.path.join(self.maildir, "new"), os.O_RDONLY)
        try:
            os.fsync(dirfd)
        finally:
            os.close(dirfd)
        return name


class SinkHandler:
    def __init__(self, delivery):
        self.delivery = delivery
        self.sessions = itertools.count(1)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.split("@", 1)[0]
        if local.lower().startswith(REFUSED_PREFIX):
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        user = "none"
        if session.authenticated and isinstance(session.auth_data, LoginPassword):
            user = session.auth_data.login.decode("utf-8", "replace")
        encrypted = session.ssl is not None or (
            server.transport is not None and server.transport.get_extra_info("ssl_object") is not None)
        # One SMTP protocol object serves one connection: it carries the connection's number.
        if getattr(server, "sink_session", None) is None:
            server.sink_session = next(self.sessions)
        mechanism = getattr(session, "sink_mechanism", None) if session.authenticated else None
        prefix = ("X-Sink-Auth: %s\r\nX-Sink-TLS: %s\r\nX-Sink-Session: %d\r\nX-Sink-Mechanism: %s\r\n" %
                  (user, "yes" if encrypted else "no", server.sink_session, mechanism or "none")).encode()
        try:
            await asyncio.get_running_loop().run_in_executor(
                None, self.delivery.deliver, prefix + envelope.original_content)
        except OSError as e:
            print("smtp_sink: delivery failed: %s" % e, file=sys.stderr)
            return "451 4.3.0 Delivery failed"
        return "250 2.0.0 OK delivered"


class ConnectionLimit:
    def __init__(self, most):
        self.most = most
        self.active = 0


class RefuseConnection(asyncio.Protocol):
    """A connection over the limit: 421 at once, then closed."""

    def connection_made(self, transport):
        transport.write(b"421 4.7.0 tarnwick-sink Too many connections, try again later\r\n")
        transport.close()


class CountedSMTP(SMTP):
    """An SMTP connection that gives its place back when it ends."""

    def __init__(self, limit, *args, **kwargs):
        self._limit = limit
        super().__init__(*args, **kwargs)

    def connection_lost(self, error):
        self._limit.active -= 1
        super().connection_lost(error)


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if (mechanism in ("PLAIN", "LOGIN") and isinstance(auth_data, LoginPassword)
                and auth_data.login == user.encode() and auth_data.password == password.encode()):
            session.sink_mechanism = mechanism
            return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False)
    return authenticate


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True, help="plain port, offers STARTTLS")
    p.add_argument("--tls-port", type=int, required=True, help="implicit-TLS port")
    p.add_argument("--auth-port", type=int, required=True, help="plain port that requires AUTH (PLAIN, LOGIN)")
    p.add_argument("--auth-login-port", type=int, required=True, help="plain port that requires AUTH LOGIN")
    p.add_argument("--limited-port", type=int, help="plain port that holds at most --max-connections at once")
    p.add_argument("--max-connections", type=int, default=2)
    # Mails up to 256 MiB, so that a mail with a 100 MB attachment (137 MB in base64) can be sent to it.
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--maildir", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--uid", type=int)
    p.add_argument("--gid", type=int)
    p.add_argument("--pidfile")
    args = p.parse_args()

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)

    handler = SinkHandler(MaildirDelivery(args.maildir, args.uid, args.gid))
    authenticator = make_authenticator(args.user, args.password)
    common = dict(hostname="tarnwick-sink", authenticator=authenticator, auth_require_tls=False,
                  data_size_limit=256 * 1024 * 1024, timeout=60)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def plain_factory():
        return SMTP(handler, tls_context=ctx, loop=loop, **common)

    def tls_factory():
        return SMTP(handler, loop=loop, **common)

    def auth_factory():
        return SMTP(handler, tls_context=ctx, loop=loop, **dict(common, auth_required=True))

    def auth_login_factory():
        return SMTP(handler, tls_context=ctx, loop=loop,
                    **dict(common, auth_required=True, auth_exclude_mechanism=["PLAIN"]))

    plain = loop.run_until_complete(loop.create_server(plain_factory, args.host, args.port, reuse_address=True))
    implicit = loop.run_until_complete(
        loop.create_server(tls_factory, args.host, args.tls_port, ssl=ctx, reuse_address=True))
    auth = loop.run_until_complete(
        loop.create_server(auth_factory, args.host, args.auth_port, reuse_address=True))
    auth_login = loop.run_until_complete(
        loop.create_server(auth_login_factory, args.host, args.auth_login_port, reuse_address=True))
    servers = [plain, implicit, auth, auth_login]
    if args.limited_port:
        limit = ConnectionLimit(args.max_connections)

        def limited_factory():
            if limit.active >= limit.most:
                return RefuseConnection()
            limit.active += 1
            return CountedSMTP(limit, handler, loop=loop, **common)

        servers.append(loop.run_until_complete(
            loop.create_server(limited_factory, args.host, args.limited_port, reuse_address=True)))

    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_signal_handler(signal.SIGINT, loop.stop)
    if args.pidfile:
        tmp = args.pidfile + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % os.getpid())
        os.rename(tmp, args.pidfile)
    try:
        loop.run_forever()
    finally:
        for s in servers:
            s.close()
        for s in servers:
            loop.run_until_complete(s.wait_closed())
        loop.close()


if __name__ == "__main__":
    main()
