#!/usr/bin/python3
"""GNOME Online Accounts as a python3-dbusmock object on the session bus (the test's
own): one account with OAuth 2.0 and mail for each MAIL=TOKEN argument, whose
GetAccessToken gives TOKEN. Prints "READY" once the accounts are there, and ends
with the bus or on SIGTERM.

Usage: online_accounts_mock.py MAIL=TOKEN ...
"""
import signal
import subprocess
import sys

import dbus
import dbusmock

NAME = "org.gnome.OnlineAccounts"
PATH = "/org/gnome/OnlineAccounts"


def main():
    mock = subprocess.Popen([sys.executable, "-m", "dbusmock", "--session", "-m", NAME, PATH,
                             "org.gnome.OnlineAccounts.Manager"], stdout=subprocess.DEVNULL)
    signal.signal(signal.SIGTERM, lambda *_: (mock.terminate(), sys.exit(0)))
    dbusmock.DBusTestCase.wait_for_bus_object(NAME, PATH)
    manager = dbus.Interface(dbus.SessionBus().get_object(NAME, PATH), dbusmock.MOCK_IFACE)
    for n, arg in enumerate(sys.argv[1:]):
        mail, token = arg.split("=", 1)
        path = "%s/Accounts/account_%d" % (PATH, n)
        manager.AddObject(path, "org.gnome.OnlineAccounts.OAuth2Based", {},
                          [("GetAccessToken", "", "si", "ret = (%r, 3600)" % token)])
        account = dbus.Interface(dbus.SessionBus().get_object(NAME, path), dbusmock.MOCK_IFACE)
        account.AddProperties("org.gnome.OnlineAccounts.Mail", {"EmailAddress": mail})
        account.AddProperties("org.gnome.OnlineAccounts.Account",
                              {"ProviderType": "ms365", "MailDisabled": False, "Identity": mail})
    print("READY", flush=True)
    mock.wait()


if __name__ == "__main__":
    main()
