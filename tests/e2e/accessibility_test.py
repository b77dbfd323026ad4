"""Every dialog as a screen reader meets it, through AT-SPI: each control a user can
reach has the name its label gives it and the right role.

Usage: dbus-run-session -- python3 accessibility_test.py BUILD_DIR"""

import os
import subprocess
import sys
import tempfile
import unittest

import desktop
from desktop import descendants, press, pyatspi, wait_for

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"
R = pyatspi

# What each dialog (and each page of the Options) must hold, as (role, name).
EXPECTED = {
    "Post Server": [(R.ROLE_TEXT, "Please enter the address of your Post Server"), (R.ROLE_PUSH_BUTTON, "OK"),
                    (R.ROLE_PUSH_BUTTON, "Cancel")],
    "New EMail": [(R.ROLE_COMBO_BOX, "To"), (R.ROLE_COMBO_BOX, "Address"), (R.ROLE_COMBO_BOX, "Subject"),
                  (R.ROLE_TEXT, "Message"), (R.ROLE_PUSH_BUTTON, "Send"), (R.ROLE_PUSH_BUTTON, "Close")],
    "About Wendlow": [(R.ROLE_PUSH_BUTTON, "OK"), (R.ROLE_LINK, "wendlow@corvane.example"),
                      (R.ROLE_LINK, "www.corvane.example"), (R.ROLE_PUSH_BUTTON, "Help"),
                      (R.ROLE_PUSH_BUTTON, "Check for Update")],
    "General": [(R.ROLE_TEXT, "Return Address"), (R.ROLE_CHECK_BOX, "Add text at end of message"),
                (R.ROLE_TEXT, "Text at end of message"), (R.ROLE_PAGE_TAB, "Advanced"),
                (R.ROLE_PUSH_BUTTON, "OK"), (R.ROLE_PUSH_BUTTON, "Cancel")],
    "Advanced": [(R.ROLE_PUSH_BUTTON, "Delete History items in New EMail dialog"),
                 (R.ROLE_CHECK_BOX, "Close New EMail dialog once EMail has been sent"),
                 (R.ROLE_CHECK_BOX, "Start Wendlow when I log in"),
                 (R.ROLE_CHECK_BOX, "Keep messages that cannot be sent now in the Outbox")],
    "Server Settings": [(R.ROLE_TEXT, "Post Server")],
    "Outbox": [(R.ROLE_TREE, "Waiting to be sent"), (R.ROLE_PUSH_BUTTON, "Send Now"), (R.ROLE_PUSH_BUTTON, "Delete"),
               (R.ROLE_TREE, "Unsent, refused by the Post Server"), (R.ROLE_PUSH_BUTTON, "Send Again"),
               (R.ROLE_PUSH_BUTTON, "Remove"), (R.ROLE_PUSH_BUTTON, "Close")],
}

# The Alt+letter of each control that has one; the controls without one are those a
# hidden label names (the bodies), the links and the tabs.
MNEMONICS = {
    "Post Server": {"Please enter the address of your Post Server": "P", "OK": "O", "Cancel": "C"},
    "New EMail": {"To": "T", "Address": "A", "Subject": "U", "Send": "S", "Close": "C", "Cc/Bcc": "B", "Attach...": "H"},
    "About Wendlow": {"OK": "O", "Help": "H", "Check for Update": "U"},
    "General": {"Return Address": "R", "Add text at end of message": "D", "OK": "O", "Cancel": "N", "Apply": "A"},
    "Advanced": {"Delete History items in New EMail dialog": "D", "Close New EMail dialog once EMail has been sent": "C",
                 "Start Wendlow when I log in": "S", "Keep messages that cannot be sent now in the Outbox": "K",
                 "OK": "O", "Cancel": "N", "Apply": "A"},
    "Server Settings": {"Post Server": "P", "Security": "S", "User name": "U", "Password": "W", "Sign-in": "G",
                        "Provider": "V", "Sign in...": "I", "Sign out": "T", "Forget password": "F", "OK": "O",
                        "Cancel": "N", "Apply": "A"},
    "Outbox": {"Waiting to be sent": "W", "Send Now": "N", "Delete": "D", "Unsent, refused by the Post Server": "U",
               "Send Again": "A", "Remove": "R", "Close": "C"},
}
WITHOUT_KEY = {R.ROLE_LINK, R.ROLE_PAGE_TAB}
WITHOUT_KEY_NAMES = {"Message", "Text at end of message"}

