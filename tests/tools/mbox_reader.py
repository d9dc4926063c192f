#!/usr/bin/python3
"""An independent mailbox-file reader and writer for the export and import tests: Python's mailbox and
email packages, with ISO-2022-JP decoded as modern mail readers do (tests/compose/decode_mail.py).

  mbox_reader.py read FILE          one JSON list: {subject, from, to, date, body} per message, in order
  mbox_reader.py write OUT EML...   writes the mails into a new mailbox file OUT with mailbox.mbox and prints
                                    one JSON list of the subjects the reader decodes from them
Bodies: the first text/plain part decoded, CR LF as LF, the mboxrd quoting (which Python's reader leaves
in place) undone, one final line end dropped."""

import email
import email.policy
import json
import mailbox
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "compose"))
import decode_mail  # noqa: E402

# Shift_JIS labels are read as Windows' code page 932, as mail readers do.
_CP932_LABELS = {"shift_jis", "shift-jis", "x-sjis", "sjis", "windows-31j"}


_decode_bytes = decode_mail.decode_bytes


def decode_bytes(data, charset):
    if charset and charset.lower() in _CP932_LABELS:
        charset = "cp932"
    return _decode_bytes(data, charset)


decode_mail.decode_bytes = decode_bytes
decode_header = decode_mail.decode_header


def unfolded(value):
    return None if value is None else re.sub(r"\r?\n(?=[ \t])", "", str(value))


def header(msg, name):
    return decode_header(unfolded(msg[name]))


def body_of(msg):
    for part in msg.walk():
        if part.is_multipart() or part.get_content_type() != "text/plain":
            continue
        text = decode_bytes(part.get_payload(decode=True) or b"", part.get_content_charset())
        text = text.replace("\r\n", "\n")
        text = re.sub(r"(?m)^>(>*From )", r"\1", text)
        return text[:-1] if text.endswith("\n") else text
    return None


def read(path):
    out = []
    for msg in mailbox.mbox(path, create=False):
        out.append({"subject": header(msg, "Subject"), "from": header(msg, "From"), "to": header(msg, "To"),
                    "date": header(msg, "Date"), "body": body_of(msg), "separator": msg.get_from()})
    json.dump(out, sys.stdout, ensure_ascii=False)


def write(path, files):
    box = mailbox.mbox(path, create=True)
    subjects = []
    for name in files:
        with open(name, "rb") as f:
            raw = f.read()
        box.add(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.compat32)
        subjects.append(header(msg, "Subject"))
    box.flush()
    box.close()
    json.dump(subjects, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write(sys.argv[2], sys.argv[3:])
