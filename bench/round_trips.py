#!/usr/bin/python3
"""Round trips and wall time of a send through a real Postfix behind 25 ms each way.

Starts Debian's aiosmtpd on loopback (tests/support/smtp_sink.py) as the far side, a
private Postfix (its own configuration folder, listening on 127.0.0.1 only) with
STARTTLS required and a Cyrus SASL login (a sasldb of its own), relaying to the sink,
and two proxies of bench/delay_proxy.py in front of it: one that delays each direction
by 25 ms (a 50 ms round trip) and one that delays nothing. Then the same message goes
to 1 and to 10 recipients with each client, the runs of the clients interleaved:
Wendlow's command line (1 recipient: it takes one), wendlow-sendmail, msmtp and curl,
all with the same login over STARTTLS.

For each client it reports the median wall time through the delaying proxy, the
round trips the proxy counted (the greeting and each burst of the client that the
server answered before the client closed), and the waits the time shows:
(median with the delay - median without) / 50 ms. It reports only; its exit status is 0
whatever the figures. Postfix must run as root.

Usage: bench/round_trips.py [BUILD_DIR [RUNS]]   (default: build, 9)
"""
import json
import os
import pwd
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
RUNS = max(1, int(sys.argv[2])) if len(sys.argv) > 2 else 9
PYTHON = "/usr/bin/python3"
PASSWORD = "bench-pass"
DELAY_MS = 25

# The services a relay needs, none in a chroot (the folder is not one).
MASTER_CF = """\
pickup    unix  n - n 60    1 pickup
cleanup   unix  n - n -     0 cleanup
qmgr      unix  n - n 300   1 qmgr
tlsmgr    unix  - - n 1000? 1 tlsmgr
rewrite   unix  - - n -     - trivial-rewrite
bounce    unix  - - n -     0 bounce
defer     unix  - - n -     0 bounce
trace     unix  - - n -     0 bounce
verify    unix  - - n -     1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n -     - proxymap
smtp      unix  - - n -     - smtp
relay     unix  - - n -     - smtp
showq     unix  n - n -     - showq
error     unix  - - n -     - error
retry     unix  - - n -     - error
discard   unix  - - n -     - discard
anvil     unix  - - n -     1 anvil
scache    unix  - - n -     1 scache
postlog   unix-dgram n - n - 1 postlogd
"""


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds):
    import socket
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return True
        except OSError:
            time.sleep(0.02)
    return False