# Roles a user reaches and a screen reader names; the parts inside a combo box and
# the sheet's tab scrollers are the toolkit's own.
CONTROLS = {R.ROLE_TEXT, R.ROLE_PASSWORD_TEXT, R.ROLE_PUSH_BUTTON, R.ROLE_CHECK_BOX, R.ROLE_RADIO_BUTTON, R.ROLE_COMBO_BOX, R.ROLE_LINK,
            R.ROLE_PAGE_TAB, R.ROLE_SPIN_BUTTON, R.ROLE_TREE}
# Fields whose key Qt does not read out (a combo box, a list); the key itself is tried.
FIELDS = (R.ROLE_TEXT, R.ROLE_COMBO_BOX, R.ROLE_TREE, R.ROLE_PASSWORD_TEXT)


def reachable(window):
    """The controls of the window that show and take the focus, outside combo boxes."""
    found = []

    def walk(node):
        for c in desktop.children(node):
            states = c.getState()
            if not states.contains(R.STATE_SHOWING):
                continue
            if c.getRole() in CONTROLS and states.contains(R.STATE_FOCUSABLE) and c.name not in ("Scroll Left",
                                                                                                    "Scroll Right"):
                found.append(c)
            if c.getRole() not in (R.ROLE_COMBO_BOX, R.ROLE_TREE):
                walk(c)
    walk(window)
    return found


