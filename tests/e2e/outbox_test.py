"""The resident program's Outbox on a desktop of its own: NetworkManager and the
notification service are python3-dbusmock's templates on a private system bus and on
the session bus, the Post Server is aiosmtpd, started only when the network "comes
back". And a composer killed with typed text, then a new one that offers it.

Usage: dbus-run-session -- python3 outbox_test.py BUILD_DIR"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import desktop
from desktop import wait_for as desktop_wait_for

try:
    import dbus
    import dbusmock
except ImportError:
    sys.exit("dbusmock is not installed: install the Debian package python3-dbusmock (scripts/setup.sh does)")

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"
WENDLOW = os.path.join(BUILD, "app/wendlow")
SINK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "smtp_sink.py")
NM_DISCONNECTED, NM_CONNECTED_GLOBAL = 20, 70


def wait_for(condition, timeout=desktop.START_TIMEOUT):
    """As long as a start may take on a loaded machine: every wait here is on a condition."""
    return desktop_wait_for(condition, timeout)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def files(folder, suffix=""):
    try:
        return sorted(n for n in os.listdir(folder) if n.endswith(suffix) and not n.startswith("."))
    except FileNotFoundError:
        return []


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Sink:
    """aiosmtpd on a port chosen before it runs, as a server that comes back."""

    def __init__(self, folder, port):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.proc = subprocess.Popen([sys.executable, SINK, folder, "--port=%d" % port], stdout=subprocess.PIPE,
                                     text=True, preexec_fn=desktop.die_with_parent)
        line = self.proc.stdout.readline()
        if not line.startswith("PORT"):
            raise RuntimeError("the sink did not start: " + line)

    def messages(self):
        return [read(os.path.join(self.folder, n)) for n in files(self.folder, ".eml")]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Outbox(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_system_bus()  # private; NetworkManager's mock lives there

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="wendlow-outbox-test-")
        self.x = desktop.Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.watcher = desktop.Watcher(BUILD, self.folder)
        self.addCleanup(self.watcher.stop)
        self.nm_proc, self.nm = self.spawn_server_template(
            "networkmanager", {"State": dbus.UInt32(NM_DISCONNECTED)}, stdout=subprocess.DEVNULL)
        self.addCleanup(self.stop_mock, self.nm_proc)
        self.notify_proc, self.notify = self.spawn_server_template("notification_daemon", {},
                                                                   stdout=subprocess.DEVNULL)
        self.addCleanup(self.stop_mock, self.notify_proc)
        self.port = free_port()
        self.state = os.path.join(self.folder, "state")
        self.procs = []

    def stop_mock(self, proc):
        proc.terminate()
        proc.wait(10)

    def env(self, options):
        env = dict(self.x.env(), **desktop.profile_home(self.folder, options))
        env.update(XDG_STATE_HOME=self.state, XDG_RUNTIME_DIR=self.folder)
        return env

    def start(self, options):
        proc = subprocess.Popen([WENDLOW], env=self.env(options), stderr=subprocess.DEVNULL,
                                preexec_fn=desktop.die_with_parent)
        self.procs.append(proc)
        self.addCleanup(lambda: proc.poll() is not None or (proc.terminate(), proc.wait(10)))
        self.assertTrue(wait_for(self.watcher.items, desktop.START_TIMEOUT), "the icon did not come")
        return proc

    def xdotool(self, *args):
        return desktop.outside.run(["xdotool"] + list(args), env=self.x.env(), capture_output=True, text=True)

    def compose(self, options, fields):
        """A composer asked of the resident program, as a second start asks; the fields typed."""
        subprocess.run([WENDLOW, "--compose"], env=self.env(options), check=True, timeout=30)
        self.assertTrue(wait_for(lambda: self.xdotool("search", "--onlyvisible", "--name", "^New EMail$").stdout))
        self.xdotool("search", "--onlyvisible", "--name", "^New EMail$", "windowfocus", "--sync")
        if fields:
            self.xdotool("type", "--delay", "15", "\t".join(fields))

    def notifications(self):
        """The Notify calls the service got: (replaces_id, summary, body)."""
        calls = self.notify.GetCalls(dbus_interface=dbusmock.MOCK_IFACE)
        return [(int(args[1]), str(args[3]), str(args[4])) for _, method, args in calls if method == "Notify"]

    def test_a_kept_message_goes_when_the_network_comes_back(self):
        options = "POS=127.0.0.1:%d\nEM=me@example.org\nKeep In Outbox=1" % self.port
        self.start(options)
        self.compose(options, ["Ann", "ann@example.org", "Minutes", "Kept while offline"])
        self.xdotool("key", "alt+s")  # Send: refused, kept without asking, the composer closes
        queue = os.path.join(self.state, "wendlow", "queue")
        self.assertTrue(wait_for(lambda: [n for n in files(queue) if not n.endswith(".note")]))
        self.assertTrue(wait_for(lambda: not self.xdotool("search", "--onlyvisible", "--name", "^New EMail$").stdout))
        self.assertTrue(wait_for(lambda: any(n[1] == "1 message waiting to be sent" for n in self.notifications())),
                        self.notifications())
        # Its first automatic try waits a while; the network's return must come first.
        log = os.path.join(self.state, "wendlow", "outbox.log")
        state = read(os.path.join(self.state, "wendlow", "state"))
        next_try = int(state.split("next ")[1].split()[0])

        # The server is back, then the network: the message goes at once.
        sink = Sink(os.path.join(self.folder, "sink"), self.port)
        self.addCleanup(sink.stop)
        self.nm.SetGlobalConnectionState(dbus.UInt32(NM_CONNECTED_GLOBAL), dbus_interface=dbusmock.MOCK_IFACE)
        self.assertTrue(wait_for(sink.messages), read(log))
        self.assertLess(time.time(), next_try, "sent by the back-off's timer, not by the network's return")
        self.assertIn("Subject: Minutes", sink.messages()[0])
        self.assertIn("Kept while offline", sink.messages()[0])
        self.assertTrue(wait_for(lambda: any(n[1] == "Sent 1 message from the Outbox" for n in self.notifications())),
                        self.notifications())
        # One notification, replaced: the sent one takes the waiting one's place.
        first_id = 1  # the template hands out ids from 1
        sent = [n for n in self.notifications() if n[1].startswith("Sent")]
        self.assertEqual(sent[0][0], first_id, self.notifications())
        self.assertEqual([n for n in files(queue) if not n.endswith(".note")], [])

        # A click on it opens the Outbox.
        self.notify.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                               [dbus.UInt32(first_id), "default"], dbus_interface=dbusmock.MOCK_IFACE)
        self.assertTrue(wait_for(lambda: self.xdotool("search", "--onlyvisible", "--name", "^Outbox$").stdout))

    def test_a_killed_composers_text_is_offered_to_the_next(self):
        self.nm.SetGlobalConnectionState(dbus.UInt32(NM_CONNECTED_GLOBAL), dbus_interface=dbusmock.MOCK_IFACE)
        sink = Sink(os.path.join(self.folder, "sink"), self.port)
        self.addCleanup(sink.stop)
        options = "POS=127.0.0.1:%d\nEM=me@example.org" % self.port
        first = self.start(options)
        self.compose(options, ["Ann", "ann@example.org", "Before the crash", "Typed and never sent"])
        drafts = os.path.join(self.state, "wendlow", "drafts")
        self.assertTrue(wait_for(lambda: any("Typed and never sent" in read(os.path.join(drafts, n))
                                             for n in files(drafts, ".draft")), 20))
        first.send_signal(signal.SIGKILL)
        first.wait(10)
        self.assertTrue(wait_for(lambda: not self.watcher.items()))

        self.start(options)
        self.compose(options, [])
        self.xdotool("key", "alt+r")  # Restore, on the line the new composer shows
        self.xdotool("key", "alt+s")
        self.assertTrue(wait_for(sink.messages))
        self.assertIn("Subject: Before the crash", sink.messages()[0])
        self.assertIn("Typed and never sent", sink.messages()[0])
        self.assertTrue(wait_for(lambda: not files(drafts, ".draft")))


if __name__ == "__main__":
    unittest.main()
