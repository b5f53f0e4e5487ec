#!/usr/bin/env python3
"""A loopback HTTPS file server for tests: serves files under --root, with per-path behaviours
read from {root}/routes.json on every request, and logs each request path to --log.

Behaviours (JSON object per URL path): {"status": 404}, {"redirect": "https://..."},
{"truncate": N} (announce the whole file, send N bytes, close), {"stall_after": N,
"stall_seconds": S} (send N bytes, then wait), {"drip_bytes": N, "drip_seconds": S} (send the
file N bytes at a time, S seconds apart). Ends by itself when its parent goes away or after
--idle-seconds without a request."""

import argparse
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--idle-seconds", type=float, default=120)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    last_request = [time.monotonic()]
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def do_GET(self):
            last_request[0] = time.monotonic()
            path = self.path.split("?", 1)[0]
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(path + "\n")
            try:
                with open(os.path.join(args.root, "routes.json"), encoding="utf-8") as f:
                    routes = json.load(f)
            except FileNotFoundError:
                routes = {}
            route = routes.get(path, {})
            if "status" in route:
                body = b"not here\n"
                self.send_response(route["status"])
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if "redirect" in route:
                self.send_response(302)
                self.send_header("Location", route["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            file_path = os.path.join(args.root, path.lstrip("/"))
            if not os.path.isfile(file_path):
                self.send_error(404)
                return
            with open(file_path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if "truncate" in route:
                self.wfile.write(data[: route["truncate"]])
                self.wfile.flush()
                self.close_connection = True
                return
            if "drip_bytes" in route:
                step = max(1, int(route["drip_bytes"]))
                for start in range(0, len(data), step):
                    self.wfile.write(data[start : start + step])
                    self.wfile.flush()
                    time.sleep(route.get("drip_seconds", 1))
                return
            if "stall_after" in route:
                self.wfile.write(data[: route["stall_after"]])
                self.wfile.flush()
                time.sleep(route.get("stall_seconds", 30))
                return
            self.wfile.write(data)

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def get_request(self):
            raw, address = self.socket.accept()
            # The handshake happens in the handler's thread, so a client that gives up on the
            # certificate never holds up the others.
            return context.wrap_socket(raw, server_side=True, do_handshake_on_connect=False), address

        def handle_error(self, request, client_address):
            pass

    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(port))
    os.replace(tmp, args.port_file)

    parent = os.getppid()

    def watch():
        while True:
            time.sleep(0.2)
            if os.getppid() != parent or time.monotonic() - last_request[0] > args.idle_seconds:
                os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
