#!/usr/bin/env bash
# Peak memory of `tarnwick-data import` on a mailbox file holding one big message: a multipart mail whose
# attachment is SIZE_MB of random bytes (base64, so the message is about 1.35 × that), and a UTF-8 text
# mail of about the same size. Each goes into a fresh program folder. Prints the message size, the peak
# RSS, the peak minus that of importing a one-line mail, and peak / message size; checks that each import
# exited 0, stored its one record and (for the attachment) wrote the file byte for byte.
# Usage: bench/import_memory.sh [BUILD_DIR] [SIZE_MB]   (SIZE_MB of the attachment, default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size_mb=${2:-300}
tool=$(cd "$(dirname "$build/Tarnwick/tarnwick-data")" 2>/dev/null && pwd)/tarnwick-data
[ -x "$tool" ] || { echo "build $build/Tarnwick/tarnwick-data first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }
work=$(mktemp -d /tmp/tarnwick-importmem.XXXXXX)
trap 'rm -rf "$work"' EXIT

# make KIND OUT SIZE_MB: one-message mailbox file OUT; "attach" also writes the attachment's bytes to OUT.bin.
make_mbox() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import base64, os, sys
kind, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3]) * 1024 * 1024
head = (b"From sender@example.jp Sun Dec 13 10:00:00 2026\n"
        b"From: sender@example.jp\nDate: Sun, 13 Dec 2026 10:00:00 +0900\nMIME-Version: 1.0\n")
with open(out, "wb") as f:
    f.write(head)
    if kind == "tiny":
        f.write(b"Subject: tiny\nContent-Type: text/plain; charset=UTF-8\n\nhello\n\n")
    elif kind == "attach":
        data = os.urandom(size)
        with open(out + ".bin", "wb") as b:
            b.write(data)
        f.write(b"Subject: big attachment\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
                b"--b1\nContent-Type: text/plain; charset=UTF-8\n\n" + "図面を添付します。\n".encode() +
                b"--b1\nContent-Type: application/octet-stream\n"
                b"Content-Disposition: attachment; filename=\"big.bin\"\nContent-Transfer-Encoding: base64\n\n")
        enc = base64.b64encode(data)
        for j in range(0, len(enc), 76 * 4096):
            chunk = enc[j:j + 76 * 4096]
            f.write(b"".join(chunk[k:k + 76] + b"\n" for k in range(0, len(chunk), 76)))
        f.write(b"--b1--\n\n")
    else:
        f.write(b"Subject: big text\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n")
        line = ("会議の資料を送ります。ご確認のほど、よろしくお願いいたします。 meeting notes\n").encode()
        written = 0
        block = line * 4096
        while written < size * 4 // 3:
            f.write(block)
            written += len(block)
        f.write(b"\n")
PY
}

# run KIND: imports the file into a fresh folder; prints "bytes peak_kb"
run() {
  local kind=$1 dir="$work/$1"
  mkdir -p "$dir"
  "$tool" --folder "$dir" init
  /usr/bin/time -v -o "$dir/time.txt" "$tool" --folder "$dir" import "$work/$kind.mbox" >"$dir/out.txt" 2>"$dir/err.txt" ||
    { echo "import of $kind failed:" >&2; cat "$dir/err.txt" >&2; exit 1; }
  local records
  records=$("$tool" --folder "$dir" list | awk '$1 == "vbmdata10.data" {print $2}')
  [ "$records" = 1 ] || { echo "$kind: mailbox 10 holds '$records' records, not 1" >&2; exit 1; }
  if [ "$kind" = attach ]; then
    cmp -s "$work/attach.mbox.bin" "$dir/★MAilData/添付/big.bin" 2>/dev/null ||
      cmp -s "$work/attach.mbox.bin" "$(find "$dir" -name 'big*.bin' | head -1)" ||
      { echo "attachment differs" >&2; exit 1; }
  fi
  echo "$(stat -c %s "$work/$kind.mbox") $(awk -F': ' '/Maximum resident/ {print $2}' "$dir/time.txt")"
}

for kind in tiny attach text; do make_mbox "$kind" "$work/$kind.mbox" "$size_mb"; done
read -r _ base < <(run tiny)
printf '%-8s %12s %12s %14s %8s\n' kind "message MB" "peak MB" "peak-base MB" "peak/msg"
for kind in attach text; do
  read -r bytes peak < <(run "$kind")
  awk -v k="$kind" -v b="$bytes" -v p="$peak" -v base="$base" 'BEGIN {
    printf "%-8s %12.1f %12.1f %14.1f %8.2f\n", k, b / 1048576, p / 1024, (p - base) / 1024, p * 1024 / b }'
done
