#!/usr/bin/python3
"""An independent reader for the send tests: Python's email package for the structure and the
transfer encodings, and ISO-2022-JP decoded as modern mail readers decode it (NEC row 13 included:
JIS -> Shift_JIS -> CP932), which Python's own iso2022_jp codec cannot.
Prints one JSON object: subject, to, from, body (text of the first text/plain part, CR LF as LF),
attachments [{name (Content-Disposition's filename, RFC 2231 or RFC 2047), type_name (Content-Type's
name, which older readers use), sha256, size}]."""

import email
import email.header
import email.policy
import email.utils
import hashlib
import json
import sys


def jis_to_text(data):
    out = bytearray()
    mode = "ascii"
    i = 0
    while i < len(data):
        if data[i] == 0x1B and i + 2 < len(data):
            seq = bytes(data[i + 1:i + 3])
            if seq in (b"$B", b"$@"):
                mode = "jis"
            elif seq in (b"(B", b"(J"):
                mode = "ascii"
            elif seq == b"(I":
                mode = "kana"
            else:
                raise ValueError("unknown escape %r" % seq)
            i += 3
            continue
        b = data[i]
        if mode == "jis" and b not in (0x0A, 0x0D):
            j1, j2 = b, data[i + 1]
            if j1 % 2:
                s2 = j2 + 0x1F + (1 if j2 >= 0x60 else 0)
            else:
                s2 = j2 + 0x7E
            s1 = ((j1 - 0x21) >> 1) + 0x81
            if s1 > 0x9F:
                s1 += 0x40
            out += bytes([s1, s2])
            i += 2
        elif mode == "kana" and b not in (0x0A, 0x0D):
            out.append(b + 0x80)
            i += 1
        else:
            out.append(b)
            i += 1
    return out.decode("cp932")


def decode_bytes(data, charset):
    charset = (charset or "us-ascii").lower()
    if charset == "iso-2022-jp":
        return jis_to_text(data)
    return data.decode(charset)


def decode_header(value):
    if value is None:
        return None
    return "".join(decode_bytes(part, cs) if isinstance(part, bytes) else part
                   for part, cs in email.header.decode_header(str(value)))


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    # compat32 keeps the raw header words, so that the charset decoding above is the one used.
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    result = {"subject": decode_header(msg["Subject"]), "to": decode_header(msg["To"]),
              "from": decode_header(msg["From"]), "body": None, "attachments": [], "defects": []}
    for part in msg.walk():
        result["defects"] += [type(d).__name__ for d in part.defects]
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        filename = part.get_filename()
        if filename is not None or part.get_content_disposition() == "attachment":
            type_name = part.get_param("name")
            if isinstance(type_name, tuple):  # an RFC 2231 value
                type_name = email.utils.collapse_rfc2231_value(type_name)
            result["attachments"].append({"name": decode_header(filename) if filename else None,
                                          "type_name": decode_header(type_name) if type_name else None,
                                          "sha256": hashlib.sha256(payload).hexdigest(), "size": len(payload)})
        elif part.get_content_type() == "text/plain" and result["body"] is None:
            result["body"] = decode_bytes(payload, part.get_content_charset()).replace("\r\n", "\n")
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
