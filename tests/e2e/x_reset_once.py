#!/usr/bin/env python3
"""An X display that resets its first connection, as a busy X server may, and
passes every later one on to the real display in $DISPLAY.

Usage: x_reset_once.py   (prints "ready N" once display :N accepts clients)
"""
import os
import socket
import struct
import sys
import threading

number = os.environ["DISPLAY"].rsplit(":", 1)[1].split(".")[0]
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
# A display number of our own, on the abstract socket the X library tries first.
for own in range(3000 + os.getpid() % 2000, 60000):
    try:
        listener.bind("\0/tmp/.X11-unix/X%d" % own)
        break
    except OSError:
        continue
listener.listen(16)
print("ready", own, flush=True)


def pump(a, b):
    try:
        while data := a.recv(65536):
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


reset = False
while True:
    client, _ = listener.accept()
    start = client.recv(12)  # the start of the set-up request
    if not start:  # a probe that only connects
        client.close()
        continue
    if not reset:
        reset = True
        client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        client.close()
        continue
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.connect("\0/tmp/.X11-unix/X" + number)
    server.sendall(start)
    for a, b in ((client, server), (server, client)):
        threading.Thread(target=pump, args=(a, b), daemon=True).start()
