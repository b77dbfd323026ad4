#!/usr/bin/python3
"""A real SMTP server (Debian's aiosmtpd) on loopback that keeps each message.

Usage: smtp_sink.py FOLDER [ADDRESS=REPLY ...]
Prints "PORT <n>" once it listens. Each accepted message is saved as FOLDER/msg-N.eml
(the message data exactly as received, dot transparency undone) with FOLDER/msg-N.json
(HELO name, sender, recipients). A recipient named in ADDRESS=REPLY is answered with
that reply, for example "busy@example.org=451 4.3.0 Try again later".
"""
import asyncio
import json
import os
import socket
import sys

from aiosmtpd.smtp import SMTP


class Sink:
    def __init__(self, folder, refusals):
        self.folder = folder
        self.refusals = refusals
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refusals:
            return self.refusals[address]
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "msg-%d" % self.count)
        meta = {"helo": session.host_name, "from": envelope.mail_from, "to": envelope.rcpt_tos}
        # Written before the reply goes out, so a client that saw 250 finds the file.
        for suffix, data in ((".json", json.dumps(meta).encode()), (".eml", envelope.original_content)):
            with open(base + suffix + ".tmp", "wb") as f:
                f.write(data)
            os.rename(base + suffix + ".tmp", base + suffix)
        return "250 OK: queued as %d" % self.count


def main():
    folder = sys.argv[1]
    refusals = dict(arg.split("=", 1) for arg in sys.argv[2:])
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    handler = Sink(folder, refusals)
    factory = lambda: SMTP(handler, data_size_limit=None, hostname="sink.example", loop=loop)
    loop.run_until_complete(loop.create_server(factory, sock=sock))
    print("PORT", sock.getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
