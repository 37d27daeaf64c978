#!/usr/bin/env python3
"""Loopback server for the demo of the hosted page (examples/demo/).

    examples/demo_server.py [--port N]

Prints "serving http://127.0.0.1:PORT/" once listening, then one "demo ..."
line whenever what the page reports showing changes (the page posts its
state to /status), e.g. "demo showing idle=3 app=Firefox history=2".
Listens on 127.0.0.1 only.
"""

import argparse
import functools
import http.server
import json
import os
import socketserver
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo")


class Handler(http.server.SimpleHTTPRequestHandler):
    last_line = None

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_POST(self):
        if self.path != "/status":
            self.send_error(404)
            return
        length = min(int(self.headers.get("Content-Length", "0")), 65536)
        try:
            state = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            state = {}
        self.send_response(204)
        self.end_headers()
        if not state.get("connected"):
            line = "demo not-connected"
        elif "error" in state:
            line = f"demo refused {state['error']}"
        else:
            app = (state.get("active") or {}).get("app_name")
            line = f"demo showing history={state.get('history')} app={app}"
        # Idle seconds change every second; only other changes are printed.
        if line != Handler.last_line:
            Handler.last_line = line
            print(line if "showing" not in line else line + f" idle={state.get('idle')}", flush=True)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: a free one)")
    args = parser.parse_args()
    handler = functools.partial(Handler, directory=ROOT)
    with Server(("127.0.0.1", args.port), handler) as httpd:
        print(f"serving http://127.0.0.1:{httpd.server_address[1]}/", flush=True)
        try:
            httpd.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
