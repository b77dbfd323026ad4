#!/usr/bin/python3
"""Whole-process command-line sends next to curl, msmtp and swaks, interleaved.

Two servers on loopback: Postfix's smtp-sink, and bench/discard_server (ours: it
reads and answers, nothing else). Bodies: a 3-line message, 1, 10, 50 and 200 MiB of
ordinary lines, and 50 MiB of lone "." lines. In every round each client sends once,
in turn (the order turns from round to round); a client's time is compared with
curl's of the same round, and the ratios' minimum, median and maximum are reported,
with the median wall time and the peak memory of one run under /usr/bin/time.
curl and swaks send the finished message (CR LF, as it goes out); msmtp and Wendlow
get LF text and convert it. For the 200 MiB body Wendlow also reads it from a FIFO
("wendlow-fifo": a body that can be read only once, so it waits in a scratch file).
Reports only; the exit status is 0 whatever the figures.

Usage: bench/cli_bench.py [BUILD_DIR] [--rounds N] [--cases 3-line,1,10,50,200,dots]
"""
import argparse
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = "An ordinary line of the report with words and numbers 0123456789, filler\n"
HEADER = ("From: me@example.org\nTo: Ann <ann@example.org>\nSubject: Benchmark\n"
          "Date: Mon, 05 Jul 1999 14:03:22 +0100\n\n")
MIB = 1024 * 1024
# Rounds for each case unless --rounds says otherwise: the large ones take long.
CASES = [("3-line", 40), ("1", 20), ("10", 11), ("50", 7), ("200", 3), ("dots", 7)]


def write_files(work, case):
    """The body (LF) and the finished message (CR LF) and an LF message, in pieces."""
    body, lf, crlf = (os.path.join(work, n) for n in ("body.txt", "message-lf.eml", "message-crlf.eml"))
    if case == "3-line":
        pieces, count = ["Hello Ann,\nthe report is attached in spirit.\nRegards\n"], 1
    elif case == "dots":
        pieces, count = [".\n" * 65536], 50 * MIB // (2 * 65536)
    else:
        block = LINE * 1000
        pieces, count = [block], int(case) * MIB // len(block)
    with open(body, "w") as b, open(lf, "w") as l, open(crlf, "wb") as c:
        l.write(HEADER)
        c.write(HEADER.replace("\n", "\r\n").encode())
        for piece in pieces:
            crlf_piece = piece.replace("\n", "\r\n").encode()
            for _ in range(count):
                b.write(piece)
                l.write(piece)
                c.write(crlf_piece)
    return body, lf, crlf


