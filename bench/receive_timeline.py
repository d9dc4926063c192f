#!/usr/bin/env python3
"""Turns the per-thread traces of `strace -ff -ttt -T -o PREFIX` of one receive into a timeline.

Usage: receive_timeline.py PREFIX PORT LABEL

Every time is in milliseconds from the first execve. Phases: the program starts (each execve), the connection,
the login, the first RETR sent, the first and last bytes read while RETRs are answered, the record writes, the
flushes, QUIT sent and answered, and the exit. Written for the receive benchmarks only.
"""
import glob
import re
import sys

prefix, port, label = sys.argv[1], sys.argv[2], sys.argv[3]

line_re = re.compile(r'^(\d+\.\d+) (\w+)\((.*)\) += (-?\d+|\?)(?:.*?)(?: <(\d+\.\d+)>)?$')
events = []  # (start, tid, call, args, result, duration)
for path in glob.glob(prefix + '.*'):
    tid = path.rsplit('.', 1)[1]
    with open(path, errors='replace') as f:
        for raw in f:
            m = line_re.match(raw.rstrip('\n'))
            if not m:
                continue
            start, call, args, result, dur = m.groups()
            events.append((float(start), tid, call, args, result, float(dur) if dur else 0.0))
events.sort()
if not events:
    sys.exit('no trace under ' + prefix)
t0 = next((e[0] for e in events if e[2] == 'execve'), events[0][0])


def ms(t):
    return (t - t0) * 1000.0


# The socket: the descriptor of the connect() to the POP3 port.
sock = None
for e in events:
    if e[2] == 'connect' and ('htons(%s)' % port) in e[3]:
        sock = (e[1], e[3].split(',', 1)[0])
        break
if sock is None:
    print('no connect to port %s found' % port)

rows = []


def row(name, t, dur=None, note=''):
    rows.append((t, name, dur, note))


for e in events:
    if e[2] == 'execve':
        row('execve ' + e[3].split(',', 1)[0].strip('"').rsplit('/', 1)[-1], e[0])
if sock:
    tid, fd = sock
    conn = next(e for e in events if e[1] == tid and e[2] == 'connect' and e[3].split(',', 1)[0] == fd)
    # The socket's calls: on the thread that connected, from the connect on (the descriptor's number may have
    # named a file before).
    on_sock = [e for e in events if e[1] == tid and e[0] >= conn[0] and e[3].split(',', 1)[0] == fd and e[2] in
               ('read', 'recvfrom', 'recvmsg', 'write', 'sendto', 'sendmsg', 'writev', 'connect')]
    row('connect', conn[0], conn[5])
    # A read is timed when it returned (it may have waited for the bytes).
    reads = [(e[0] + e[5],) + e[1:] for e in on_sock
             if e[2] in ('read', 'recvfrom', 'recvmsg') and e[4] not in ('-1', '0', '?')]
    writes = [e for e in on_sock if e[2] in ('write', 'sendto', 'sendmsg', 'writev')]
    if reads:
        row('greeting read', reads[0][0])
    pw = next((w for w in writes if 'PASS ' in w[3]), None)
    if pw:
        row('PASS sent', pw[0])
        ans = next((r for r in reads if r[0] > pw[0]), None)
        if ans:
            row('PASS answered', ans[0])
    retr = next((w for w in writes if 'RETR ' in w[3]), None)
    quit_ = next((w for w in writes if 'QUIT' in w[3]), None)
    if retr:
        row('first RETR sent', retr[0])
        first = next((r for r in reads if r[0] > retr[0]), None)
        if first:
            row('first RETR bytes read', first[0])
        before_quit = [r for r in reads if r[0] > retr[0] and (not quit_ or r[0] < quit_[0])]
        if before_quit:
            row('last bytes read before QUIT', before_quit[-1][0],
                note='%d reads, %.1f MB' % (len(before_quit), sum(int(r[4]) for r in before_quit) / 1e6))
        dele = [w for w in writes if 'DELE ' in w[3]]
        if dele:
            row('first DELE sent', dele[0][0])
            row('last DELE sent', dele[-1][0], note='%d writes with DELE' % len(dele))
    if quit_:
        row('QUIT sent', quit_[0])
        ans = next((r for r in reads if r[0] > quit_[0]), None)
        if ans:
            row('QUIT answered', ans[0], note='%.1f ms after QUIT' % ((ans[0] - quit_[0]) * 1000))
pwrites = [e for e in events if e[2] == 'pwrite64' and e[4] == '32284']
if pwrites:
    row('first record written', pwrites[0][0])
    row('last record written', pwrites[-1][0], note='%d records' % len(pwrites))
for e in events:
    if e[2] in ('fdatasync', 'fsync'):
        row(e[2], e[0], e[5])
quit_sent = next((e[0] for e in events if e[2] in ('write', 'sendto') and '"QUIT' in e[3]), None)
for e in events:
    if quit_sent is None or e[0] < quit_sent:
        continue  # the files let go of at the end only
    if e[2] in ('unlink', 'ftruncate') or (e[2] == 'flock' and 'LOCK_UN' in e[3]):
        row(e[2] + ' ' + e[3].split(',', 1)[0].strip('"').rsplit('/', 1)[-1], e[0], e[5])
sfr = [e for e in events if e[2] == 'sync_file_range']
if sfr:
    row('sync_file_range (first)', sfr[0][0], note='%d calls' % len(sfr))
ex = [e for e in events if e[2] == 'exit_group']
last = max(e[0] + e[5] for e in events)
row('last event (exit)', ex[-1][0] if ex else last)

print('\n%s' % label)
for t, name, dur, note in sorted(rows):
    d = ' (%.2f ms)' % (dur * 1000) if dur else ''
    print('  %8.1f ms  %s%s%s' % (ms(t), name, d, '  ' + note if note else ''))
