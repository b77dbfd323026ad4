"""What the Python desktop tests stand on: a headless Wayland compositor, our
StatusNotifierItem watcher, child processes and the accessibility tree (AT-SPI).

The tests run inside dbus-run-session, so the session bus and the accessibility bus
are their own."""

import atexit
import ctypes
import os
import re
import signal
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import outside  # noqa: E402

# pyatspi calls libatspi's older names itself.
warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
try:
    import pyatspi  # noqa: E402
except ImportError:
    sys.exit("pyatspi is not installed: install the Debian package python3-pyatspi (scripts/setup.sh does)")


def die_with_parent():
    """For Popen's preexec_fn: the child gets SIGTERM when the test process dies, so a
    test killed at its time-out leaves no compositor or watcher behind."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def wait_for(condition, timeout=10.0):
    """Checks the condition until it holds (and returns what it gave) or the time is up."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.02)


class Weston:
    """weston's headless backend on a socket of its own; gone when the block ends.
    Its protocol log tells which windows the clients show."""

    def __enter__(self):
        self.runtime = tempfile.mkdtemp(prefix="wendlow-wl-")
        os.chmod(self.runtime, 0o700)
        self.socket = os.path.join(self.runtime, "wayland-test")
        self.log = open(os.path.join(self.runtime, "weston.log"), "w+")
        self.proc = outside.popen(["weston", "--backend=headless-backend.so", "--no-config", "--idle-time=0",
                                      "--socket=wayland-test", "--debug", "--logger-scopes=log,proto"], env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime),
                                     stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        if not wait_for(self._accepts, 20):
            self.log.seek(0)
            raise RuntimeError("weston did not come up:\n" + self.log.read())
        return self

    def _accepts(self):
        if self.proc.poll() is not None:
            raise RuntimeError("weston ended with %s" % self.proc.returncode)
        with socket.socket(socket.AF_UNIX) as s:
            try:
                s.connect(self.socket)
                return True
            except OSError:
                return False

    def toplevels(self):
        """Titles of the clients' windows that exist now, in the order they came."""
        live = {}
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            for line in f:
                m = re.search(r"\] client (\S+) rq (xdg_surface@\d+\.get_toplevel\(new id |)xdg_toplevel@(\d+)[.)]"
                              r"(set_title\(\"(.*)\"\)|destroy\(\)|)", line)
                if not m:
                    continue
                key = (m.group(1), m.group(3))
                if m.group(2):
                    live[key] = ""
                elif m.group(4).startswith("destroy"):
                    live.pop(key, None)
                elif m.group(4) and key in live:
                    live[key] = m.group(5)
        return list(live.values())

    def env(self):
        """A client's environment: this compositor and no X display."""
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY="wayland-test")
        env.pop("DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)
        return env

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Xvfb:
    """An X server on a free display; gone when the block ends."""

    def __enter__(self):
        read, write = os.pipe()
        self.proc = outside.popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                                     pass_fds=[write], stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        return self

    def env(self):
        env = dict(os.environ, DISPLAY=self.display)
        for name in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        return env

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)


class Watcher:
    """tests/e2e/sni_watcher: a StatusNotifierWatcher with a host, which writes the
    items it holds into a file."""

    def __init__(self, build, folder):
        self.state = os.path.join(folder, "sni-items")
        self.proc = subprocess.Popen([os.path.join(build, "tests/e2e/sni_watcher"), self.state],
                                     preexec_fn=die_with_parent)
        if not wait_for(lambda: os.path.exists(self.state)):
            raise RuntimeError("the watcher did not start")

    def items(self):
        try:
            with open(self.state) as f:
                return [line for line in f.read().split("\n") if line]
        except FileNotFoundError:  # between its remove and its rename
            return []

    def call(self, item, method):
        """What a host does when the user activates the item or asks for its menu."""
        service = item.split("/")[0]
        outside.run(["dbus-send", "--session", "--type=method_call", "--dest=" + service, "/StatusNotifierItem",
                        "org.kde.StatusNotifierItem." + method, "int32:700", "int32:12"], check=True)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def profile_home(folder, options="POS=smtp.example.org"):
    """A HOME with a profile of these [Options] lines; the environment entries for it."""
    config = os.path.join(folder, "config")
    os.makedirs(os.path.join(config, "Corvane"), exist_ok=True)
    with open(os.path.join(config, "Corvane", "Wendlow.conf"), "w") as f:
        f.write("[Options]\n" + options + "\n")
    return {"HOME": folder, "XDG_CONFIG_HOME": config, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


def start_accessibility_bus():
    """Starts the accessibility bus before the program, so that it registers at once.
    Its socket goes into a runtime folder of this test's own: without one it would be
    ~/.cache/at-spi/bus, shared with every other test session running meanwhile."""
    if not os.environ.get("WENDLOW_A11Y_RUNTIME"):
        runtime = tempfile.mkdtemp(prefix="wendlow-a11y-")
        atexit.register(shutil.rmtree, runtime, True)
        os.environ["WENDLOW_A11Y_RUNTIME"] = runtime
        outside.run(["dbus-update-activation-environment", "XDG_RUNTIME_DIR=" + runtime], check=True)
    pyatspi.Registry.getDesktop(0)


# A start on a loaded machine (a whole test suite beside it) may take this long.
START_TIMEOUT = 30.0


def application(name="wendlow", timeout=START_TIMEOUT):
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        return None
    return wait_for(find, timeout)


def children(node):
    return [c for c in node if c is not None]


def windows(app, role=None, name=None):
    """The program's top-level windows, of this role and name when given."""
    return [w for w in children(app) if (role is None or w.getRole() == role) and (name is None or w.name == name)]


def descendants(node):
    for c in children(node):
        yield c
        yield from descendants(c)


def press(node):
    """The control's first action (a button's press, a menu item's click)."""
    node.queryAction().doAction(0)
