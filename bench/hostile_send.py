#!/usr/bin/python3
"""Command-line sends that a hostile server or a hostile body would make costly.

- A server that answers DATA with 354 and then stops reading, during a 50 MB send:
  the time until Wendlow gives up, next to its send time-out (3 minutes).
- /dev/zero and a 100 GB sparse file as the body: the time until Wendlow refuses
  them, and its peak resident memory.

It reports only; its exit status is 0 whatever the figures. The stalled send takes
as long as the send time-out.

Usage: bench/hostile_send.py [BUILD_DIR [CASE...]]   (default: build; cases: stall, zero, sparse)
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
WENDLOW = os.path.join(BUILD, "app", "wendlow")
SEND_TIMEOUT = 180.0


class Server:
    """SMTP on 127.0.0.1 with a thread per connection; with stall, it reads no more
    once it has said 354 (and keeps a small receive buffer, so the sender stalls soon)."""

    def __init__(self, stall):
        self.stall = stall
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.stalled_at = None
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            conn, _ = self.sock.accept()
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        f = conn.makefile("rb")
        conn.sendall(b"220 bench.example ESMTP\r\n")
        in_data = False
        for line in f:
            if in_data:
                if line == b".\r\n":
                    in_data = False
                    conn.sendall(b"250 2.0.0 queued\r\n")
                continue
            verb = line[:4].upper()
            if verb == b"EHLO":
                conn.sendall(b"250 bench.example\r\n")
            elif verb == b"DATA":
                conn.sendall(b"354 go ahead\r\n")
                if self.stall:
                    self.stalled_at = time.monotonic()
                    time.sleep(SEND_TIMEOUT * 3)  # reads nothing more; the client gives up first
                    return
                in_data = True
            elif verb == b"QUIT":
                conn.sendall(b"221 bye\r\n")
                break
            else:
                conn.sendall(b"250 ok\r\n")
        conn.close()


def run(argv, env):
    """Wall time in seconds, peak RSS in KiB, exit status, standard error."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace").strip()
    proc.stderr.close()
    return start, wall, usage.ru_maxrss, os.waitstatus_to_exitcode(status), err


def main():
    cases = sys.argv[2:] or ["stall", "zero", "sparse"]
    work = tempfile.mkdtemp(prefix="wendlow-hostile-")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "Corvane"))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    env["HOME"] = home

    def profile(server):
        with open(os.path.join(home, ".config", "Corvane", "Wendlow.conf"), "w") as f:
            f.write("[Options]\nPOS=127.0.0.1:%d\nEM=me@example.org\n" % server.port)

    print("%-34s %9s %10s %7s  %s" % ("case", "seconds", "peak RSS", "status", "bar"))
    for case in cases:
        if case == "stall":
            body = os.path.join(work, "50mb.txt")
            line = b"An ordinary line of the report with words and numbers 0123456789, filler\n"
            with open(body, "wb") as f:
                for _ in range(50 * 1024 * 1024 // (len(line) * 1000)):
                    f.write(line * 1000)
            server = Server(stall=True)
            profile(server)
            start, wall, rss, status, err = run([WENDLOW, "Ann", "ann@example.org", body, "Big"], env)
            # From the moment the server stopped reading.
            waited = start + wall - server.stalled_at if server.stalled_at else float("nan")
            ok = status == 75 and waited <= SEND_TIMEOUT * 1.1
            print("%-34s %9.1f %7d KiB %7d  status 75 within %.0f s: %s (%.1f s after the stall; %s)"
                  % ("stalled server, 50 MB body", wall, rss, status, SEND_TIMEOUT * 1.1,
                     "met" if ok else "NOT met", waited, err.replace("\n", " / ")))
            os.remove(body)
        elif case in ("zero", "sparse"):
            server = Server(stall=False)
            profile(server)
            if case == "zero":
                body, name = "/dev/zero", "/dev/zero as the body"
            else:
                body, name = os.path.join(work, "sparse.txt"), "100 GB sparse file as the body"
                with open(body, "wb") as f:
                    f.truncate(100 * 1024 ** 3)
            _, wall, rss, status, err = run([WENDLOW, "Ann", "ann@example.org", body, "Hi"], env)
            ok = status == 65 and wall < 1.0 and rss < 64 * 1024
            print("%-34s %9.3f %7d KiB %7d  status 65 within 1 s under 64 MiB: %s (%s)"
                  % (name, wall, rss, status, "met" if ok else "NOT met", err))
            if case == "sparse":
                os.remove(body)
        else:
            print("unknown case %s" % case)


if __name__ == "__main__":
    main()
