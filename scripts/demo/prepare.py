#!/usr/bin/python3
"""Prepares the demo: a program folder configured for the loopback test servers, and the sample mail
waiting on the POP3 server.

  prepare.py PROGRAM_FOLDER SERVERS_ENV MAIL_FOLDER

The program folder must already hold Tarnwick and tarnwick-data; its data folder is laid out here. The
servers' env file is the one tests/servers/start.sh writes."""

import os
import pathlib
import shutil
import struct
import subprocess
import sys
import time

# Two correspondents bound to mailboxes 1 and 2: the sender text exactly as their mail reads.
REGISTRY = [
    (1, "山田商事", "山田太郎 <taro@yamada-shoji.example.jp>"),
    (2, "佐藤デザイン", "佐藤花子 <hanako@sato-design.example.jp>"),
]
SPAM_KEYWORD = "未承諾広告"
ADDRESS_BOOK = [
    ("山田太郎", "taro@yamada-shoji.example.jp"),
    ("佐藤花子", "hanako@sato-design.example.jp"),
    ("鈴木一郎", "ichiro@example.jp"),
]
OWN_ADDRESS = "demo@tarnwick.example.jp"


def read_env(path):
    env = {}
    for line in pathlib.Path(path).read_text().splitlines():
        key, _, value = line.partition("=")
        env[key] = value
    return env


def fit(text, width):
    """A fixed-width text field: fitted to `width` characters, code page 932, cut to `width` bytes."""
    data = text.ljust(width)[:width].encode("cp932")[:width]
    return data.ljust(width, b" ")


def address_entry(name, address):
    # The address book pads a name with ideographic spaces to 30 characters.
    return fit(name.ljust(30, "\u3000"), 90) + b"\r\n" + struct.pack("<h", 1) + fit(address, 90)


def tool(program, *args):
    subprocess.run([str(program / "tarnwick-data"), "--folder", str(program), *args], check=True,
                   stdout=subprocess.DEVNULL)


def main():
    program, env_file, mail = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
    env = read_env(env_file)
    tool(program, "init")
    data = next(p for p in program.iterdir() if p.name.lower() == "★maildata")
    for number, name, address in REGISTRY:
        tool(program, "registry", "set", str(number), "--name", name, "--address", address)
    tool(program, "spam", "add", SPAM_KEYWORD)
    (data / "vbmdata20.data").write_bytes(b"".join(address_entry(n, a) for n, a in ADDRESS_BOOK))

    # Server settings in the folder the client starts in, the account beside the mailboxes.
    (program / "vbmail.ini").write_bytes(
        ("SMTP=127.0.0.1:%s\r\nPOP3=127.0.0.1:%s\r\nMAIL=%s\r\nAPOP=0\r\n"
         % (env["TARNWICK_TEST_SMTP_PORT"], env["TARNWICK_TEST_POP3_PORT"], OWN_ADDRESS)).encode("cp932"))
    account = data / "iniIdPass.ini"
    account.write_bytes(("[EXEINI]\r\nNAME=%s\r\nNAME2=%s\r\nNAME3=1\r\n"
                         % (env["TARNWICK_TEST_USER"], env["TARNWICK_TEST_PASSWORD"])).encode("cp932"))
    account.chmod(0o600)

    # The sample mail, delivered as a delivery agent does (tmp/, then new/), oldest first.
    maildir = pathlib.Path(env["TARNWICK_TEST_MAILDIR"])
    for i, eml in enumerate(sorted(mail.glob("*.eml"))):
        name = "%d.M%d.demo%02d" % (int(time.time()), i, i)
        tmp = maildir / "tmp" / name
        shutil.copyfile(eml, tmp)
        os.chown(tmp, 5000, 5000)
        os.rename(tmp, maildir / "new" / name)


if __name__ == "__main__":
    main()