class Fifo:
    """A FIFO that a cat fills with a file while the client runs: the body as a pipe gives it."""

    def __init__(self, path, source):
        self.path, self.source = path, source
        if not os.path.exists(path):
            os.mkfifo(path, 0o600)

    def __enter__(self):
        # The shell's open waits for the client to open the other end.
        self.writer = subprocess.Popen(["sh", "-c", 'exec cat -- "$0" > "$1"', self.source, self.path],
                                       stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        self.writer.wait()


def clients(build, port, home, body, lf, crlf, fifo=None):
    """Name, argument vector, standard input file, environment, FIFO to fill (or None)."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    wendlow_env = dict(env, HOME=home)
    server = "127.0.0.1:%d" % port
    wendlow = [os.path.join(build, "app", "wendlow"), "Ann", "ann@example.org"]
    cs = [
        ("wendlow", wendlow + [body, "Benchmark"], None, wendlow_env, None),
        ("curl", ["curl", "-s", "smtp://" + server, "--mail-from", "me@example.org", "--mail-rcpt", "ann@example.org",
                  "-T", crlf], None, env, None),
        ("msmtp", ["msmtp", "--host=127.0.0.1", "--port=%d" % port, "--auth=off", "--tls=off",
                   "--from=me@example.org", "ann@example.org"], lf, env, None),
        ("swaks", ["swaks", "--server", server, "--from", "me@example.org", "--to", "ann@example.org",
                   "--data", "@" + crlf, "--silent", "3"], None, env, None),
    ]
    if fifo:
        cs.append(("wendlow-fifo", wendlow + [fifo.path, "Benchmark"], None, wendlow_env, fifo))
    return cs


def run(argv, stdin_path, env, fifo=None, wrap=()):
    """Wall seconds and exit status of one run."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    with fifo or contextlib.nullcontext():
        start = time.perf_counter()
        status = subprocess.call(list(wrap) + argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=env)
        wall = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    return wall, status


def peak_mib(argv, stdin_path, env, work, fifo=None):
    """Peak resident memory of one run, from GNU time (its own small size is the floor)."""
    out = os.path.join(work, "time.out")
    run(argv, stdin_path, env, fifo, ["/usr/bin/time", "-f", "%M", "-o", out])
    with open(out) as f:
        return int(f.read().split()[-1]) / 1024.0


class Servers:
    def __init__(self, build, work):
        self.procs = []
        discard = subprocess.Popen([os.path.join(build, "bench", "discard_server")], stdout=subprocess.PIPE)
        self.procs.append(discard)
        self.ports = {"discard": int(discard.stdout.readline())}
        with socket_free_port() as port:
            pass
        sink = ["smtp-sink"] + (["-u", "nobody"] if os.geteuid() == 0 else []) + ["127.0.0.1:%d" % port, "64"]
        self.procs.append(subprocess.Popen(sink, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.ports["smtp-sink"] = port
        wait_listening(port)
        self.homes = {}
        for name, port in self.ports.items():
            home = os.path.join(work, "home-" + name)
            os.makedirs(os.path.join(home, ".config", "Corvane"))
            with open(os.path.join(home, ".config", "Corvane", "Wendlow.conf"), "w") as f:
                f.write("[Options]\nPOS=127.0.0.1:%d\nEM=me@example.org\n" % port)
            self.homes[name] = home

    def close(self):
        for p in self.procs:
            p.kill()
            p.wait()


class socket_free_port:
    def __enter__(self):
        import socket
        self.s = socket.socket()
        self.s.bind(("127.0.0.1", 0))
        return self.s.getsockname()[1]

    def __exit__(self, *exc):
        self.s.close()


def wait_listening(port):
    import socket
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.01)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--cases", default=",".join(c for c, _ in CASES))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    wanted = args.cases.split(",")
    work = tempfile.mkdtemp(prefix="wendlow-cli-bench-")
    servers = Servers(build, work)
    try:
        print("whole-process sends; ratio = client / curl within a round (min / median / max)")
        for case, default_rounds in CASES:
            if case not in wanted:
                continue
            rounds = args.rounds or default_rounds
            body, lf, crlf = write_files(work, case)
            size = os.path.getsize(body)
            fifo = Fifo(os.path.join(work, "body.fifo"), body) if case == "200" else None
            for server, port in servers.ports.items():
                cs = clients(build, port, servers.homes[server], body, lf, crlf, fifo)
                walls = {c[0]: [] for c in cs}
                failed = set()
                for r in range(rounds):
                    turn = cs[r % len(cs):] + cs[:r % len(cs)]
                    for name, argv, stdin, env, feed in turn:
                        wall, status = run(argv, stdin, env, feed)
                        walls[name].append(wall)
                        if status != 0:
                            failed.add(name)
                print("\n%s body (%d bytes) to %s, %d rounds" % (case, size, server, rounds))
                for name, argv, stdin, env, feed in cs:
                    ratios = [a / b for a, b in zip(walls[name], walls["curl"])]
                    print("  %-12s median %8.1f ms   ratio %.2f / %.2f / %.2f   peak %6.1f MiB%s" % (
                        name, statistics.median(walls[name]) * 1000, min(ratios), statistics.median(ratios),
                        max(ratios), peak_mib(argv, stdin, env, work, feed), "   (FAILED)" if name in failed else ""))
    finally:
        servers.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
