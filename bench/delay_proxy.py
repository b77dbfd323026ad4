#!/usr/bin/python3
"""A TCP proxy on loopback that delays each direction, and counts the round trips.

Usage: delay_proxy.py TARGET_PORT DELAY_MS
Prints "PORT <n>" once it listens on 127.0.0.1, then one JSON line for each connection
that has ended:
  {"conn": N, "round_trips": R, "client_bursts": C, "server_bursts": S,
   "up": BYTES, "down": BYTES}
Every piece read from one side reaches the other DELAY_MS later, in order, so that a
client that waits for a reply waits twice the delay (one round trip). A burst is the
pieces one side sends with nothing from the other side in between. round_trips counts
the waits a client cannot avoid: the greeting, when the server speaks first, and each
client burst that the server answered before the client closed its side; a reply that
comes only after the client closed (to a QUIT it did not wait for, a TLS close) is not
one.
"""
import asyncio
import json
import sys
import time

TARGET = int(sys.argv[1])
DELAY = float(sys.argv[2]) / 1000.0


class Connection:
    count = 0

    def __init__(self):
        Connection.count += 1
        self.number = Connection.count
        self.last = None         # "c" or "s": who sent the last piece
        self.client_bursts = 0
        self.server_bursts = 0
        self.answered = 0        # client bursts followed by server data
        self.greeting = 0
        self.client_closed = False
        self.bytes = {"c": 0, "s": 0}

    def seen(self, side, size):
        self.bytes[side] += size
        if side == self.last:
            return
        if side == "c":
            self.client_bursts += 1
        else:
            self.server_bursts += 1
            if self.last is None:
                self.greeting = 1
            elif not self.client_closed:
                self.answered += 1
        self.last = side

    def report(self):
        return {"conn": self.number, "round_trips": self.greeting + self.answered,
                "client_bursts": self.client_bursts, "server_bursts": self.server_bursts,
                "up": self.bytes["c"], "down": self.bytes["s"]}


async def carry(reader, writer, side, conn):
    """Reads from one side and writes to the other DELAY later, in order."""
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                try:
                    writer.write_eof()
                except OSError:
                    pass
                return
            writer.write(data)
            try:
                await writer.drain()
            except OSError:
                return

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            conn.seen(side, len(data))
            queue.put_nowait((time.monotonic() + DELAY, data))
    except OSError:
        pass
    if side == "c":
        conn.client_closed = True
    queue.put_nowait((time.monotonic() + DELAY, None))
    await sender


async def handle(client_reader, client_writer):
    conn = Connection()
    # The connection reaches the server one delay later, as the first packet would:
    # a client that waits for the greeting waits a whole round trip.
    await asyncio.sleep(DELAY)
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", TARGET)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(carry(client_reader, server_writer, "c", conn),
                         carry(server_reader, client_writer, "s", conn))
    client_writer.close()
    server_writer.close()
    print(json.dumps(conn.report()), flush=True)


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
