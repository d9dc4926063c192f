#!/usr/bin/python3
# The server's floor for a receive on this machine: a client that only reads. One connection to the POP3 server
# at PORT: greeting, USER/PASS, STAT, LIST, then RETR and DELE of every mail pipelined (at most BATCH pairs in
# flight; nothing decoded or kept), QUIT. Prints the time from before the connect to the QUIT's answer (its own
# start-up left out) and when each phase ended, in ms from the connect. Any client, however fast, waits for
# the greeting, the login, the server's scan of the mailbox behind the first STAT, the server's own work for
# every RETR and DELE, and the removal of the deleted mails behind the QUIT's answer.
# Usage: bench/receive_floor.py PORT USER PASSWORD [BATCH]
import socket, sys, time

port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
batch = int(sys.argv[4]) if len(sys.argv) > 4 else 32

t0 = time.perf_counter()
marks = []
def mark(what): marks.append((what, (time.perf_counter() - t0) * 1000))

sock = socket.create_connection(("127.0.0.1", port))
sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
buf = b""
pos = 0

def more():
    global buf, pos
    chunk = sock.recv(1 << 20)
    if not chunk: raise SystemExit("receive_floor: the connection was lost")
    buf = buf[pos:] + chunk
    pos = 0

def until(end):  # the bytes up to and including `end`
    global pos
    while True:
        i = buf.find(end, pos)
        if i >= 0:
            out = buf[pos:i + len(end)]; pos = i + len(end); return out
        more()

def ok():
    r = until(b"\r\n")
    if not r.startswith(b"+OK"): raise SystemExit(r)
    return r

def multiline():
    ok()
    while len(buf) - pos < 3: more()
    if buf.startswith(b".\r\n", pos):  # empty
        return until(b".\r\n")
    return until(b"\r\n.\r\n")

ok(); mark("greeting")
sock.sendall(b"USER " + user.encode() + b"\r\n"); ok()
sock.sendall(b"PASS " + password.encode() + b"\r\n"); ok(); mark("login")
sock.sendall(b"STAT\r\n"); count = int(ok().split()[1]); mark("STAT")
sock.sendall(b"LIST\r\n"); multiline(); mark("LIST")
sent = got = 0
while got < count:
    if sent < count and sent - got < batch:
        n = min(count, got + batch)
        sock.sendall(b"".join(b"RETR %d\r\nDELE %d\r\n" % (k, k) for k in range(sent + 1, n + 1)))
        sent = n
    multiline(); ok(); got += 1
mark("last DELE answered")
sock.sendall(b"QUIT\r\n"); ok(); mark("QUIT answered")
print("%.3f s for %d mails (%s ms from the connect)" %
      (marks[-1][1] / 1000, count, ", ".join("%s %.1f" % (w, t) for w, t in marks)))
