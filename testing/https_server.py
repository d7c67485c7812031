#!/usr/bin/env python3
"""A scripted HTTPS (or plain HTTP) server for the updater's tests.

Usage: https_server.py DIR [--plain]

Makes a self-signed certificate for IP:127.0.0.1 with openssl in DIR (unless
--plain), listens on 127.0.0.1 at a free port and prints one JSON line
{"port": N, "cert": PATH}. Every request reads the answers of DIR/routes.json
afresh, a JSON object from path to answer:

  status     the status code (200; 302 with "redirect")
  headers    extra header lines {name: value}
  redirect   the Location header
  length     the declared Content-Length: a number, "auto" (the length of
             the pieces, the default) or null (none: the body ends when the
             connection closes)
  pieces     the body, sent piece by piece: texts, or {"repeat": TEXT,
             "count": N} for TEXT sent N times in one piece
  file       instead of pieces: the body is this file, read and sent 64 KiB
             at a time
  gate       before the body, wait until this file exists (a minute at
             most), so that a test decides when the body comes
  interval   seconds to wait after each piece but the last: a slow line
  stall      after the pieces, keep the connection open until the client
             closes it
  close      after the pieces, close the connection at once

GET and POST are answered alike. An unknown path answers 404. Each request
appends a JSON line {"method", "path", "headers"} to DIR/requests.jsonl before
it is answered, a POST with its "body" too (each byte one character, as
Latin-1 decodes it) and "body_file", the path of DIR/post-N.bin (N counting
from 1) holding the same bytes; a stalled connection that the client closed
appends {"event": "closed", "path"}.
"""

import http.server
import json
import os
import select
import ssl
import subprocess
import sys
import threading
import time

LOG_LOCK = threading.Lock()
POSTS = [0]  # bodies stored so far, under LOG_LOCK


# The address also as a DNS name: curl's Windows TLS (schannel) matches the
# host only against the DNS names of a certificate that has alternative names.
def make_certificate(directory):
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1",
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


FILE_PIECE = 64 * 1024


def file_pieces(path):
    with open(path, "rb") as source:
        while True:
            piece = source.read(FILE_PIECE)
            if not piece:
                return
            yield piece


def wait_for_file(path):
    for _ in range(600):
        if os.path.exists(path):
            return
        time.sleep(0.1)


def body_pieces(answer):
    if "file" in answer:
        return file_pieces(answer["file"])
    pieces = []
    for piece in answer.get("pieces", []):
        if isinstance(piece, dict):
            pieces.append(piece["repeat"].encode() * piece["count"])
        else:
            pieces.append(piece.encode())
    return pieces


def main():
    directory = sys.argv[1]
    plain = "--plain" in sys.argv[2:]
    log_path = os.path.join(directory, "requests.jsonl")
    routes_path = os.path.join(directory, "routes.json")

    def log(entry):
        with LOG_LOCK, open(log_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def setup(self):
            if isinstance(self.request, ssl.SSLSocket):
                self.request.do_handshake()
            super().setup()

        def do_GET(self):
            log({"method": "GET", "path": self.path, "headers": dict(self.headers.items())})
            self.answer()

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with LOG_LOCK:
                POSTS[0] += 1
                body_path = os.path.join(directory, "post-%d.bin" % POSTS[0])
            with open(body_path, "wb") as out:
                out.write(body)
            log({"method": "POST", "path": self.path, "headers": dict(self.headers.items()),
                 "body": body.decode("latin-1"), "body_file": body_path})
            self.answer()

        def answer(self):
            try:
                with open(routes_path, encoding="utf-8") as source:
                    routes = json.load(source)
            except FileNotFoundError:
                routes = {}
            answer = routes.get(self.path)
            if answer is None:
                answer = {"status": 404, "pieces": ["not found"]}
            pieces = body_pieces(answer)
            self.send_response(answer.get("status", 302 if "redirect" in answer else 200))
            if "redirect" in answer:
                self.send_header("Location", answer["redirect"])
            for name, value in answer.get("headers", {}).items():
                self.send_header(name, value)
            length = answer.get("length", "auto")
            if length == "auto":
                length = (os.path.getsize(answer["file"]) if "file" in answer
                          else sum(len(p) for p in pieces))
            if length is not None:
                self.send_header("Content-Length", str(length))
            self.end_headers()
            self.wfile.flush()
            if "gate" in answer:
                wait_for_file(answer["gate"])
            try:
                for index, piece in enumerate(pieces):
                    if index > 0 and "interval" in answer:
                        time.sleep(answer["interval"])
                    self.wfile.write(piece)
                    self.wfile.flush()
                if answer.get("stall"):
                    self.wait_for_close()
                    log({"event": "closed", "path": self.path})
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            self.close_connection = True

        def wait_for_close(self):
            # Whatever the client sends is read and dropped; the end of the
            # stream, or a reset, is the close. A minute bounds the wait.
            sock = self.connection
            while True:
                ready, _, _ = select.select([sock], [], [], 60)
                if not ready:
                    return
                try:
                    if not sock.recv(4096):
                        return
                except ssl.SSLWantReadError:
                    continue
                except (OSError, ssl.SSLError):
                    return

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # a client that refuses the certificate, or goes away

    server = Server(("127.0.0.1", 0), Handler)
    ready = {"port": server.server_address[1]}
    if not plain:
        cert, key = make_certificate(directory)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        # The handshake runs in the request's thread, not in accept.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
        ready["cert"] = cert
    print(json.dumps(ready), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
