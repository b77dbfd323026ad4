"""Wendlow as the desktop's mail program: registered with xdg-mime in a private
XDG_CONFIG_HOME, xdg-email itself hands the resident Wendlow a message with a Cc and
two files; a screen reader walks the composer with its Cc and Bcc lines and both
files; Send delivers both files to aiosmtpd.

Usage: dbus-run-session -- python3 mail_program_test.py BUILD_DIR"""

import email
import email.policy
import glob
import os
import subprocess
import sys
import tempfile
import unittest

import desktop
from desktop import descendants, press, pyatspi, wait_for

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
R = pyatspi
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")


class MailProgram(unittest.TestCase):
    def setUp(self):
        desktop.outside.require("xdg-email", "xdg-mime", "xdotool")
        self.folder = tempfile.mkdtemp(prefix="wendlow-mailto-test-")
        desktop.start_accessibility_bus()
        self.x = desktop.Xvfb().__enter__()
        self.addCleanup(self.x.__exit__)
        self.watcher = desktop.Watcher(BUILD, self.folder)
        self.addCleanup(self.watcher.stop)
        sink_folder = os.path.join(self.folder, "sink")
        os.makedirs(sink_folder)
        self.sink = subprocess.Popen([sys.executable, os.path.join(SUPPORT, "smtp_sink.py"), sink_folder],
                                     stdout=subprocess.PIPE, text=True, preexec_fn=desktop.die_with_parent)
        self.addCleanup(self.sink.wait, 10)
        self.addCleanup(self.sink.terminate)
        line = self.sink.stdout.readline().split()
        self.assertEqual(line[0], "PORT", line)
        self.port, self.sink_folder = int(line[1]), sink_folder

    def environment(self):
        env = dict(self.x.env(), **desktop.profile_home(self.folder, "POS=127.0.0.1:%d\nEM=me@example.org" % self.port),
                   XDG_RUNTIME_DIR=self.folder, XDG_DATA_HOME=os.path.join(self.folder, "data"))
        # A desktop xdg-utils knows no tool of: it takes the MIME associations.
        for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                     "BROWSER"):
            env.pop(name, None)
        applications = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "wendlow.desktop")) as f:
            entry = f.read()
        with open(os.path.join(applications, "wendlow.desktop"), "w") as f:
            f.write(entry.replace("Exec=wendlow", "Exec=" + os.path.join(BUILD, "app", "wendlow")))
        return env

    def composer(self, app):
        def find():
            for w in desktop.windows(app):
                if any(c.getRole() == R.ROLE_LABEL and c.name == "Cc" for c in descendants(w)):
                    return w
            return None
        return wait_for(find, desktop.START_TIMEOUT)

    def test_xdg_email_and_a_screen_reader(self):
        env = self.environment()
        first = os.path.join(self.folder, "report.txt")
        second = os.path.join(self.folder, "Grüße.bin")
        with open(first, "w") as f:
            f.write("the report\n")
        with open(second, "wb") as f:
            f.write(bytes(range(256)) * 40)
        subprocess.run(["xdg-mime", "default", "wendlow.desktop", "x-scheme-handler/mailto"], env=env, check=True)
        query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/mailto"], env=env,
                               capture_output=True, text=True)
        self.assertEqual(query.stdout.strip(), "wendlow.desktop")

        errors = open(os.path.join(self.folder, "stderr"), "w+")
        self.addCleanup(errors.close)
        proc = subprocess.Popen([os.path.join(BUILD, "app", "wendlow")], env=env, stderr=errors,
                                preexec_fn=desktop.die_with_parent)
        self.addCleanup(proc.wait, 10)
        self.addCleanup(proc.terminate)
        # The resident one is there (its icon); the link goes to it.
        self.assertTrue(wait_for(self.watcher.items, desktop.START_TIMEOUT))
        subprocess.run(["xdg-email", "--cc", "a@example.org", "--subject", "S", "--body", "B", "--attach", first,
                        "--attach", second, "b@example.org"], env=env, check=True, timeout=60)
        app = desktop.application()
        errors.seek(0)
        self.assertIsNotNone(app, "not on the accessibility bus (status %s): %s" % (proc.poll(), errors.read()))
        window = self.composer(app)
        errors.seek(0)
        self.assertIsNotNone(window, "no composer came: %s %s" % (
            [(w.name, [(c.getRoleName(), c.name) for c in descendants(w)]) for w in desktop.windows(app)], errors.read()))

        def field(name, role=R.ROLE_COMBO_BOX):
            # A combo box reads out its text; its label names it.
            nodes = list(descendants(window))
            if role == R.ROLE_TEXT:
                found = [c for c in nodes if c.getRole() == role and c.name == name]
                return found[0] if found else None
            for i, c in enumerate(nodes):
                if c.getRole() == R.ROLE_LABEL and c.name == name:
                    return next((d for d in nodes[i + 1:] if d.getRole() == R.ROLE_COMBO_BOX), None)
            return None

        def text_of(node):
            if node.getRole() == R.ROLE_COMBO_BOX:
                node = next(c for c in descendants(node) if c.getRole() == R.ROLE_TEXT)
            t = node.queryText()
            return t.getText(0, t.characterCount)

        self.assertEqual(text_of(field("Address")), "b@example.org")
        self.assertEqual(text_of(field("Cc")), "a@example.org")
        self.assertEqual(text_of(field("Subject")), "S")
        self.assertEqual(text_of(field("Message", R.ROLE_TEXT)), "B")

        def files():
            lists = [c for c in descendants(window) if c.getRole() == R.ROLE_LIST and c.name == "Attachments"]
            return [c.name for c in descendants(lists[0])] if lists else []
        self.assertTrue(wait_for(lambda: len(files()) == 2), files())
        self.assertTrue(files()[0].startswith("[from the link] report.txt"), files())
        self.assertTrue(files()[1].startswith("[from the link] Grüße.bin"), files())

        # The link's Cc showed the Cc and Bcc lines, and their button is spent; the whole
        # composer as a screen reader reads it.
        copies = next(c for c in descendants(window) if c.getRole() == R.ROLE_PUSH_BUTTON and c.name == "Cc/Bcc")
        self.assertFalse(copies.getState().contains(R.STATE_ENABLED))
        bcc = wait_for(lambda: field("Bcc") if field("Bcc") and field("Bcc").getState().contains(R.STATE_SHOWING)
                       else None)
        self.assertIsNotNone(bcc)
        have = [(c.getRole(), c.name) for c in descendants(window) if c.getState().contains(R.STATE_SHOWING)]
        for want in [(R.ROLE_LABEL, "To"), (R.ROLE_LABEL, "Address"), (R.ROLE_LABEL, "Cc"), (R.ROLE_LABEL, "Bcc"),
                     (R.ROLE_LABEL, "Subject"), (R.ROLE_TEXT, "Message"), (R.ROLE_LIST, "Attachments"),
                     (R.ROLE_PUSH_BUTTON, "Send"), (R.ROLE_PUSH_BUTTON, "Close"), (R.ROLE_PUSH_BUTTON, "Attach...")]:
            self.assertIn(want, have)
        # Every field has its label's name for a screen reader, whatever it holds.
        for name in ("To", "Address", "Cc", "Bcc", "Subject"):
            self.assertIsNotNone(field(name), name)
            self.assertTrue(field(name).getState().contains(R.STATE_SHOWING), name)
        self.assertEqual(len(files()), 2, files())

        press(next(c for c in descendants(window) if c.getRole() == R.ROLE_PUSH_BUTTON and c.name == "Send"))
        self.assertTrue(wait_for(lambda: glob.glob(os.path.join(self.sink_folder, "msg-*.eml")), 30))
        with open(glob.glob(os.path.join(self.sink_folder, "msg-*.eml"))[0], "rb") as f:
            msg = email.message_from_bytes(f.read(), policy=email.policy.default)
        parts = list(msg.iter_parts())
        self.assertEqual([p.get_filename() for p in parts[1:]], ["report.txt", "Grüße.bin"])
        with open(second, "rb") as f:
            self.assertEqual(parts[2].get_payload(decode=True), f.read())
        self.assertEqual(msg["cc"], "a@example.org")


if __name__ == "__main__":
    unittest.main()
