#!/usr/bin/python3
"""A stand-in browser for the sign-in: xdg-open's place on PATH (through a small
shell script). Opens the authorization address with the test CA, follows the
redirect to the loopback listener, and writes what happened to $OAUTH_BROWSER_LOG.

$OAUTH_BROWSER_MODE changes the answer it carries to the listener:
  follow        the redirect as it came (default)
  wrong-state   the state replaced
  error         error=access_denied instead of the code
  twice         the redirect followed twice; the second must find nobody listening
"""
import json
import os
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def visit(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()
    except OSError as e:
        return 0, str(e)


def main():
    url = sys.argv[1]
    mode = os.environ.get("OAUTH_BROWSER_MODE", "follow")
    log = {"opened": url, "visits": []}
    context = ssl.create_default_context(cafile=os.environ["SSL_CERT_FILE"])
    # The authorization page is the provider's; what Wendlow checks is its own side.
    context.check_hostname = False
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), NoRedirect)
    try:
        opener.open(url, timeout=10)
        log["error"] = "no redirect"
    except urllib.error.HTTPError as e:
        target = e.headers.get("Location")
        if not target:
            log["error"] = "authorize said %d: %s" % (e.code, e.read().decode())
        else:
            parts = urllib.parse.urlsplit(target)
            q = dict(urllib.parse.parse_qsl(parts.query))
            if mode == "wrong-state":
                q["state"] = "A" * 43
            elif mode == "error":
                q = {"error": "access_denied", "error_description": "The user said no.", "state": q["state"]}
            target = urllib.parse.urlunsplit(parts._replace(query=urllib.parse.urlencode(q)))
            for _ in range(2 if mode == "twice" else 1):
                log["visits"].append(visit(target))
    path = os.environ["OAUTH_BROWSER_LOG"]
    with open(path + ".part", "w") as f:
        json.dump(log, f)
    os.rename(path + ".part", path)


if __name__ == "__main__":
    main()
