"""The resident program on Wayland alone: a headless weston, no X display, and our
StatusNotifierItem watcher as the tray host.

Usage: dbus-run-session -- python3 wayland_test.py BUILD_DIR"""

import os
import subprocess
import sys
import tempfile
import unittest

import desktop
from desktop import press, wait_for

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"


class WaylandDesktop(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="wendlow-wl-test-")
        desktop.start_accessibility_bus()
        self.weston = desktop.Weston().__enter__()
        self.addCleanup(self.weston.__exit__)
        self.watcher = desktop.Watcher(BUILD, self.folder)
        self.addCleanup(self.watcher.stop)

    def start(self):
        # weston's headless backend has no seat, and Qt 6.4's Wayland input method
        # crashes on a text field without one; a desktop always has a seat.
        env = dict(self.weston.env(), **desktop.profile_home(self.folder), QT_IM_MODULE="compose")
        self.errors = open(os.path.join(self.folder, "stderr"), "w+")
        self.addCleanup(self.errors.close)
        proc = subprocess.Popen([os.path.join(BUILD, "app/wendlow")], env=env, stderr=self.errors,
                                preexec_fn=desktop.die_with_parent)
        self.addCleanup(proc.wait, 10)
        self.addCleanup(proc.terminate)
        return proc

    def shows(self, titles):
        return wait_for(lambda: self.weston.toplevels() == titles)

    def test_the_icon_registers_opens_the_composer_and_its_menu(self):
        proc = self.start()
        items = wait_for(self.watcher.items, desktop.START_TIMEOUT)
        self.assertEqual(len(items), 1, "no item registered")
        self.assertEqual(self.weston.toplevels(), [])

        # Activation stands for the double-click: the composer, on Wayland.
        self.watcher.call(items[0], "Activate")
        self.assertTrue(self.shows(["New EMail"]), self.weston.toplevels())
        composer = desktop.windows(desktop.application(), name="New EMail")[0]
        press([c for c in desktop.descendants(composer) if c.name == "Close"][0])
        self.assertTrue(self.shows([]), self.weston.toplevels())

        # The menu request shows the menu; with no parent window to hang from, it is
        # a window of its own, named after the program.
        self.watcher.call(items[0], "ContextMenu")
        self.assertTrue(self.shows(["wendlow"]), self.weston.toplevels())
        self.assertIsNone(proc.poll())
        self.errors.seek(0)
        self.assertEqual(self.errors.read(), "")


if __name__ == "__main__":
    unittest.main()
