#!/usr/bin/python3
"""A 3-line send through STARTTLS and a login, the password from a Password Command,
timed next to curl with the same login.

Starts Debian's aiosmtpd on loopback with STARTTLS and AUTH (tests/support/smtp_sink.py,
a test CA and certificate made on the fly) and sends the same 3-line message with
Wendlow's command line and wendlow-sendmail (Security=1, a User, the password from a
Password Command), with `curl --ssl-reqd --user` and with msmtp (STARTTLS, AUTH
PLAIN), in turn, round after round, twice: without a session bus, and on a session bus
of its own (a private dbus-daemon, where a keyring could answer). For each client:
the median wall time, its ratio to curl's time of the same round (median of the
ratios), its peak memory under /usr/bin/time, and whether Wendlow loaded its keyring
module (the dynamic loader's record of one run). One more row sends with OAuth 2.0:
Login=OAuth2, an access token at hand from a Token Command, AUTH OAUTHBEARER (its
initial response: one round trip) to a second sink that checks the token; curl's
--oauth2-bearer beside it. Goal: at most 1.0 x curl's time and 12 MiB, and the
OAUTHBEARER send no slower than the AUTH PLAIN one. It reports only; its exit status
is 0 whatever the figures.

Usage: bench/tls_send.py [BUILD_DIR [RUNS [no-bus|bus]]]   (default: build, 31, both)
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
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 31
ONLY = sys.argv[3] if len(sys.argv) > 3 else None
PYTHON = "/usr/bin/python3"
PASSWORD = "bench-pass"


def run(argv, env, stdin_path, wrap=()):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.run(list(wrap) + argv, env=env, stdin=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    return wall, proc.returncode, proc.stderr.decode(errors="replace")


def peak_mib(argv, env, stdin_path, work):
    """Peak resident memory of one run, from GNU time (its own small size is the floor)."""
    out = os.path.join(work, "time.out")
    run(argv, env, stdin_path, ["/usr/bin/time", "-f", "%M", "-o", out])
    with open(out) as f:
        return int(f.read().split()[-1]) / 1024.0


def keyring_loaded(argv, env, stdin_path, work):
    logs = os.path.join(work, "ld")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    run(argv, dict(env, LD_DEBUG="libs", LD_DEBUG_OUTPUT=os.path.join(logs, "log")), stdin_path)
    for name in os.listdir(logs):
        with open(os.path.join(logs, name), errors="replace") as f:
            if "wendlow-keyring.so" in f.read():
                return True
    return False


def private_bus(work):
    """A session bus of this benchmark's own; the daemon and its address."""
    conf = os.path.join(work, "bus.conf")
    with open(conf, "w") as f:
        f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                '<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>'
                '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>'
                '<allow own="*"/></policy>'
                '</busconfig>\n' % work)
    proc = subprocess.Popen(["dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc, proc.stdout.readline().strip()


def main():
    work = tempfile.mkdtemp(prefix="wendlow-tls-bench-")
    children = []
    try:
        certs = os.path.join(work, "certs")
        subprocess.run([os.path.join(ROOT, "tests", "support", "make_test_certs.sh"), certs], check=True)
        sink_dir = os.path.join(work, "sink")
        os.makedirs(sink_dir)
        sink = subprocess.Popen([PYTHON, os.path.join(ROOT, "tests", "support", "smtp_sink.py"), sink_dir,
                                 "--tls=starttls", "--cert=" + os.path.join(certs, "server"),
                                 "--login=ann:" + PASSWORD], stdout=subprocess.PIPE, text=True)
        children.append(sink)
        line = sink.stdout.readline()
        if not line.startswith("PORT "):
            print("the sink did not start: " + line.strip())
            return 0
        port = int(line.split()[1])
        ca = os.path.join(certs, "ca.pem")
        bearer_dir = os.path.join(work, "bearer-sink")
        os.makedirs(bearer_dir)
        bearer = subprocess.Popen([PYTHON, os.path.join(ROOT, "tests", "support", "smtp_sink.py"), bearer_dir,
                                   "--tls=starttls", "--cert=" + os.path.join(certs, "server"),
                                   "--bearer=ann:bench-token"], stdout=subprocess.PIPE, text=True)
        children.append(bearer)
        bearer_port = int(bearer.stdout.readline().split()[1])
        oauth_home = os.path.join(work, "oauth-home")
        os.makedirs(os.path.join(oauth_home, ".config", "Corvane"))
        with open(os.path.join(oauth_home, ".config", "Corvane", "Wendlow.conf"), "w") as f:
            f.write("[Options]\nPOS=localhost:%d\nEM=me@example.org\nSecurity=1\nUser=ann\nLogin=OAuth2\n"
                    "Token%%20Command=echo bench-token\n" % bearer_port)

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
        lf = os.path.join(work, "message.txt")
        with open(lf, "w") as f:
            f.write("From: me@example.org\nTo: Ann <ann@example.org>\nSubject: Benchmark\n"
                    "Date: Mon, 05 Jul 1999 14:03:22 +0100\n\n"
                    "Hello Ann,\nthe report is attached in spirit.\nRegards\n")
        crlf = os.path.join(work, "message.eml")
        with open(lf) as src, open(crlf, "wb") as f:
            f.write(src.read().replace("\n", "\r\n").encode())
        clients = [
            ("wendlow", [os.path.join(BUILD, "app", "wendlow"), "Ann", "ann@example.org", body, "Benchmark"], None),
            ("wendlow OAUTHBEARER", [os.path.join(BUILD, "app", "wendlow"), "Ann", "ann@example.org", body,
                                     "Benchmark"], None),
            ("wendlow-sendmail", [os.path.join(BUILD, "app", "wendlow-sendmail"), "-i", "ann@example.org"], lf),
            ("curl", ["curl", "-sS", "--ssl-reqd", "--cacert", ca, "--user", "ann:" + PASSWORD,
                      "smtp://localhost:%d" % port, "--mail-from", "me@example.org", "--mail-rcpt",
                      "ann@example.org", "--upload-file", crlf], None),
            ("curl OAUTHBEARER", ["curl", "-sS", "--ssl-reqd", "--cacert", ca, "--user", "ann:",
                                  "--oauth2-bearer", "bench-token", "smtp://localhost:%d" % bearer_port,
                                  "--mail-from", "me@example.org", "--mail-rcpt", "ann@example.org",
                                  "--upload-file", crlf], None),
            ("msmtp", ["msmtp", "--host=localhost", "--port=%d" % port, "--from=me@example.org", "--tls=on",
                       "--tls-starttls=on", "--tls-trust-file=" + ca, "--auth=plain", "--user=ann",
                       "--passwordeval=echo " + PASSWORD, "ann@example.org"], lf),
        ]
        clients = [c for c in clients if shutil.which(c[1][0])]

        def client_env(name, environment):
            return dict(environment, HOME=oauth_home) if name == "wendlow OAUTHBEARER" else environment

        settings = []
        if ONLY != "bus":
            settings.append(("no session bus", env))
        if ONLY != "no-bus" and shutil.which("dbus-daemon"):
            bus, address = private_bus(work)
            children.append(bus)
            settings.append(("a session bus of its own", dict(env, DBUS_SESSION_BUS_ADDRESS=address)))

        print("STARTTLS + AUTH PLAIN to aiosmtpd on localhost:%d, a 3-line message, the password from a "
              "Password Command; %d interleaved rounds" % (port, RUNS))
        print("(median wall time, median of the ratios to curl's time of the same round, peak RSS)")
        for title, environment in settings:
            times = {name: [] for name, _, _ in clients}
            ratios = {name: [] for name, _, _ in clients}
            failures = {}
            for i in range(RUNS + 1):
                walls = {}
                order = clients[i % len(clients):] + clients[:i % len(clients)]
                for name, argv, stdin_path in order:
                    if name in failures:
                        continue
                    wall, status, err = run(argv, client_env(name, environment), stdin_path)
                    for folder in (sink_dir, bearer_dir):
                        for entry in os.listdir(folder):
                            os.remove(os.path.join(folder, entry))
                    if status != 0:
                        failures[name] = "exit %d: %s" % (status, err.strip()[:200])
                    elif i > 0:  # the first round warms the caches
                        times[name].append(wall)
                        walls[name] = wall
                for name in walls:
                    if "curl" in walls:
                        ratios[name].append(walls[name] / walls["curl"])
            print("\n" + title)
            for name, argv, stdin_path in clients:
                if name in failures:
                    print("  %-20s failed (%s)" % (name, failures[name]))
                    continue
                line = "  %-20s %7.1f ms  %5.2f x curl  %6.1f MiB" % (
                    name, statistics.median(times[name]) * 1000, statistics.median(ratios[name] or [0]),
                    peak_mib(argv, client_env(name, environment), stdin_path, work))
                if name.startswith("wendlow"):
                    line += "  keyring module %s" % (
                        "loaded" if keyring_loaded(argv, client_env(name, environment), stdin_path, work)
                        else "not loaded")
                print(line)
        print("\nGoal for Wendlow: at most 1.0 x curl's time and 12 MiB; OAUTHBEARER no slower than AUTH PLAIN")
    finally:
        for child in children:
            child.terminate()
            child.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
