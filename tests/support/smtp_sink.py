#!/usr/bin/python3
"""A real SMTP server (Debian's aiosmtpd) on loopback that keeps each message.

Usage: smtp_sink.py FOLDER [OPTION ...] [ADDRESS=REPLY ...]
Prints "PORT <n>" once it listens, or "ERROR <message>" when it cannot start. Each accepted message is saved as FOLDER/msg-N.eml
(the message data exactly as received, dot transparency undone) with FOLDER/msg-N.json
(HELO name, sender, recipients, whether it came through TLS and who logged in). A
recipient named in ADDRESS=REPLY is answered with that reply, for example
"busy@example.org=451 4.3.0 Try again later".

Options:
  --tls=starttls|implicit   offer STARTTLS, or speak TLS from the first byte
  --cert=PATH               PATH.pem and PATH.key are the server's certificate
  --login=USER:PASSWORD     AUTH (inside TLS only) and require it before MAIL
  --bearer=USER:TOKEN,...   AUTH XOAUTH2 and OAUTHBEARER (and no password
                            mechanism) for USER with any of the tokens; required
                            before MAIL
  --expired=TOKEN,...       tokens the bearer login refuses as expired (RFC 7628's
                            JSON reason, then 535)
  --exclude=MECHANISM       do not offer this AUTH mechanism
  --size=BYTES              announce SIZE with this limit
  --before-tls=LINE         one more EHLO line, only while the connection is plain
  --ehlo-auth=TEXT          the EHLO line that offers AUTH says TEXT instead
  --refuse-starttls=REPLY   answer STARTTLS with this reply
  --port=N                  listen on port N (a sink started again where one stopped)
  --record                  keep the client's bytes exactly as they crossed the wire
                            (encrypted where TLS was used), one connection per file:
                            FOLDER/wire-N.raw appears once connection N has ended
"""
import asyncio
import base64
import json
import logging
import os
import socket
import ssl
import sys
import warnings

try:
    from aiosmtpd.smtp import MISSING, SMTP, AuthResult
except ImportError:
    print("ERROR aiosmtpd is not installed: install the Debian package python3-aiosmtpd (scripts/setup.sh does)",
          flush=True)
    sys.exit(1)


class Sink:
    def __init__(self, folder, refusals):
        self.folder = folder
        self.refusals = refusals
        self.count = 0
        self.before_tls = None
        self.ehlo_auth = None

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.before_tls and server.transport.get_extra_info("ssl_object") is None:
            responses.insert(-1, "250-" + self.before_tls)
        if self.ehlo_auth:
            responses = [r[:4] + self.ehlo_auth if r[4:].startswith("AUTH ") else r for r in responses]
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refusals:
            return self.refusals[address]
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "msg-%d" % self.count)
        login = session.auth_data if session.authenticated else None
        meta = {"helo": session.host_name, "from": envelope.mail_from, "to": envelope.rcpt_tos,
                "tls": server.transport.get_extra_info("ssl_object") is not None, "login": login,
                "mechanism": getattr(session, "mechanism", None), "initial": getattr(session, "initial", None)}
        # Written before the reply goes out, so a client that saw 250 finds the file.
        for suffix, data in ((".json", json.dumps(meta).encode()), (".eml", envelope.original_content)):
            with open(base + suffix + ".tmp", "wb") as f:
                f.write(data)
            os.rename(base + suffix + ".tmp", base + suffix)
        return "250 OK: queued as %d" % self.count


class RefusingSMTP(SMTP):
    """Offers STARTTLS, but answers it with a refusal."""
    refusal = "454 4.7.0 TLS not available"

    async def smtp_STARTTLS(self, arg):
        await self.push(self.refusal)


