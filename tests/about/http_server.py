#!/usr/bin/env python3
"""A web server on loopback for the update check's tests; prints its port.

/v/<text>          200, the text with its length
/nolength/<text>   200, the text with no Content-Length (ends when the connection closes)
/short/<text>      200, a Content-Length 7 more than the text, the text, then the close
/cutchunk          200 in chunks, "7" and a line end, then the close before the last chunk
/404html           404 with an HTML page
/404text           404 whose page begins with "404"
/silent            takes the request and never answers
/agent             200, "9 " and the request's User-Agent
/big               200, "7" and 10 MiB more by its length, but only 128 KiB come, then nothing
/moved             302 to /v/7
http://...         a request for a proxy: 200, "8 proxied"
"""

import http.server
import sys
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, status, body, length=True, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path.startswith("http://"):
            return self.reply(200, b"8 proxied")
        if path.startswith("/v/"):
            return self.reply(200, urllib.parse.unquote(path[3:]).encode())
        if path.startswith("/short/"):
            body = urllib.parse.unquote(path[7:]).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body) + 7))
            self.end_headers()
            self.wfile.write(body)
            return
        if path == "/cutchunk":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n7\n\r\n")
            self.close_connection = True
            return
        if path.startswith("/nolength/"):
            return self.reply(200, urllib.parse.unquote(path[10:]).encode(), length=False)
        if path == "/404html":
            return self.send_error(404)
        if path.startswith("/404text"):  # with the version file's name after it too
            return self.reply(404, b"404 Not Found\n")
        if path == "/agent":
            return self.reply(200, b"9 " + self.headers.get("User-Agent", "").encode())
        if path == "/moved":
            return self.reply(302, b"", headers=[("Location", "/v/7")])
        if path == "/big":
            self.send_response(200)
            self.send_header("Content-Length", str(1 + 10 * 1024 * 1024))
            self.end_headers()
            try:
                self.wfile.write(b"7" + b"x" * (128 * 1024))
                self.wfile.flush()
                self.rfile.read(1)  # until the client goes away
            except OSError:
                pass
            return
        if path == "/silent":
            self.rfile.read(1)  # until the client goes away
            return
        self.reply(500, b"no such page")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