def start_line(argv):
    """A child that says "PORT n" first; the child and n."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("PORT "):
        raise SystemExit("%s did not start: %s" % (argv[1], line.strip()))
    return proc, int(line.split()[1])


class Postfix:
    def __init__(self, work, relay_port, certs):
        self.folder = os.path.join(work, "postfix")
        for d in ("etc/sasl", "spool", "data"):
            os.makedirs(os.path.join(self.folder, d))
        owner = pwd.getpwnam("postfix")
        os.chown(os.path.join(self.folder, "data"), owner.pw_uid, owner.pw_gid)
        sasldb = os.path.join(self.folder, "sasldb2")
        subprocess.run(["/usr/sbin/saslpasswd2", "-p", "-c", "-f", sasldb, "-u", "wendlow.test", "ann"],
                       input=PASSWORD.encode(), check=True)
        os.chmod(sasldb, 0o644)
        self.port = free_port()
        with open(os.path.join(self.folder, "etc", "main.cf"), "w") as f:
            f.write("compatibility_level = 3.6\n"
                    "queue_directory = {d}/spool\ndata_directory = {d}/data\n"
                    "maillog_file = {d}/maillog\nmaillog_file_prefixes = {d}\n"
                    "inet_interfaces = 127.0.0.1\ninet_protocols = ipv4\n"
                    "myhostname = postfix.wendlow.test\nmydomain = wendlow.test\nmydestination =\n"
                    "mynetworks = 127.0.0.0/8\nrelayhost = [127.0.0.1]:{relay}\n"
                    "smtp_dns_support_level = disabled\nsmtpd_peername_lookup = no\n"
                    "local_header_rewrite_clients =\nalias_maps =\nalias_database =\nsmtputf8_enable = no\n"
                    "smtpd_tls_cert_file = {c}/server.pem\nsmtpd_tls_key_file = {c}/server.key\n"
                    "smtpd_tls_security_level = encrypt\nsmtpd_tls_auth_only = yes\nsmtpd_tls_loglevel = 1\n"
                    "smtpd_sasl_auth_enable = yes\nsmtpd_sasl_type = cyrus\nsmtpd_sasl_path = smtpd\n"
                    "smtpd_sasl_local_domain = wendlow.test\n"
                    "smtpd_relay_restrictions = permit_sasl_authenticated, reject\n"
                    .format(d=self.folder, relay=relay_port, c=certs))
        with open(os.path.join(self.folder, "etc", "master.cf"), "w") as f:
            f.write("127.0.0.1:%d inet n - n - - smtpd\n" % self.port + MASTER_CF)
        with open(os.path.join(self.folder, "etc", "sasl", "smtpd.conf"), "w") as f:
            f.write("pwcheck_method: auxprop\nauxprop_plugin: sasldb\nmech_list: PLAIN LOGIN\n"
                    "sasldb_path: %s\n" % sasldb)
        self.postfix("start")
        if not wait_for_port(self.port, 30):
            raise SystemExit("postfix does not answer")

    def postfix(self, command):
        subprocess.run(["/usr/sbin/postfix", "-c", os.path.join(self.folder, "etc"), command],
                       env={"PATH": "/usr/sbin:/usr/bin:/bin"}, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=command == "start")

    def stop(self):
        pid_file = os.path.join(self.folder, "spool", "pid", "master.pid")
        pid = int(open(pid_file).read().strip()) if os.path.exists(pid_file) else 0
        self.postfix("stop")
        end = time.monotonic() + 10
        while pid and time.monotonic() < end:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.02)


def run(argv, env, stdin_path):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.run(argv, env=env, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    return wall, proc.returncode, proc.stderr.decode(errors="replace")


def main():
    if os.geteuid() != 0:
        print("bench/round_trips.py: Postfix must run as root")
        return 0
    for program, package in (("/usr/sbin/postfix", "postfix"), ("/usr/sbin/saslpasswd2", "sasl2-bin")):
        if not os.access(program, os.X_OK):
            print("%s is not installed: install the Debian package %s" % (program, package))
            return 0
    work = tempfile.mkdtemp(prefix="wendlow-rt-bench-")
    os.chmod(work, 0o755)  # Postfix's own user reaches its queue in here
    children = []
    postfix = None
    try:
        certs = os.path.join(work, "certs")
        subprocess.run([os.path.join(ROOT, "tests", "support", "make_test_certs.sh"), certs], check=True)
        sink_dir = os.path.join(work, "sink")
        os.makedirs(sink_dir)
        sink, sink_port = start_line([PYTHON, os.path.join(ROOT, "tests", "support", "smtp_sink.py"), sink_dir])
        children.append(sink)
        postfix = Postfix(work, sink_port, certs)
        proxies = {}
        for delay in (DELAY_MS, 0):
            proc, port = start_line([PYTHON, os.path.join(ROOT, "bench", "delay_proxy.py"), str(postfix.port),
                                     str(delay)])
            children.append(proc)
            proxies[delay] = (proc, port)
        measure(work, certs, proxies)
        # Which TLS the sends had, as Postfix logged it.
        versions = {}
        with open(os.path.join(postfix.folder, "maillog"), errors="replace") as f:
            for line in f:
                if "TLS connection established" in line:
                    version = line.split(": ")[-1].split()[0]
                    versions[version] = versions.get(version, 0) + 1
        print("\nTLS as Postfix logged it: " + ", ".join("%s %d times" % v for v in sorted(versions.items())))
    finally:
        if postfix:
            postfix.stop()
        for child in children:
            child.terminate()
            child.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


def measure(work, certs, proxies):
    ca = os.path.join(certs, "ca.pem")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "Corvane"))
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(HOME=home, SSL_CERT_FILE=ca)

    body = os.path.join(work, "body.txt")
    with open(body, "w") as f:
        f.write("Hello Ann,\nthe report is attached in spirit.\nRegards\n")
    wendlow = os.path.join(BUILD, "app", "wendlow")
    sendmail = os.path.join(BUILD, "app", "wendlow-sendmail")

    def profile(port):
        with open(os.path.join(home, ".config", "Corvane", "Wendlow.conf"), "w") as f:
            f.write("[Options]\nPOS=localhost:%d\nEM=me@example.org\nSecurity=1\nUser=ann\n"
                    "Password%%20Command=echo %s\n" % (port, PASSWORD))

    print("Sends through Postfix (STARTTLS, AUTH) behind a proxy that delays each direction by %d ms;"
          " %d interleaved runs" % (DELAY_MS, RUNS))
    print("(median wall time with the delay; round trips as the proxy counted them; waits as the time shows:"
          " (with - without delay) / %d ms)" % (2 * DELAY_MS))
    for count in (1, 10):
        rcpts = ["r%d@example.org" % i for i in range(1, count + 1)]
        lf = os.path.join(work, "message-%d.eml" % count)
        crlf = os.path.join(work, "message-%d-crlf.eml" % count)
        head = ("From: me@example.org\nTo: %s\nSubject: Benchmark\nDate: Mon, 05 Jul 1999 14:03:22 +0100\n"
                "Message-ID: <rt-%d@example.org>\n\nHello Ann,\nthe report is attached in spirit.\nRegards\n"
                % (", ".join(rcpts), count))
        with open(lf, "w") as f:
            f.write(head)
        with open(crlf, "wb") as f:
            f.write(head.replace("\n", "\r\n").encode())

        def clients(port):
            c = []
            if count == 1:
                c.append(("wendlow", [wendlow, "R1", rcpts[0], body, "Benchmark"], None))
            c += [
                ("wendlow-sendmail", [sendmail, "-i"] + rcpts, lf),
                ("msmtp", ["msmtp", "--host=localhost", "--port=%d" % port, "--from=me@example.org", "--tls=on",
                           "--tls-starttls=on", "--tls-trust-file=" + ca, "--auth=plain", "--user=ann",
                           "--passwordeval=echo " + PASSWORD] + rcpts, lf),
                ("curl", ["curl", "-sS", "--ssl-reqd", "--cacert", ca, "--user", "ann:" + PASSWORD,
                          "smtp://localhost:%d" % port, "--mail-from", "me@example.org"] +
                 [a for r in rcpts for a in ("--mail-rcpt", r)] + ["--upload-file", crlf], None),
            ]
            return [x for x in c if shutil.which(x[1][0])]

        names = [name for name, _, _ in clients(0)]
        times = {(n, d): [] for n in names for d in proxies}
        trips = {n: [] for n in names}
        failed = {}
        for i in range(RUNS + 1):
            for delay, (proxy, port) in proxies.items():
                profile(port)
                for name, argv, stdin_path in clients(port):
                    if name in failed:
                        continue
                    wall, status, err = run(argv, env, stdin_path)
                    report = json.loads(proxy.stdout.readline())  # the connection has ended
                    if status != 0:
                        failed[name] = "exit %d: %s" % (status, err.strip()[:300])
                    elif i > 0:  # the first round warms the caches
                        times[(name, delay)].append(wall)
                        if delay:
                            trips[name].append(report["round_trips"])
            for entry in os.listdir(os.path.join(work, "sink")):
                os.remove(os.path.join(work, "sink", entry))

        print("\n%d recipient%s" % (count, "" if count == 1 else "s"))
        for name in names:
            if name in failed:
                print("  %-17s failed (%s)" % (name, failed[name]))
                continue
            slow = statistics.median(times[(name, DELAY_MS)])
            fast = statistics.median(times[(name, 0)])
            counted = sorted(set(trips[name]))
            print("  %-17s %7.1f ms  round trips %-6s waits %4.1f   (%.1f ms without the delay)" %
                  (name, slow * 1000, "/".join(map(str, counted)), (slow - fast) / (2 * DELAY_MS / 1000.0),
                   fast * 1000))


if __name__ == "__main__":
    sys.exit(main())
