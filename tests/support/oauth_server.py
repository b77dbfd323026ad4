#!/usr/bin/python3
"""A scripted OAuth 2.0 authorization server on loopback over HTTPS.

Usage: oauth_server.py FOLDER --cert=PATH [OPTION ...]
Prints "PORT <n>" once it listens. Endpoints:
  GET  /authorize  checks the request (code flow, S256 challenge, loopback redirect)
                   and redirects to redirect_uri with a code and the state
  POST /token      authorization_code (code, redirect_uri and the PKCE verifier
                   checked) or refresh_token; tokens are "at-N", refresh tokens "rt-N"
Every token request is appended to FOLDER/token.log as one JSON line.

Options:
  --client=ID          the client id it knows (default "wendlow-test")
  --expires=SECONDS    expires_in of each access token (default 3600)
  --revoked=TOKEN      a refresh token that is refused with invalid_grant
  --reply=KIND         the token reply: good (default), huge (10 MB), crlf (a CR LF
                       inside the access token), error-page (500 with HTML)
"""
import base64
import hashlib
import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse


class State:
    def __init__(self, folder, options):
        self.folder = folder
        self.client = options.get("client", "wendlow-test")
        self.expires = int(options.get("expires", "3600"))
        self.revoked = options.get("revoked")
        self.reply = options.get("reply", "good")
        self.codes = {}
        self.count = 0
        self.lock = threading.Lock()

    def log(self, entry):
        with open(os.path.join(self.folder, "token.log"), "a") as f:
            f.write(json.dumps(entry) + "\n")


def handler_for(state):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def send(self, status, body, kind="application/json", headers=()):
            data = body if isinstance(body, bytes) else body.encode()
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            for k, v in headers:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            q = dict(urllib.parse.parse_qsl(url.query))
            if url.path != "/authorize":
                return self.send(404, "no such page", "text/plain")
            redirect = q.get("redirect_uri", "")
            problems = []
            if q.get("response_type") != "code":
                problems.append("response_type")
            if q.get("client_id") != state.client:
                problems.append("client_id")
            if q.get("code_challenge_method") != "S256" or len(q.get("code_challenge", "")) != 43:
                problems.append("code_challenge")
            if not redirect.startswith("http://127.0.0.1:"):
                problems.append("redirect_uri")
            if len(q.get("state", "")) < 32:
                problems.append("state")
            if problems:
                return self.send(400, "bad request: " + ",".join(problems), "text/plain")
            with state.lock:
                state.count += 1
                code = "code-%d" % state.count
                state.codes[code] = (q["code_challenge"], redirect)
            target = redirect + "?" + urllib.parse.urlencode({"code": code, "state": q["state"]})
            self.send(302, "", "text/plain", [("Location", target)])

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
            state.log({"grant_type": form.get("grant_type"), "client_id": form.get("client_id"),
                       "content_type": self.headers.get("Content-Type")})
            if urllib.parse.urlsplit(self.path).path != "/token":
                return self.send(404, "{}")
            if form.get("client_id") != state.client:
                return self.send(401, json.dumps({"error": "invalid_client"}))
            grant = form.get("grant_type")
            if grant == "authorization_code":
                with state.lock:
                    known = state.codes.pop(form.get("code", ""), None)
                verifier = form.get("code_verifier", "")
                challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
                if not known or known[0] != challenge or known[1] != form.get("redirect_uri"):
                    return self.send(400, json.dumps({"error": "invalid_grant", "error_description": "bad code"}))
            elif grant == "refresh_token":
                if form.get("refresh_token") == state.revoked or not form.get("refresh_token", "").startswith("rt-"):
                    return self.send(400, json.dumps({"error": "invalid_grant",
                                                      "error_description": "The grant was revoked."}))
            else:
                return self.send(400, json.dumps({"error": "unsupported_grant_type"}))
            if state.reply == "error-page":
                return self.send(500, "<html><body>Internal error</body></html>", "text/html")
            with state.lock:
                state.count += 1
                n = state.count
            reply = {"access_token": "at-%d" % n, "token_type": "Bearer", "expires_in": state.expires,
                     "refresh_token": "rt-%d" % n}
            if state.reply == "crlf":
                reply["access_token"] = "at-%d\r\nMAIL FROM:<evil@example.org>" % n
            body = json.dumps(reply)
            if state.reply == "huge":
                body = body[:-1] + ', "padding": "' + "x" * (10 * 1024 * 1024) + '"}'
            self.send(200, body)

    return Handler


def main():
    folder = sys.argv[1]
    options = dict(arg[2:].partition("=")[::2] for arg in sys.argv[2:] if arg.startswith("--"))
    state = State(folder, options)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(state))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options["cert"] + ".pem", options["cert"] + ".key")
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