class BearerSMTP(SMTP):
    """The token mechanisms. What the client did is kept in the session for the
    message's JSON: the mechanism, whether the token came with AUTH itself, and
    what the client answered to a refusal."""
    user = ""
    tokens = ()
    expired = ()

    def reason(self):
        return json.dumps({"status": "401", "schemes": "bearer", "scope": "https://mail.example/"})

    async def check(self, mechanism, token, initial):
        self.session.mechanism = mechanism
        self.session.initial = initial
        if token in self.tokens:
            return AuthResult(success=True, auth_data=self.user)
        # The reason as a challenge; the client's answer ends the exchange.
        answer = await self.challenge_auth(self.reason())
        self.session.after_refusal = repr(answer)
        with open(os.path.join(self.folder, "refused.log"), "a") as f:
            f.write(json.dumps({"mechanism": mechanism, "answer": repr(answer), "expired": token in self.expired}) + "\n")
        return AuthResult(success=False, handled=False, message="535 5.7.8 Authentication credentials invalid")

    async def payload(self, args):
        if len(args) == 2:
            try:
                return base64.b64decode(args[1], validate=True), True
            except Exception:
                return None, True
        blob = await self.challenge_auth("")
        return (None if blob is MISSING else blob), False

    async def auth_OAUTHBEARER(self, _, args):
        data, initial = await self.payload(args)
        if data is None:
            return AuthResult(success=False)
        parts = data.split(b"\x01")
        head = parts[0].split(b",")
        fields = dict(p.split(b"=", 1) for p in parts[1:] if b"=" in p)
        ok = (len(head) >= 2 and head[0] == b"n" and head[1] == b"a=" + self.user.encode()
              and fields.get(b"host") in (b"127.0.0.1", b"localhost") and fields.get(b"port", b"").isdigit()
              and data.endswith(b"\x01\x01"))
        token = fields.get(b"auth", b"").decode()[len("Bearer "):] if ok else ""
        return await self.check("OAUTHBEARER", token, initial)

    async def auth_XOAUTH2(self, _, args):
        data, initial = await self.payload(args)
        if data is None:
            return AuthResult(success=False)
        fields = dict(p.split(b"=", 1) for p in data.split(b"\x01") if b"=" in p)
        ok = fields.get(b"user") == self.user.encode() and data.endswith(b"\x01\x01")
        token = fields.get(b"auth", b"").decode()[len("Bearer "):] if ok else ""
        return await self.check("XOAUTH2", token, initial)


def authenticator_for(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
        session.mechanism = mechanism
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)
    return check


class Recorder:
    """A pass-through in front of the server that keeps what the client sends."""

    def __init__(self, folder, inner_port):
        self.folder = folder
        self.inner_port = inner_port
        self.count = 0

    async def pipe(self, reader, writer, log):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                if log:
                    log.write(data)
                    log.flush()
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            writer.close()

    async def handle(self, client_reader, client_writer):
        self.count += 1
        path = os.path.join(self.folder, "wire-%d" % self.count)
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.inner_port)
        with open(path + ".part", "wb") as log:
            await asyncio.gather(self.pipe(client_reader, server_writer, log),
                                 self.pipe(server_reader, client_writer, None))
        os.rename(path + ".part", path + ".raw")


def listener(port=0):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    sock.listen(16)
    return sock


def main():
    # Refused handshakes and logins are what some tests are about; no tracebacks.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    folder = sys.argv[1]
    options = dict(arg[2:].partition("=")[::2] for arg in sys.argv[2:] if arg.startswith("--"))
    refusals = dict(arg.split("=", 1) for arg in sys.argv[2:] if not arg.startswith("--"))
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Sink(folder, refusals)
    kwargs = {}
    context = None
    if "cert" in options:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options["cert"] + ".pem", options["cert"] + ".key")
    tls = options.get("tls")
    if tls == "starttls":
        kwargs.update(tls_context=context, require_starttls=True)
    if "login" in options:
        user, password = options["login"].split(":", 1)
        # aiosmtpd takes only STARTTLS for TLS; with implicit TLS every byte is inside it.
        kwargs.update(authenticator=authenticator_for(user, password), auth_required=True,
                      auth_require_tls=tls != "implicit")
    server_class = SMTP
    excluded = [options["exclude"]] if "exclude" in options else []
    if "bearer" in options:
        user, tokens = options["bearer"].split(":", 1)
        BearerSMTP.user = user
        BearerSMTP.tokens = tuple(tokens.split(","))
        BearerSMTP.expired = tuple(options.get("expired", "").split(","))
        BearerSMTP.folder = folder
        server_class = BearerSMTP
        excluded += ["PLAIN", "LOGIN"]
        kwargs.update(auth_required=True, auth_require_tls=tls != "implicit")
    if excluded:
        kwargs.update(auth_exclude_mechanism=excluded)
    size = int(options["size"]) if "size" in options else None
    handler.before_tls = options.get("before-tls")
    handler.ehlo_auth = options.get("ehlo-auth")
    if "refuse-starttls" in options:
        server_class = RefusingSMTP
        RefusingSMTP.refusal = options["refuse-starttls"]
    factory = lambda: server_class(handler, data_size_limit=size, hostname="sink.example", loop=loop, **kwargs)
    sock = listener(int(options.get("port", 0)) if "record" not in options else 0)
    loop.run_until_complete(loop.create_server(factory, sock=sock, ssl=context if tls == "implicit" else None))
    if "record" in options:
        front = listener(int(options.get("port", 0)))
        recorder = Recorder(folder, sock.getsockname()[1])
        loop.run_until_complete(asyncio.start_server(recorder.handle, sock=front))
        sock = front
    print("PORT", sock.getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
