#!/usr/bin/env python3
"""A release server on loopback for the updater's tests.

Usage: release_server.py ROUTES_JSON [--tls CERT KEY]
Prints its port on the first line of standard output, then serves until killed.
ROUTES_JSON is read again for every request, so a test can change it between
calls. Each path maps to an object:
  status    the status code (200)
  body      the body as text, or
  file      a file whose bytes are the body
  declared  the Content-Length to send (the body's length by default; null: none)
  location  a Location header
  chunk     bytes written at a time (16384)
  stall     after this many body bytes, send nothing more for 30 s
Every request head is appended to ROUTES_JSON + ".log", one JSON object a line.
"""
import http.server
import json
import socketserver
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        routes_path = self.server.routes_path
        with open(routes_path + ".log", "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers)}) + "\n")
        with open(routes_path) as f:
            routes = json.load(f)
        route = routes.get(self.path, {"status": 404, "body": "not here"})
        if "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        self.send_response_only(route.get("status", 200))
        declared = route.get("declared", len(body))
        if declared is not None:
            self.send_header("Content-Length", str(declared))
        if "location" in route:
            self.send_header("Location", route["location"])
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = route.get("chunk", 16384)
        stall = route.get("stall")
        sent = 0
        try:
            while sent < len(body):
                if stall is not None and sent >= stall:
                    time.sleep(30)
                    return
                piece = body[sent:sent + chunk]
                self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    server.routes_path = sys.argv[1]
    if len(sys.argv) == 5 and sys.argv[2] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
