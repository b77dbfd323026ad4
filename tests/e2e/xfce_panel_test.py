"""The icon's menu on a panel that draws it itself: Debian's xfce4-panel (4.18), its
notification area plugin, which reads a StatusNotifierItem's menu over DBusMenu.
A right click shows Wendlow's menu (seen in a screenshot; its items, order and
states are held against the popup's in sni_test over DBusMenu), and each item, chosen
by its mnemonic, does what the program's own popup does. The program's windows are
found through AT-SPI.

Usage: dbus-run-session -- python3 xfce_panel_test.py BUILD_DIR"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import desktop
from desktop import descendants, press, pyatspi, wait_for

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"
HERE = os.path.dirname(os.path.abspath(__file__))
R = pyatspi

# The notification area runs as a plugin in a process of its own.
PLUGIN = "wrapper-2.0"


def shot(name):
    """Where a screenshot for people to look at goes."""
    folder = os.path.join(BUILD, "tests/e2e/shots")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def bus_names_own(name):
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                          "org.freedesktop.DBus.NameHasOwner", "string:" + name], capture_output=True, text=True)
    return "true" in out.stdout


def registered_items():
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                          "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                          "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems"],
                         capture_output=True, text=True)
    return "/StatusNotifierItem" in out.stdout


def panel_menu():
    """Whether the panel's own menu for the plugin shows (the panel's menus are read
    through AT-SPI; the one it draws from an item's DBusMenu is not)."""
    for app in desktop.children(pyatspi.Registry.getDesktop(0)):
        if app is None or app.name == "wendlow":
            continue
        for node in descendants(app):
            if (node.getRole() == R.ROLE_MENU_ITEM and node.name == "Status Tray Plugin"
                    and node.getState().contains(R.STATE_SHOWING)):
                return True
    return False


class XfcePanel(unittest.TestCase):
    def setUp(self):
        desktop.outside.require("xfce4-panel", "xdotool", "import", "dbus-send", "dbus-update-activation-environment")
        self.folder = tempfile.mkdtemp(prefix="wendlow-xfce-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        desktop.start_accessibility_bus()
        self.x = desktop.Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.env = dict(self.x.env(), **desktop.profile_home(self.folder), XDG_RUNTIME_DIR=self.folder)
        # The panel's settings come from xfconfd, started by the bus with its own
        # environment: it is told where this test's configuration is.
        channels = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channels)
        shutil.copy(os.path.join(HERE, "xfce4-panel", "xfce4-panel.xml"), channels)
        subprocess.run(["dbus-update-activation-environment",
                        "XDG_CONFIG_HOME=" + self.env["XDG_CONFIG_HOME"], "DISPLAY=" + self.x.display], check=True)
        log = open(os.path.join(self.folder, "panel.log"), "w+")
        self.addCleanup(log.close)
        panel = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], env=self.env, stdout=log,
                                 stderr=subprocess.STDOUT, preexec_fn=desktop.die_with_parent)
        self.addCleanup(panel.wait, 10)
        self.addCleanup(panel.terminate)
        if not wait_for(lambda: bus_names_own("org.kde.StatusNotifierWatcher"), desktop.START_TIMEOUT):
            log.seek(0)
            self.fail("the panel's notification area did not start:\n" + log.read())

    def popups(self, program):
        """The shown windows of the program (by its X class) tall enough to be a menu."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^%s$" % program], env=self.env,
                             capture_output=True, text=True).stdout.split()
        found = []
        for w in ids:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", w], env=self.env, capture_output=True,
                                      text=True).stdout
            size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
            if size and int(size.group(2)) >= 60:
                found.append(w)
        return found

    def open_menu(self):
        """Right-clicks the panel's only icon until the menu that the notification
        area draws from the item's DBusMenu opens. Until the icon is drawn, the click
        reaches the plugin's empty place, whose own menu (the panel's) is closed again."""
        self.assertTrue(wait_for(registered_items, desktop.START_TIMEOUT), "the item did not register")
        for _ in range(10):
            subprocess.run(["xdotool", "mousemove", "12", "16", "click", "3"], env=self.env, check=True)
            if wait_for(lambda: self.popups(PLUGIN) or self.popups("xfce4-panel"), 3) and not panel_menu():
                return
            subprocess.run(["xdotool", "key", "Escape"], env=self.env, check=True)
            wait_for(lambda: not self.popups(PLUGIN) and not self.popups("xfce4-panel"), 3)
        subprocess.run(["import", "-window", "root", shot("xfce-panel-failed.png")], env=self.env)
        self.fail("no menu of the icon's own on its right click")

    def test_the_panel_shows_the_items_and_each_one_works(self):
        errors = open(os.path.join(self.folder, "stderr"), "w+")
        self.addCleanup(errors.close)
        proc = subprocess.Popen([os.path.join(BUILD, "app/wendlow")], env=self.env, stderr=errors,
                                preexec_fn=desktop.die_with_parent)
        self.addCleanup(lambda: proc.poll() is None and (proc.terminate(), proc.wait(10)))
        self.open_menu()
        subprocess.run(["import", "-window", "root", shot("xfce-panel-menu.png")], env=self.env)
        subprocess.run(["xdotool", "key", "Escape"], env=self.env, check=True)
        self.assertTrue(wait_for(lambda: not self.popups(PLUGIN)))

        # Each item by its mnemonic opens what it names.
        for key, title, close in (("o", "Options", "Cancel"), ("a", "About Wendlow", "OK"), ("s", "New EMail", "Close"),
                                  ("b", "Outbox", "Close")):
            self.open_menu()
            subprocess.run(["xdotool", "key", key], env=self.env, check=True)
            # The program joins the accessibility bus with its first window.
            app = desktop.application()
            window = app and wait_for(lambda: desktop.windows(app, name=title))
            self.assertTrue(window, "%s (status %s) %s" % (title, proc.poll(), open(errors.name).read()))
            press([c for c in descendants(window[0]) if c.name == close and c.getRole() == R.ROLE_PUSH_BUTTON][0])
            self.assertTrue(wait_for(lambda: not desktop.windows(app, name=title)), title)

        # Exit ends the program and takes the icon away.
        self.open_menu()
        subprocess.run(["xdotool", "key", "x"], env=self.env, check=True)
        self.assertEqual(proc.wait(desktop.START_TIMEOUT), 0)
        self.assertTrue(wait_for(lambda: not registered_items()))

if __name__ == "__main__":
    unittest.main()
