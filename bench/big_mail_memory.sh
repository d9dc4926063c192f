#!/usr/bin/env bash
# Peak memory of `tarnwick-data receive` fetching one big mail from the local Dovecot: a ~50 MB UTF-8 text
# mail (base64) and a ~50 MB multipart mail whose attachment is ~37 MB decoded, each into a fresh program
# folder, against the peak of a run that finds an empty mailbox. Prints mail size, peak RSS, peak minus
# that baseline and (peak - baseline) / mail size; checks that each run exited 0, stored its one mail, left
# nothing on the server and (for the attachment) wrote the file byte for byte.
# Then the sending side: `tarnwick-data send` with one ~100 MB attachment (SEND_MB, default 100) to the test SMTP
# sink, against sending the same mail without it; prints the peak RSS as a ratio of the file's size (target at
# most 1.50x) and checks that the mail arrived once with the attachment byte for byte.
# Usage: bench/big_mail_memory.sh [BUILD_DIR] [SEND_MB]   (starts and stops its own test servers)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/receive_setup.sh
send_mb=${2:-100}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }
bench_start "${1:-build}" tarnwick-bigmail

attachment_name="設計図面_第2版.bin"

# make KIND OUT: writes the mail to OUT; "text" is UTF-8 text in base64, "attach" a short Japanese text
# part and an attachment of random bytes, whose original bytes go to OUT.bin.
make_mail() {
  /usr/bin/python3 - "$1" "$2" "$attachment_name" <<'PY'
import base64, os, sys, urllib.parse
kind, out, fname = sys.argv[1], sys.argv[2], sys.argv[3]

def b64_lines(data):
    enc = base64.b64encode(data)
    return b"".join(enc[j:j + 76] + b"\r\n" for j in range(0, len(enc), 76))

def word(text):
    return "=?UTF-8?B?" + base64.b64encode(text.encode()).decode() + "?="

head = ("From: " + word("山田太郎") + " <yamada@example.jp>\r\nTo: tarnwick@localhost\r\n"
        "Date: Sun, 13 Dec 2026 10:00:00 +0900\r\nMessage-ID: <big-" + kind + "@tarnwick.test>\r\n"
        "MIME-Version: 1.0\r\n")
if kind == "text":
    lines = []
    size = 0
    i = 0
    while size < 37_500_000:
        line = (f"{i:08d} 会議の資料を送ります。ご確認のほど、よろしくお願いいたします。"
                f" meeting notes, line {i}\r\n") if i % 3 else f"{i:08d} plain ASCII line of the long report\r\n"
        lines.append(line)
        size += len(line.encode())
        i += 1
    body = "".join(lines).encode()
    raw = (head + "Subject: " + word("大きな本文") + "\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n").encode()
    raw += b64_lines(body)
else:
    data = os.urandom(37_000_000)
    with open(out + ".bin", "wb") as f:
        f.write(data)
    text = "お世話になっております。\r\n図面を添付しますので、ご確認ください。\r\n".encode("iso2022_jp")
    quoted = urllib.parse.quote(fname.encode())
    raw = (head + "Subject: " + word("図面の送付") + "\r\n"
           "Content-Type: multipart/mixed; boundary=\"=_big_b\"\r\n\r\n"
           "--=_big_b\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
           ).encode() + text + (
           "--=_big_b\r\nContent-Type: application/octet-stream; name=\"" + word(fname) + "\"\r\n"
           "Content-Disposition: attachment; filename*=UTF-8''" + quoted + "\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n").encode() + b64_lines(data) + b"--=_big_b--\r\n"
with open(out, "wb") as f:
    f.write(raw)
PY
}

# receive DIR LABEL: one receive run under /usr/bin/time -v; prints the peak RSS in KB.
receive() {
  local code=0
  (cd "$1" && /usr/bin/time -v -o "$work/time-$2" "$tool" --folder "$1" receive >"$work/out-$2" 2>"$work/err-$2") ||
    code=$?
  if [ "$code" != 0 ]; then
    echo "$2: receive exited $code" >&2; cat "$work/err-$2" >&2; exit 1
  fi
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-$2"
}

fail() { bench_fail "$@"; }

# The baseline: a run that logs in and finds nothing.
program_folder "$work/pf-empty"
base=$(receive "$work/pf-empty" empty)

printf '%-34s %12s %12s %16s %10s\n' "mail" "size (MiB)" "peak (MiB)" "peak-base (MiB)" "ratio"
printf '%-34s %12s %12.1f %16s %10s\n' "empty mailbox (baseline)" "-" "$(echo "$base / 1024" | bc -l)" "-" "-"

for kind in text attach; do
  mail=$work/mail-$kind.eml
  make_mail "$kind" "$mail"
  size=$(stat -c %s "$mail")
  pf=$work/pf-$kind
  program_folder "$pf"
  deliver_file "$mail"
  peak=$(receive "$pf" "$kind")

  # Stored once, and gone from the server.
  [ "$(left)" = 0 ] || fail "$kind: $(left) mail(s) left on the server"
  stored=$("$tool" --folder "$pf" list | awk '/^vbmdata10.data/ {print $2}')
  [ "$stored" = 1 ] || fail "$kind: mailbox 10 holds '${stored}' records, not 1"
  "$tool" --folder "$pf" dump vbmdata10.data > "$work/dump-$kind"
  /usr/bin/python3 - "$kind" "$work/dump-$kind" <<'PY' || fail "$kind: the stored record is wrong"
