#!/usr/bin/python3
"""The Outbox's figures, reported only (the exit status is 0 whatever they are):

 1. 100 waiting messages sent by `wendlow-sendmail -q`, next to msmtp's queue script
    (Debian's msmtp: /usr/libexec/msmtp/msmtpq/msmtpq, flushed as msmtp-queue -r does) sending the
    same 100 to the same aiosmtpd on loopback; the connections each one used.
 2. What keeping costs a command-line send that fails at once: `wendlow NAME ADDRESS
    FILE` against a port nobody listens on, next to `wendlow --queue ...`, which keeps
    the message (fsync of the file and of its folder included), run after run.

Usage: bench/outbox_queue.py [BUILD_DIR]   (default: build)
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
WENDLOW = os.path.join(BUILD, "app", "wendlow")
SENDMAIL = os.path.join(BUILD, "app", "wendlow-sendmail")
MSMTPQ = "/usr/libexec/msmtp/msmtpq/msmtpq"
PYTHON = "/usr/bin/python3"
MESSAGES = 100
ROUNDS = 3


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def timed(argv, env, stdin=None):
    start = time.perf_counter()
    p = subprocess.run(argv, env=env, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return time.perf_counter() - start, p.returncode, p.stderr.decode(errors="replace")


class Sink:
    def __init__(self, work):
        self.folder = os.path.join(work, "sink")
        os.makedirs(self.folder)
        self.proc = subprocess.Popen([PYTHON, os.path.join(ROOT, "tests", "support", "smtp_sink.py"), self.folder,
                                      "--record"], stdout=subprocess.PIPE)
        self.port = int(self.proc.stdout.readline().split()[1])

    def counts(self):
        names = os.listdir(self.folder)
        return sum(n.endswith(".eml") for n in names), sum(n.startswith("wire-") for n in names)

    def clear(self):
        # The recorder writes a connection's file once it has ended.
        time.sleep(0.2)
        for n in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, n))

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def home(work, name):
    h = os.path.join(work, name)
    os.makedirs(os.path.join(h, ".config", "Corvane"))
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_STATE_HOME")}
    env["HOME"] = h
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent"
    return h, env


def wendlow_profile(h, port):
    with open(os.path.join(h, ".config", "Corvane", "Wendlow.conf"), "w") as f:
        f.write("[Options]\nPOS=127.0.0.1:%d\nEM=me@example.org\n" % port)


def msmtp_profile(h, port):
    path = os.path.join(h, ".msmtprc")
    with open(path, "w") as f:
        f.write("defaults\nauth off\ntls off\naccount default\nhost 127.0.0.1\nport %d\nfrom me@example.org\n" % port)
    os.chmod(path, 0o600)


def message(i):
    return ("From: me@example.org\nTo: ann@example.org\nSubject: waiting %d\n\n" % i) + \
           "An ordinary line of a report, 0123456789\n" * 20


def queue_bench(work, sink):
    offline = closed_port()
    results = {"wendlow-sendmail -q": [], "msmtp-queue -r": []}
    connections = {}
    for rnd in range(ROUNDS):
        # Wendlow: 100 kept while the server is away, then -q once it is back.
        h, env = home(work, "w%d" % rnd)
        wendlow_profile(h, offline)
        for i in range(MESSAGES):
            p = subprocess.run([SENDMAIL, "ann@example.org"], env=env, input=message(i).encode(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            assert p.returncode == 0
        wendlow_profile(h, sink.port)
        sink.clear()
        wall, status, err = timed([SENDMAIL, "-q"], env)
        time.sleep(0.3)
        got, conns = sink.counts()
        results["wendlow-sendmail -q"].append(wall)
        connections["wendlow-sendmail -q"] = (got, conns, status)

        # msmtp's queue script: the same 100 kept offline, then flushed.
        h, env = home(work, "m%d" % rnd)
        q = os.path.join(h, "msmtp.queue")
        os.makedirs(q)
        env.update(MSMTPQ_Q=q, MSMTPQ_LOG=os.path.join(h, "msmtp.queue.log"), EMAIL_CONN_TEST="x")
        msmtp_profile(h, offline)
        for i in range(MESSAGES):
            subprocess.run([MSMTPQ, "ann@example.org"], env=env, input=message(i).encode(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        queued = len([n for n in os.listdir(q) if n.endswith(".mail")])
        msmtp_profile(h, sink.port)
        sink.clear()
        wall, status, err = timed([MSMTPQ, "--q-mgmt", "-r"], env, stdin=subprocess.DEVNULL)
        time.sleep(0.3)
        got, conns = sink.counts()
        results["msmtp-queue -r"].append(wall)
        connections["msmtp-queue -r"] = (got, conns, status, queued)
    print("Sending %d waiting messages (median of %d rounds, seconds):" % (MESSAGES, ROUNDS))
    for name, walls in results.items():
        c = connections[name]
        print("  %-22s median %.3f  best %.3f  messages received %d  connections %d" %
              (name, statistics.median(walls), min(walls), c[0], c[1]))
    ratio = statistics.median(results["wendlow-sendmail -q"]) / statistics.median(results["msmtp-queue -r"])
    print("  ratio wendlow / msmtpq: %.3f (the bar: at most 0.2)" % ratio)


def keep_cost_bench(work):
    offline = closed_port()
    h, env = home(work, "k")
    wendlow_profile(h, offline)
    body = os.path.join(work, "body.txt")
    with open(body, "w") as f:
        f.write("Hello Ann,\nthe report.\nRegards\n")
    state = os.path.join(h, ".local", "state", "wendlow")
    plain, queued = [], []
    for i in range(41):
        w, status, _ = timed([WENDLOW, "Ann", "ann@example.org", body, "Report"], env)
        assert status != 0
        plain.append(w)
        w, status, err = timed([WENDLOW, "--queue", "Ann", "ann@example.org", body, "Report"], env)
        assert status == 0, err
        queued.append(w)
        # The Outbox's folders stay, as they do for a user; the message goes.
        for folder in ("queue", "tmp"):
            for n in os.listdir(os.path.join(state, folder)):
                os.remove(os.path.join(state, folder, n))
    # What the disk itself asks for the two fsyncs keeping needs (a new small file, then
    # its folder after a rename), the floor under the difference.
    floor = []
    probe = os.path.join(work, "probe")
    os.makedirs(probe, exist_ok=True)
    for i in range(41):
        start = time.perf_counter()
        fd = os.open(os.path.join(probe, "t%d" % i), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, b"x" * 600)
        os.fsync(fd)
        os.close(fd)
        os.rename(os.path.join(probe, "t%d" % i), os.path.join(probe, "q%d" % i))
        dfd = os.open(probe, os.O_RDONLY | os.O_DIRECTORY)
        os.fsync(dfd)
        os.close(dfd)
        floor.append(time.perf_counter() - start)
    mp, mq = statistics.median(plain), statistics.median(queued)
    print("A command-line send that fails at once (median of %d runs, ms):" % len(plain))
    print("  without --queue %.2f   with --queue (kept) %.2f   added %.2f ms (the bar: at most 5 ms)" %
          (mp * 1000, mq * 1000, (mq - mp) * 1000))
    print("  this disk's own cost of those two fsyncs (a new file, its folder): %.2f ms" %
          (statistics.median(floor) * 1000))


def main():
    if not os.path.exists(MSMTPQ):
        print("msmtp's queue script is missing: install the Debian package msmtp")
        return 0
    work = tempfile.mkdtemp(prefix="wendlow-outbox-bench-")
    sink = Sink(work)
    try:
        queue_bench(work, sink)
        keep_cost_bench(work)
    finally:
        sink.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
