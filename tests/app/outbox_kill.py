#!/usr/bin/python3
"""Kills wendlow-sendmail with SIGKILL at chosen points of keeping and of sending a
message, then lets a clean run send what is left, and counts what aiosmtpd received
by Message-ID: no message that was kept (status 0) may be lost, and none may arrive
twice unless the kill fell between the end of its data and the server's reply, and
the Outbox's log says so.

Usage: outbox_kill.py BINARY_DIR [--runs N] [--table]
BINARY_DIR holds app/wendlow-sendmail. --runs: runs per kill point (default 3).
--table: print the count per kill point. Exit status 1 when a message was lost or
doubled outside that window.
"""
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SINK = os.path.join(HERE, "..", "support", "smtp_sink.py")

# (point, how it is reached, in the window): "keep" kills a run offline while it
# keeps its message; "queue@K" kills a -q run at the point's K-th pass (K waiting);
# "own" kills an online run while it sends its own message first.
POINTS = [
    ("tmp-created", "keep", False),
    ("tmp-header", "keep", False),
    ("tmp-written", "keep", False),
    ("tmp-synced", "keep", False),
    ("renamed", "keep", False),
    ("queued", "keep", False),
    ("queued", "own", False),
    ("body-piece", "queue", False),
    ("end-of-data", "queue", True),
    ("replied", "queue", True),
    ("sent-renamed", "queue", False),
    ("end-of-data", "own", True),
    ("replied", "own", True),
    ("sent-renamed", "own", False),
    ("(a random moment)", "random", None),
]
WAITING = 3


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Sink:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.proc = subprocess.Popen(["/usr/bin/python3", SINK, folder], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("PORT "):
            raise SystemExit("the aiosmtpd sink did not start (Debian package python3-aiosmtpd)")
        self.port = int(line.split()[1])

    def arrived(self, home):
        """Message-ID -> how many times it arrived, for the messages of one run."""
        seen = {}
        for name in os.listdir(self.folder):
            if not name.endswith(".eml"):
                continue
            with open(os.path.join(self.folder, name), "rb") as f:
                data = f.read()
            if ("run %s message" % home).encode() not in data:
                continue
            m = re.search(rb"(?:^|\r\n)Message-ID: ([^\r]*)", data, re.I)
            key = m.group(1).decode() if m else "(none)"
            seen[key] = seen.get(key, 0) + 1
        return seen

    def stop(self):
        self.proc.kill()
        self.proc.wait()


class Run:
    """One killed run in a home of its own."""

    def __init__(self, binary, top, sink_port, closed_port, n):
        self.home = os.path.join(top, "run-%d" % n)
        os.makedirs(os.path.join(self.home, "config", "Corvane"))
        self.binary = binary
        self.sink_port = sink_port
        self.closed_port = closed_port
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_STATE_HOME=os.path.join(self.home, "state"), DBUS_SESSION_BUS_ADDRESS="unix:path=/none")
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.online(False)
        self.count = 0

    def online(self, up):
        port = self.sink_port if up else self.closed_port
        with open(os.path.join(self.home, "config", "Corvane", "Wendlow.conf"), "w") as f:
            f.write("[Options]\nPOS=127.0.0.1:%d\nEM=me@example.org\n" % port)

    def sendmail(self, args, fault=None, kill_after=None):
        self.count += 1
        env = dict(self.env)
        if fault:
            env["WENDLOW_FAULT_POINT"] = fault
        body = "Subject: run %s message %d\n\n%s\n" % (self.home, self.count, "line\n" * 50)
        p = subprocess.Popen([os.path.join(self.binary, "app", "wendlow-sendmail")] + args, env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if kill_after is not None:
            p.stdin.write(body.encode())
            p.stdin.close()
            time.sleep(kill_after)
            p.kill()
            p.wait()
            return p.returncode
        p.communicate(body.encode())
        return p.returncode

    def kept_ids(self):
        queue = os.path.join(self.home, "state", "wendlow", "queue")
        ids = []
        for name in sorted(os.listdir(queue)) if os.path.isdir(queue) else []:
            if "." in name:
                continue
            with open(os.path.join(queue, name), "rb") as f:
                m = re.search(rb"\nmessage-id ([^\n]*)\n", f.read())
            if m:
                ids.append(m.group(1).decode())
        return ids

    def log(self):
        try:
            with open(os.path.join(self.home, "state", "wendlow", "outbox.log")) as f:
                return f.read()
        except OSError:
            return ""


def one_run(run, point, how):
    """Returns (accepted Message-IDs, Message-IDs the run may have sent, killed)."""
    fault = None if how == "random" else point
    for _ in range(WAITING):
        if run.sendmail(["ann@example.org"]) != 0:
            raise SystemExit("keeping a message offline failed")
    accepted = run.kept_ids()
    killed = False
    if how == "keep":
        status = run.sendmail(["ann@example.org"], fault)
        killed = status == -signal.SIGKILL
    elif how == "own":
        run.online(True)
        status = run.sendmail(["ann@example.org"], fault)
        killed = status == -signal.SIGKILL
    else:
        run.online(True)
        if how == "random":
            status = run.sendmail(["-q"], kill_after=random.uniform(0, 0.03))
        else:
            status = run.sendmail(["-q"], "%s@%d" % (fault, random.randint(1, WAITING)))
        killed = status == -signal.SIGKILL
    # The clean run afterwards, online.
    run.online(True)
    if run.sendmail(["-q"]) not in (0, 75):
        raise SystemExit("the clean -q run failed")
    return accepted, killed


def main():
    args = sys.argv[1:]
    if not args:
        raise SystemExit(__doc__)
    binary = args[0]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 3
    table = "--table" in args
    top = tempfile.mkdtemp(prefix="wendlow-kill-")
    sink = Sink(os.path.join(top, "sink"))
    closed = free_port()
    faults = []
    rows = []
    n = 0
    try:
        for point, how, window in POINTS:
            row = {"point": point, "how": how, "runs": 0, "killed": 0, "lost": 0, "twice": 0, "twice_logged": 0}
            for _ in range(runs):
                n += 1
                run = Run(binary, top, sink.port, closed, n)
                accepted, killed = one_run(run, point, how)
                row["runs"] += 1
                row["killed"] += killed
                seen = sink.arrived(run.home)
                log = run.log()
                for mid in accepted:
                    if seen.get(mid, 0) == 0:
                        row["lost"] += 1
                        faults.append("%s/%s: %s lost (%s)" % (point, how, mid, run.home))
                for mid, count in seen.items():
                    if count < 2:
                        continue
                    logged = any("Message-ID " + mid in line and "may arrive twice" in line for line in log.splitlines())
                    if count == 2 and logged and window is not False:
                        row["twice_logged"] += 1
                    else:
                        row["twice"] += 1
                        faults.append("%s/%s: %s arrived %d times%s" % (point, how, mid, count,
                                                                      "" if logged else " and the log does not say so"))
                shutil.rmtree(run.home, ignore_errors=True)
            rows.append(row)
    finally:
        sink.stop()
    shutil.rmtree(top, ignore_errors=True)
    if table:
        print("%-18s %-7s %5s %7s %5s %12s %14s" % ("kill point", "where", "runs", "killed", "lost", "twice", "twice, logged"))
        for r in rows:
            print("%-18s %-7s %5d %7d %5d %12d %14d" % (r["point"], r["how"], r["runs"], r["killed"], r["lost"],
                                                      r["twice"], r["twice_logged"]))
        total = {k: sum(r[k] for r in rows) for k in ("runs", "killed", "lost", "twice", "twice_logged")}
        print("%-18s %-7s %5d %7d %5d %12d %14d" % ("all", "", total["runs"], total["killed"], total["lost"],
                                                  total["twice"], total["twice_logged"]))
        print(json.dumps(total))
    for f in faults:
        print("FAULT:", f, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