import json, sys
kind, path = sys.argv[1], sys.argv[2]
r = json.loads(open(path, encoding="utf-8").readline())
want_subject = "大きな本文" if kind == "text" else "図面の送付"
want_body = "00000000 plain ASCII line" if kind == "text" else "お世話になっております。"
# A text longer than the record starts with the notice naming the whole mail saved beside it.
body = r["Body"]
if kind == "text" and body.startswith("このメールは本文が長く記録に収まらないため"):
    body = body.split("\r\n", 1)[-1]
ok = r["Subject"].strip() == want_subject and "yamada@example.jp" in r["From"] and body.startswith(want_body)
if not ok:
    print("record:", r["Subject"], r["From"], r["Body"][:80], file=sys.stderr)
sys.exit(0 if ok else 1)
PY
  if [ "$kind" = attach ]; then
    saved="$pf/添付フォルダ/$attachment_name"
    [ -f "$saved" ] || fail "attach: $saved not written; the folder holds: $(ls "$pf/添付フォルダ")"
    cmp -s "$saved" "$mail.bin" || fail "attach: $saved differs from the bytes sent"
  fi
  label="50 MB UTF-8 text (base64)"
  [ "$kind" = attach ] && label="50 MB, 37 MB attachment (base64)"
  printf '%-34s %12.1f %12.1f %16.1f %9.2fx\n' "$label" "$(echo "$size / 1048576" | bc -l)" \
    "$(echo "$peak / 1024" | bc -l)" "$(echo "($peak - $base) / 1024" | bc -l)" \
    "$(echo "($peak - $base) * 1024 / $size" | bc -l)"
  rm -rf "$pf" "$mail" "$mail.bin"
done
echo "target: ratio at most 1.50x for both mails"
echo "checked: each run exited 0, stored its mail in mailbox 10 and left nothing on the server; the attachment is byte-identical"

# Sending. send DIR LABEL [ARGS...]: one `tarnwick-data send` under /usr/bin/time -v; prints the peak RSS in KB.
send() {
  local dir=$1 label=$2 code=0
  shift 2
  (cd "$dir" && /usr/bin/time -v -o "$work/time-$label" "$tool" --folder "$dir" send --to tarnwick@localhost \
    --subject "$label" "$@" </dev/null >"$work/out-$label" 2>"$work/err-$label") || code=$?
  if [ "$code" != 0 ]; then
    echo "$label: send exited $code" >&2; cat "$work/err-$label" >&2; exit 1
  fi
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-$label"
}
spf=$work/pf-send
program_folder "$spf"
printf 'SMTP=127.0.0.1:%s\r\nPOP3=127.0.0.1:%s\r\nMAIL=me@localhost\r\nAPOP=0\r\n' "$TARNWICK_TEST_SMTP_PORT" \
  "$TARNWICK_TEST_POP3_PORT" > "$spf/vbmail.ini"
: > "$spf/empty.txt"
find "$TARNWICK_TEST_MAILDIR/new" "$TARNWICK_TEST_MAILDIR/cur" -type f -delete
send_base=$(send "$spf" send-plain --body-file "$spf/empty.txt")
big=$work/設計図面_送信.bin
head -c "$((send_mb * 1000000))" /dev/urandom > "$big"
big_size=$(stat -c %s "$big")
send_peak=$(send "$spf" send-attach --body-file "$spf/empty.txt" --attach "$big")
/usr/bin/python3 - "$TARNWICK_TEST_MAILDIR" "$big" <<'PY' || fail "send: the attachment did not arrive byte for byte"
import email, email.policy, glob, os, sys
maildir, original = sys.argv[1], sys.argv[2]
files = glob.glob(os.path.join(maildir, "new", "*")) + glob.glob(os.path.join(maildir, "cur", "*"))
found = 0
for path in files:
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.compat32)
    if msg["Subject"] != "send-attach":
        continue
    for part in msg.walk():
        if part.get_content_maintype() != "multipart" and part.get_filename():
            with open(original, "rb") as f:
                if part.get_payload(decode=True) != f.read():
                    sys.exit("attachment differs")
            found += 1
sys.exit(0 if found == 1 else "found %d attachments" % found)
PY
printf '%-34s %12s %12s %16s %10s\n' "sending" "file (MiB)" "peak (MiB)" "peak-base (MiB)" "peak/file"
printf '%-34s %12s %12.1f %16s %10s\n' "mail without attachment (baseline)" "-" "$(echo "$send_base / 1024" | bc -l)" "-" "-"
printf '%-34s %12.1f %12.1f %16.1f %9.2fx\n' "one ${send_mb} MB attachment" "$(echo "$big_size / 1048576" | bc -l)" \
  "$(echo "$send_peak / 1024" | bc -l)" "$(echo "($send_peak - $send_base) / 1024" | bc -l)" \
  "$(echo "$send_peak * 1024 / $big_size" | bc -l)"
echo "target: peak at most 1.50x the file's size"
echo "checked: the send exited 0 and the mail arrived with the attachment byte for byte"
