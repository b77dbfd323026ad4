#!/usr/bin/python3
"""Reads a delivered message's attachments as a mail reader does.

Usage: judge_attachments.py FILE TEXT-HEX [NAME-HEX PATH]...
The message is parsed with Python's email package (policy=email.policy.default). It
must be multipart/mixed with the text first (TEXT, UTF-8 in hex) and then one part
for each NAME and PATH, in order, whose file name is NAME and whose bytes are the
file's. No Bcc field may be there. Every difference is printed; status 1 if any.
"""
import email
import email.policy
import sys


def main():
    path, text = sys.argv[1], bytes.fromhex(sys.argv[2]).decode("utf-8")
    files = [(bytes.fromhex(sys.argv[i]).decode("utf-8"), sys.argv[i + 1]) for i in range(3, len(sys.argv), 2)]
    msg = email.message_from_bytes(open(path, "rb").read(), policy=email.policy.default)
    problems = []

    def check(what, got, want):
        if got != want:
            problems.append("%s: got %r, want %r" % (what, got if len(repr(got)) < 200 else repr(got)[:200],
                                                    want if len(repr(want)) < 200 else repr(want)[:200]))

    check("type", msg.get_content_type(), "multipart/mixed")
    check("Bcc field", msg["bcc"], None)
    parts = list(msg.iter_parts()) if msg.is_multipart() else []
    check("parts", len(parts), 1 + len(files))
    if parts:
        check("text type", parts[0].get_content_type(), "text/plain")
        check("text", parts[0].get_content().replace("\r\n", "\n"), text)
    for (name, file), part in zip(files, parts[1:]):
        check(name + ": disposition", part.get_content_disposition(), "attachment")
        check(name + ": file name", part.get_filename(), name)
        check(name + ": name=", part.get_param("name"), name)
        check(name + ": bytes", part.get_payload(decode=True), open(file, "rb").read())
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


main()
