#!/usr/bin/python3
"""A 100 MB attachment sent by the command line next to curl uploading the same
message, prepared in advance (the base64 file and all), to the same server.

The server is bench/discard_server (it reads and answers, nothing else), so the
clients are what is measured. The prepared message is the one Wendlow itself sends,
caught once by aiosmtpd (tests/support/smtp_sink.py). Rounds alternate the two
clients; the ratio of Wendlow's time to curl's in each round is reported (minimum,
median, maximum), with Wendlow's peak memory under /usr/bin/time. Reports only: the
exit status is 0 whatever the figures.

Usage: bench/attachment_bench.py [BUILD_DIR] [--rounds N] [--mib N]
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def profile(home, port):
    os.makedirs(os.path.join(home, ".config", "Corvane"), exist_ok=True)
    with open(os.path.join(home, ".config", "Corvane", "Wendlow.conf"), "w") as f:
        f.write("[Options]\nPOS=127.0.0.1:%d\nEM=me@example.org\n" % port)


def timed(argv, env):
    start = time.perf_counter()
    status = subprocess.call(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start, status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--mib", type=int, default=100)
    args = parser.parse_args()
    for program in ("curl", "/usr/bin/time"):
        if not shutil.which(program):
            sys.exit("%s is missing: install the Debian package %s" % (program, "curl" if program == "curl" else "time"))
    work = tempfile.mkdtemp(prefix="wendlow-attach-bench-")
    procs = []
    try:
        big = os.path.join(work, "big.bin")
        with open(big, "wb") as f:
            for _ in range(args.mib):
                f.write(os.urandom(1024 * 1024))
        body = os.path.join(work, "body.txt")
        with open(body, "w") as f:
            f.write("The file is attached.\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
        env["HOME"] = os.path.join(work, "home")
        wendlow = [os.path.join(args.build, "app", "wendlow"), "--attach", big, "Ann", "ann@example.org", body, "Big"]

        # The message as Wendlow sends it, caught once.
        sink_folder = os.path.join(work, "sink")
        os.makedirs(sink_folder)
        sink = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "support", "smtp_sink.py"), sink_folder],
                                stdout=subprocess.PIPE, text=True)
        procs.append(sink)
        profile(env["HOME"], int(sink.stdout.readline().split()[1]))
        if subprocess.call(wendlow, env=env) != 0:
            sys.exit("the first send failed")
        prepared = glob.glob(os.path.join(sink_folder, "msg-*.eml"))[0]
        sink.terminate()

        discard = subprocess.Popen([os.path.join(args.build, "bench", "discard_server")], stdout=subprocess.PIPE)
        procs.append(discard)
        port = int(discard.stdout.readline())
        profile(env["HOME"], port)
        curl = ["curl", "-s", "smtp://127.0.0.1:%d" % port, "--mail-from", "me@example.org", "--mail-rcpt",
                "ann@example.org", "-T", prepared]
        walls = {"wendlow": [], "curl": []}
        for r in range(args.rounds):
            order = [("wendlow", wendlow), ("curl", curl)]
            if r % 2:
                order.reverse()
            for name, argv in order:
                wall, status = timed(argv, env)
                if status != 0:
                    sys.exit("%s failed with %d" % (name, status))
                walls[name].append(wall)
        out = os.path.join(work, "time.out")
        subprocess.call(["/usr/bin/time", "-f", "%M", "-o", out] + wendlow, env=env, stdout=subprocess.DEVNULL)
        with open(out) as f:
            peak = int(f.read().split()[-1]) / 1024.0
        ratios = [a / b for a, b in zip(walls["wendlow"], walls["curl"])]
        print("%d MiB attachment (%d bytes as sent), %d rounds, discard server on loopback" %
              (args.mib, os.path.getsize(prepared), args.rounds))
        print("  wendlow  median %.3f s   peak RSS %.1f MiB (goal: under 24 MiB)" % (statistics.median(walls["wendlow"]), peak))
        print("  curl     median %.3f s   (the prepared message)" % statistics.median(walls["curl"]))
        print("  wendlow / curl  min %.2f  median %.2f  max %.2f (goal: at most 1.1)" %
              (min(ratios), statistics.median(ratios), max(ratios)))
    finally:
        for p in procs:
            p.terminate()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
