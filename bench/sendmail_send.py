#!/usr/bin/python3
"""wendlow-sendmail next to msmtp -t: the same message, the same server, interleaved.

Starts Debian's aiosmtpd on loopback (tests/support/smtp_sink.py) and sends one message
file with `wendlow-sendmail -t -i` and `msmtp -t -i` in turn, run after run, so that
both meet the same machine state: a 3-line message, a 50 MiB body (without and with
MIME's header) and a 200 MiB one. Reports the median and best wall time, the peak
resident memory of each, and the ratios. It reports only; its exit status is 0
whatever the figures.

Usage: bench/sendmail_send.py [BUILD_DIR]   (default: build)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from cli_send import run, sink_folder, start_sink, stop_sink

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SENDMAIL = os.path.join(BUILD, "app", "wendlow-sendmail")
PYTHON = "/usr/bin/python3"


def main():
    work = tempfile.mkdtemp(prefix="wendlow-sendmail-bench-")
    sink, port, env = start_sink(work)
    sink_dir = sink_folder(work)

    header = ("From: me@example.org\nTo: Ann <ann@example.org>\nCc: bob@example.org\nSubject: Benchmark\n"
              "Date: Mon, 05 Jul 1999 14:03:22 +0100\nMessage-ID: <bench@example.org>\n\n")
    line = "An ordinary line of the report with words and numbers 0123456789, filler\n"
    # Without MIME's header the body is held back (1 MiB in memory, the rest in a
    # scratch file) until it is known whether it needs quoted-printable; with it, the
    # body is streamed as it is read.
    mime = "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
    big = [line * 1000] * (50 * 1024 * 1024 // (len(line) * 1000))
    cases = [
        ("3-line message", "", ["Hello Ann,\n", "the report is attached in spirit.\n", "Regards\n"], 31),
        ("50 MiB body", "", big, 5),
        ("50 MiB body, MIME header", mime, big, 5),
        # Four times the body: memory that stays constant shows the same peak.
        ("200 MiB body, MIME header", mime, big * 4, 2),
    ]
    clients = [
        ("wendlow-sendmail", [SENDMAIL, "-t", "-i"]),
        ("msmtp -t", ["msmtp", "--host=127.0.0.1", "--port=%d" % port, "--from=me@example.org", "--auth=off",
                      "--tls=off", "-t", "-i"]),
    ]
    if not shutil.which("msmtp"):
        clients.pop()

    print("Sends of one message file to aiosmtpd on 127.0.0.1:%d, interleaved "
          "(median / best wall time, peak RSS)" % port)
    for name, extra, pieces, count in cases:
        message = os.path.join(work, "message.eml")
        with open(message, "w") as m:
            m.write(header.replace("\n\n", "\n" + extra + "\n", 1))
            for piece in pieces:
                m.write(piece)
        size = os.path.getsize(message)
        times = {c: [] for c, _ in clients}
        peaks = {c: 0 for c, _ in clients}
        failed = {}
        for i in range(count + 1):
            for client, argv in clients:
                if client in failed:
                    continue
                wall, peak, status, err = run(argv, env, message)
                delivered = len(os.listdir(sink_dir))
                for entry in os.listdir(sink_dir):
                    os.remove(os.path.join(sink_dir, entry))
                if status != 0 or delivered == 0:
                    failed[client] = "exit %d: %s" % (status, err.strip()[:200])
                elif i > 0:  # the first round warms the caches
                    times[client].append(wall)
                    peaks[client] = max(peaks[client], peak)
        print("\n%s (%d bytes, %d rounds)" % (name, size, count))
        for client, _ in clients:
            if client in failed:
                print("  %-17s failed (%s)" % (client, failed[client]))
            else:
                print("  %-17s %8.1f ms / %8.1f ms   %8.1f MiB" % (client, statistics.median(times[client]) * 1000,
                                                                 min(times[client]) * 1000, peaks[client] / 1024.0))
        if len(clients) == 2 and not failed:
            a, b = (statistics.median(times[c]) for c, _ in clients)
            print("  wendlow-sendmail / msmtp: %.2f x time, %.2f x peak RSS" %
                  (a / b, peaks[clients[0][0]] / peaks[clients[1][0]]))

    return stop_sink(sink, work)


if __name__ == "__main__":
    sys.exit(main())
