#!/usr/bin/python3
"""Whole-process command-line sends, timed next to msmtp and curl.

Starts Debian's aiosmtpd on loopback (tests/support/smtp_sink.py) and sends the same
message with each client: a 3-line message and a 50 MB body. Reports the median and
the best wall time and the peak resident memory of each client. It reports only;
its exit status is 0 whatever the figures.

Usage: bench/cli_send.py [BUILD_DIR]   (default: build)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
WENDLOW = os.path.join(BUILD, "app", "wendlow")
PYTHON = "/usr/bin/python3"


def run(argv, env, stdin_path=None):
    """Wall time in seconds, peak RSS in KiB, exit status."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if stdin_path:
        stdin.close()
    return wall, usage.ru_maxrss, os.waitstatus_to_exitcode(status), err


def sink_folder(work):
    """Where the sink of start_sink keeps the messages it took."""
    return os.path.join(work, "sink")


def start_sink(work):
    """An aiosmtpd sink on loopback and a console environment whose profile sends to it."""
    sink_dir = sink_folder(work)
    os.makedirs(sink_dir)
    sink = subprocess.Popen([PYTHON, os.path.join(ROOT, "tests", "support", "smtp_sink.py"), sink_dir],
                            stdout=subprocess.PIPE)
    port = int(sink.stdout.readline().split()[1])

    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "Corvane"))
    with open(os.path.join(home, ".config", "Corvane", "Wendlow.conf"), "w") as f:
        f.write("[Options]\nPOS=127.0.0.1:%d\nEM=me@example.org\n" % port)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    env["HOME"] = home
    return sink, port, env


def stop_sink(sink, work):
    """Ends the sink and removes the work folder; the exit status of a finished run."""
    sink.terminate()
    sink.wait()
    shutil.rmtree(work, ignore_errors=True)
    return 0


def main():
    work = tempfile.mkdtemp(prefix="wendlow-bench-")
    sink, port, env = start_sink(work)
    sink_dir = sink_folder(work)

    # Peak RSS of a child counts the parent's size at fork time too (about 12 MiB
    # here), so the files are written piece by piece and no body is kept in this process.
    line = "An ordinary line of the report with words and numbers 0123456789, filler\n"
    cases = [
        ("3-line message", ["Hello Ann,\n", "the report is attached in spirit.\n", "Regards\n"], 21),
        ("50 MB body", [line * 1000] * (50 * 1024 * 1024 // (len(line) * 1000)), 5),
    ]
    header = ("From: me@example.org\nTo: Ann<ann@example.org>\nSubject: Benchmark\n"
              "Date: Mon, 05 Jul 1999 14:03:22 +0100\n\n")

    print("Whole-process sends to aiosmtpd on 127.0.0.1:%d (median / best wall time, peak RSS)" % port)
    for name, pieces, count in cases:
        body_file = os.path.join(work, "body.txt")
        lf_message = os.path.join(work, "message-lf.eml")
        crlf_message = os.path.join(work, "message-crlf.eml")
        with open(body_file, "w") as b, open(lf_message, "w") as lf, open(crlf_message, "wb") as crlf:
            lf.write(header)
            crlf.write(header.replace("\n", "\r\n").encode())
            for piece in pieces:
                b.write(piece)
                lf.write(piece)
                crlf.write(piece.replace("\n", "\r\n").encode())
        body_size = os.path.getsize(body_file)
        del pieces

        clients = [
            ("wendlow", [WENDLOW, "Ann", "ann@example.org", body_file, "Benchmark"], None),
            ("msmtp", ["msmtp", "--host=127.0.0.1", "--port=%d" % port, "--from=me@example.org",
                       "--auth=off", "--tls=off", "ann@example.org"], lf_message),
            # curl gets CR LF line ends ready made: no conversion, its fastest case.
            ("curl", ["curl", "-sS", "smtp://127.0.0.1:%d" % port, "--mail-from", "me@example.org",
                      "--mail-rcpt", "ann@example.org", "--upload-file", crlf_message], None),
        ]
        print("\n%s (%d bytes of body, %d runs each)" % (name, body_size, count))
        results, peaks = {}, {}
        for client, argv, stdin_path in clients:
            if not shutil.which(argv[0]):
                print("  %-8s not installed" % client)
                continue
            times, rss, failure = [], 0, None
            for i in range(count + 1):
                wall, peak, status, err = run(argv, env, stdin_path)
                for entry in os.listdir(sink_dir):
                    os.remove(os.path.join(sink_dir, entry))
                if status != 0:
                    failure = "exit %d: %s" % (status, err.strip()[:200])
                    break
                if i > 0:  # the first run warms the caches
                    times.append(wall)
                    rss = max(rss, peak)
            if failure:
                print("  %-8s failed (%s)" % (client, failure))
                continue
            results[client] = statistics.median(times)
            peaks[client] = rss
            print("  %-8s %8.1f ms / %8.1f ms   %8.1f MiB" % (client, results[client] * 1000, min(times) * 1000,
                                                            rss / 1024.0))
        if "wendlow" in results:
            for peer in ("curl", "msmtp"):
                if peer in results:
                    print("  wendlow / %-5s %.2f x" % (peer, results["wendlow"] / results[peer]))
        if name == "50 MB body" and "wendlow" in results:
            print("  wendlow peak RSS / body: %.2f x" % (peaks["wendlow"] / 1024.0 / (body_size / 1048576.0)))

    return stop_sink(sink, work)


if __name__ == "__main__":
    sys.exit(main())
