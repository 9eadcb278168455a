#!/usr/bin/python3
"""The PC's front for the event compatibility host: the device description
and GENA on one TCP port.

  castrel-front.py --port PORT --description PATH [--gena SOCKET]
                   [--upstream HOST:PORT] [--address ADDRESS]

GET and HEAD of "/Device.xml" serve the description file PATH. SUBSCRIBE and
UNSUBSCRIBE go whole to the local stream socket SOCKET (default
/tmp/sockets/gena-server) with "X-Forwarded-For" set to the peer's address;
the answer comes back whole. Any other request goes to the web server at
UPSTREAM when one is given, else gets 404; requests for the web server's
paths that answer the camera's own clients only (the bus bridge below
"/internal/" and the analytics service "/control/VideoAnalytics-2", which
need loopback or the camera's address) get 403 here, since the relayed
request would come from loopback. (The board's web server front
answers 501 to the GENA methods, so it cannot stand in here.)

Prints "ready PORT" and sends "READY=1" to NOTIFY_SOCKET when set; PORT 0
picks a free port.
"""

import argparse
import os
import posixpath
import re
import signal
import socket
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY = 1 << 20


def notify_ready():
    address = os.environ.get("NOTIFY_SOCKET")
    if not address:
        return
    if address.startswith("@"):
        address = "\0" + address[1:]
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        s.connect(address)
        s.send(b"READY=1")


# The analytics service's path, as the web server matches it.
ANALYTICS = "/control/VideoAnalytics-2"


def camera_only(target):
    """Whether the request target names a path that the web server answers
    for the camera's own clients only, as the web server reads it
    (percent-decoded, dot segments and repeated slashes removed): below
    "/internal/", or the analytics service's path."""
    path = urllib.parse.urlsplit(target).path if "://" in target else target.split("?")[0]
    path = re.sub("/+", "/", urllib.parse.unquote(path.split("#")[0]))
    path = posixpath.normpath("/" + path.lstrip("/"))
    return path == "/internal" or path.startswith("/internal/") or path == ANALYTICS


def read_all(sock, limit=MAX_BODY * 2):
    chunks = []
    size = 0
    while size < limit:
        data = sock.recv(65536)
        if not data:
            break
        chunks.append(data)
        size += len(data)
    return b"".join(chunks)


class Front(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "castrel-front"
    options = None

    def log_message(self, fmt, *args):
        sys.stderr.write("castrel-front: %s %s\n" % (self.address_string(), fmt % args))

    def raw_request(self, extra):
        lines = [self.requestline]
        for name, value in self.headers.items():
            if name.lower() == "x-forwarded-for" and "X-Forwarded-For" in extra:
                continue
            lines.append("%s: %s" % (name, value))
        for name, value in extra.items():
            lines.append("%s: %s" % (name, value))
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(min(length, MAX_BODY)) if length > 0 else b""
        return head + body

    def relay(self, family, address, extra):
        request = self.raw_request(extra)
        try:
            with socket.socket(family, socket.SOCK_STREAM) as s:
                s.settimeout(10)
                s.connect(address)
                s.sendall(request)
                s.shutdown(socket.SHUT_WR)
                answer = read_all(s)
        except OSError as e:
            self.send_error(502, "no answer: %s" % e)
            return
        self.close_connection = True
        if answer:
            self.wfile.write(answer)
            self.wfile.flush()

    def serve_description(self, body):
        try:
            with open(self.options.description, "rb") as f:
                data = f.read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if body:
            self.wfile.write(data)

    def other(self):
        if camera_only(self.path):
            self.send_error(403)
        elif self.options.upstream:
            host, _, port = self.options.upstream.rpartition(":")
            self.relay(socket.AF_INET, (host, int(port)), {})
        else:
            self.send_error(404)

    def do_GET(self):
        if self.path.split("?")[0] == "/Device.xml":
            self.serve_description(True)
        else:
            self.other()

    def do_HEAD(self):
        if self.path.split("?")[0] == "/Device.xml":
            self.serve_description(False)
        else:
            self.other()

    def do_SUBSCRIBE(self):
        self.relay(socket.AF_UNIX, self.options.gena, {"X-Forwarded-For": self.client_address[0]})

    def do_UNSUBSCRIBE(self):
        self.do_SUBSCRIBE()

    def do_POST(self):
        self.other()

    def do_PUT(self):
        self.other()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--gena", default="/tmp/sockets/gena-server")
    parser.add_argument("--upstream", default="")
    parser.add_argument("--address", default="0.0.0.0")
    options = parser.parse_args()
    Front.options = options
    server = ThreadingHTTPServer((options.address, options.port), Front)
    server.daemon_threads = True
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    print("ready %d" % server.server_address[1], flush=True)
    notify_ready()
    server.serve_forever()


if __name__ == "__main__":
    main()
