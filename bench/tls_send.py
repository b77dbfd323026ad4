#!/usr/bin/python3
"""A command-line send through STARTTLS and a login, timed next to curl.

Starts Debian's aiosmtpd on loopback with STARTTLS and AUTH (tests/support/smtp_sink.py,
a test CA and certificate made on the fly) and sends the same 3-line message with
wendlow (Security=1, a User, the password from a Password Command), with
`curl --ssl-reqd --user` and with msmtp (STARTTLS, AUTH PLAIN), the runs of the clients
interleaved. Reports the median and the best wall time of each; it reports only, and
its exit status is 0 whatever the figures.

Usage: bench/tls_send.py [BUILD_DIR [RUNS]]   (default: build, 31)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_send import PYTHON, ROOT, WENDLOW, run, stop_sink  # noqa: E402

RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 31
PASSWORD = "bench-pass"


def main():
    work = tempfile.mkdtemp(prefix="wendlow-tls-bench-")
    certs = os.path.join(work, "certs")
    subprocess.run([os.path.join(ROOT, "tests", "support", "make_test_certs.sh"), certs], check=True)
    sink_dir = os.path.join(work, "sink")
    os.makedirs(sink_dir)
    sink = subprocess.Popen([PYTHON, os.path.join(ROOT, "tests", "support", "smtp_sink.py"), sink_dir,
                             "--tls=starttls", "--cert=" + os.path.join(certs, "server"),
                             "--login=ann:" + PASSWORD], stdout=subprocess.PIPE)
    port = int(sink.stdout.readline().split()[1])
    ca = os.path.join(certs, "ca.pem")

    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "Corvane"))
    with open(os.path.join(home, ".config", "Corvane", "Wendlow.conf"), "w") as f:
        f.write("[Options]\nPOS=localhost:%d\nEM=me@example.org\nSecurity=1\nUser=ann\n"
                "Password%%20Command=echo %s\n" % (port, PASSWORD))
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS")}
    env["HOME"] = home
    env["SSL_CERT_FILE"] = ca

    body = os.path.join(work, "body.txt")
    with open(body, "w") as f:
        f.write("Hello Ann,\nthe report is attached in spirit.\nRegards\n")
    message = os.path.join(work, "message.eml")
    with open(message, "wb") as f:
        f.write(b"From: me@example.org\r\nTo: Ann<ann@example.org>\r\nSubject: Benchmark\r\n"
                b"Date: Mon, 05 Jul 1999 14:03:22 +0100\r\n\r\n"
                b"Hello Ann,\r\nthe report is attached in spirit.\r\nRegards\r\n")
    clients = [
        ("wendlow", [WENDLOW, "Ann", "ann@example.org", body, "Benchmark"], None),
        ("curl", ["curl", "-sS", "--ssl-reqd", "--cacert", ca, "--user", "ann:" + PASSWORD,
                  "smtp://localhost:%d" % port, "--mail-from", "me@example.org", "--mail-rcpt", "ann@example.org",
                  "--upload-file", message], None),
        ("msmtp", ["msmtp", "--host=localhost", "--port=%d" % port, "--from=me@example.org", "--tls=on",
                   "--tls-starttls=on", "--tls-trust-file=" + ca, "--auth=plain", "--user=ann",
                   "--passwordeval=echo " + PASSWORD, "ann@example.org"], message),
    ]
    clients = [c for c in clients if shutil.which(c[1][0])]
    times = {name: [] for name, _, _ in clients}
    failures = {}
    for i in range(RUNS + 1):
        for name, argv, stdin_path in clients:
            if name in failures:
                continue
            wall, _, status, err = run(argv, env, stdin_path)
            for entry in os.listdir(sink_dir):
                os.remove(os.path.join(sink_dir, entry))
            if status != 0:
                failures[name] = "exit %d: %s" % (status, err.strip()[:200])
            elif i > 0:  # the first round warms the caches
                times[name].append(wall)

    print("STARTTLS + AUTH PLAIN to aiosmtpd on localhost:%d, a 3-line message, %d interleaved runs"
          " (median / best wall time)" % (port, RUNS))
    for name, _, _ in clients:
        if name in failures:
            print("  %-8s failed (%s)" % (name, failures[name]))
        else:
            print("  %-8s %8.1f ms / %8.1f ms" % (name, statistics.median(times[name]) * 1000,
                                                 min(times[name]) * 1000))
    if "wendlow" not in failures and "curl" not in failures and times["curl"]:
        print("  wendlow / curl  %.2f x   (bar: at most 1.5 x)" %
              (statistics.median(times["wendlow"]) / statistics.median(times["curl"])))
    return stop_sink(sink, work)


if __name__ == "__main__":
    sys.exit(main())
