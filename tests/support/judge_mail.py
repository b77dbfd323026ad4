#!/usr/bin/python3
"""Reads a delivered message as a mail reader does and compares it with what was typed.

Usage: judge_mail.py FILE NAME ADDRESS SUBJECT BODY [CHARSET]
NAME, ADDRESS, SUBJECT and BODY are the typed bytes in hex (UTF-8, or Latin-1 where
they are not valid UTF-8). CHARSET is the body's expected charset ("" for a message
without MIME lines). The message is parsed with Python's email package
(policy=email.policy.default); every difference is printed, and the exit status is 1
when there is one.
"""
import email
import email.policy
import re
import sys


def typed(hex_text):
    raw = bytes.fromhex(hex_text)
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def main():
    path, name, address, subject, body = sys.argv[1], *map(typed, sys.argv[2:6])
    charset = sys.argv[6] if len(sys.argv) > 6 else ""
    raw = open(path, "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    problems = []

    def check(what, got, want):
        if got != want:
            problems.append("%s: got %r, want %r" % (what, got, want))

    to = msg["to"]
    check("recipients", len(to.addresses), 1)
    if to.addresses:
        check("name", to.addresses[0].display_name, name)
        check("address", to.addresses[0].addr_spec, address)
    check("subject", str(msg["subject"]), subject)
    check("header defects", [(h, d) for h in msg.keys() for d in msg[h].defects], [])
    check("message defects", msg.defects, [])

    # The text as typed, with its line ends as LF; the wire form adds one empty line.
    want = re.sub(r"\r\n|\r", "\n", body)
    if want and not want.endswith("\n"):
        want += "\n"
    want += "\n"
    got = msg.get_content().replace("\r\n", "\n")
    check("body", got, want)
    check("charset", msg.get_content_charset() if "content-type" in msg else "", charset)
    check("transfer encoding", msg.get("content-transfer-encoding", ""), "quoted-printable" if charset else "")

    ids = msg.get_all("message-id", [])
    check("message-ids", len(ids), 1)
    if ids and not re.fullmatch(r"<[0-9a-f]{32}@[A-Za-z0-9.-]+>", str(ids[0])):
        problems.append("message-id: %r" % str(ids[0]))

    # Lines within RFC 5322's limit; 7-bit once anything is encoded.
    head, _, _ = raw.partition(b"\r\n\r\n")
    for line in raw.split(b"\r\n"):
        if len(line) > 998:
            problems.append("a line of %d bytes" % len(line))
    for line in head.split(b"\r\n"):
        if b"=?" in line and len(line) > 78:
            problems.append("an encoded header line of %d characters: %r" % (len(line), line))
    if charset and any(b > 127 for b in raw):
        problems.append("8-bit bytes in an encoded message")

    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