class ScreenReader(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="wendlow-a11y-test-")
        desktop.start_accessibility_bus()
        self.x = desktop.Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.watcher = desktop.Watcher(BUILD, self.folder)
        self.addCleanup(self.watcher.stop)

    def check(self, window, expected):
        controls = reachable(window)
        for c in controls:
            self.assertTrue(c.name, "%s without a name in %s" % (c.getRoleName(), window.name))
        have = [(c.getRole(), c.name) for c in controls]
        for want in expected:
            self.assertIn(want, have, "%s: %s" % (window.name, [(c.getRoleName(), c.name) for c in controls]))

    def check_keys(self, window, page=None):
        """Each control's Alt+letter as a screen reader reads it, one of its own in the
        window; a field's moves the focus to it."""
        keys = MNEMONICS[page or window.name]
        controls = reachable(window)
        seen = {}
        for c in controls:
            if c.getRole() in WITHOUT_KEY or c.name in WITHOUT_KEY_NAMES or not c.getState().contains(R.STATE_ENABLED):
                continue  # a disabled control (Apply before a change) reads no key
            try:
                action = c.queryAction()
                bindings = {action.getKeyBinding(i) for i in range(action.nActions)}
            except NotImplementedError:  # a list has no actions
                bindings = set()
            alt = sorted("Alt+" + b[4:].upper() for b in bindings if b.startswith("Alt+"))
            if not alt and c.getRole() in FIELDS[1:]:
                continue  # Qt reads no key for a combo box or a list; the key itself is tried below
            self.assertTrue(alt, "%s: %s has no mnemonic" % (window.name, c.name))
            self.assertEqual(alt[0], "Alt+" + keys.get(c.name, "?"), "%s: %s" % (window.name, c.name))
            self.assertNotIn(alt[0], seen, "%s: %s and %s" % (window.name, c.name, seen.get(alt[0])))
            seen[alt[0]] = c.name
        for c in controls:
            # Qt names a drop-down list after its current entry; such a name is no label.
            if c.getRole() == R.ROLE_COMBO_BOX and any(d.name == c.name for d in descendants(c)
                                                       if d.getRole() == R.ROLE_LIST_ITEM):
                continue
            if c.getRole() in FIELDS and c.name in keys:
                subprocess.run(["xdotool", "key", "alt+" + keys[c.name].lower()], env=self.x.env(), check=True)
                self.assertTrue(wait_for(lambda: c.getState().contains(R.STATE_FOCUSED)
                                         or any(d.getState().contains(R.STATE_FOCUSED) for d in descendants(c)), 5),
                                "%s: Alt+%s did not reach %s" % (window.name, keys[c.name], c.name))

    def from_menu(self, key, title):
        """Chooses a menu item by its mnemonic; the window it opens."""
        item = wait_for(self.watcher.items, desktop.START_TIMEOUT)[0]
        for _ in range(5):
            self.watcher.call(item, "ContextMenu")
            menu = wait_for(lambda: desktop.outside.run(["xdotool", "search", "--onlyvisible", "--classname",
                                                         "^wendlow$"], env=self.x.env(),
                                                        capture_output=True).returncode == 0, 2)
            if menu:
                desktop.outside.run(["xdotool", "key", key], env=self.x.env())
            found = wait_for(lambda: desktop.windows(self.app, name=title), 3)
            if found:
                return found[0]
        self.fail("the menu did not open " + title)

    def close(self, window, button):
        title = window.name
        press([c for c in descendants(window) if c.name == button][0])
        self.assertTrue(wait_for(lambda: not desktop.windows(self.app, name=title)))

    def test_every_dialog_names_its_controls(self):
        env = dict(self.x.env(), **desktop.profile_home(self.folder, ""), XDG_RUNTIME_DIR=self.folder)
        errors = open(os.path.join(self.folder, "stderr"), "w+")
        self.addCleanup(errors.close)
        proc = subprocess.Popen([os.path.join(BUILD, "app/wendlow")], env=env, stderr=errors,
                                preexec_fn=desktop.die_with_parent)
        self.addCleanup(proc.wait, 10)
        self.addCleanup(proc.terminate)
        self.app = desktop.application()
        errors.seek(0)
        self.assertIsNotNone(self.app, "not on the accessibility bus (status %s): %s" % (proc.poll(), errors.read()))
        prompt = wait_for(lambda: desktop.windows(self.app, name="Post Server"))
        self.assertTrue(prompt)
        self.check(prompt[0], EXPECTED["Post Server"])
        self.check_keys(prompt[0])
        self.close(prompt[0], "Cancel")

        for key, title, button in (("s", "New EMail", "Close"), ("a", "About Wendlow", "OK"), ("b", "Outbox", "Close")):
            window = self.from_menu(key, title)
            self.check(window, EXPECTED[title])
            self.check_keys(window)
            self.close(window, button)

        sheet = self.from_menu("o", "Options")
        tabs = {c.name: c for c in descendants(sheet) if c.getRole() == R.ROLE_PAGE_TAB}
        for page in ("General", "Advanced", "Server Settings"):
            press(tabs[page])
            self.assertTrue(wait_for(lambda: any(c.name == page and c.getRole() == R.ROLE_FILLER
                                                 and c.getState().contains(R.STATE_SHOWING)
                                                 for c in descendants(sheet))), page)
            self.check(sheet, EXPECTED[page])
            if page == "Server Settings":
                # The login fields take input once a security with TLS is chosen.
                subprocess.run(["xdotool", "key", "alt+s", "Down"], env=self.x.env(), check=True)
                self.assertTrue(wait_for(lambda: any(c.name == "User name" and c.getState().contains(R.STATE_ENABLED)
                                                     for c in reachable(sheet))))
            self.check_keys(sheet, page)
        self.close(sheet, "Cancel")


if __name__ == "__main__":
    unittest.main()
