"""The window when the service cannot be reached: the shell's own message
page in place of the engine's text, recovery without the user, no way past
a bad certificate, and no message for what is not a network failure (an
HTTP error answer, a failed frame or image).

Every server here listens on the loopback interface; the "unreachable"
address is a loopback port with nothing listening.
"""

import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from desktop_harness import Desktop, Program, wait_for  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
BUILD_DIR = os.environ.get("HARUMONA_BUILD_DIR", tempfile.gettempdir())
PRODUCT = "ハルモナAIエージェント"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def field(line, n):
    parts = line.split(" ")
    return parts[n] if len(parts) > n else ""


class Server:
    """A loopback HTTP(S) server on a given port answering every GET with
    one page and status; it records the paths it answered."""

    def __init__(self, port, body, status=200, tls_files=None):
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append(self.path)
                data = body.encode()
                self.send_response(status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        class Threaded(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                pass  # the engine gives up on a bad certificate mid-handshake

        self.httpd = Threaded(("127.0.0.1", port), Handler)
        if tls_files:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls_files)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Dropper:
    """Accepts connections and closes them at once: every load from it fails."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.accepted = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.accepted += 1
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            conn.close()  # linger 0: a reset

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()


def message_page(program, start=0, timeout=30):
    """The next message page the test build read back: its index and data."""
    i, line = program.wait_line(lambda l: l.startswith("failure-page main "), timeout, start)
    return i, json.loads(line[len("failure-page main "):])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class Unreachable(unittest.TestCase):
    def test_message_page_then_lands_on_the_address_by_itself(self):
        port = free_port()
        address = f"http://127.0.0.1:{port}/work?x=1"
        with Desktop() as desktop, Program(desktop, AGENT_TEST, [f"--desktop-url={address}"]) as program:
            window = program.window_id()
            i, line = program.wait_line(lambda l: l.startswith("load-failure main "))
            self.assertEqual(line, f"load-failure main connection_refused {address} retry=2000")
            _, commit = program.wait_line(lambda l: l.startswith("commit main "), start=i)
            self.assertEqual(field(commit, 2), address)  # the message page stands for the address
            back = field(commit, 3)

            _, page = message_page(program, i)
            text = page["text"]
            for part in (PRODUCT, "サービスに接続できません", "The service cannot be reached", address,
                         "接続が拒否されました / The connection was refused", "Retry"):
                self.assertIn(part, text)
            self.assertEqual(page["links"], [address])
            self.assertEqual(page["scripts"], 0)
            # Shown "for" the address, yet the page's origin is opaque, so
            # the access rule admits it to nothing, although the address's
            # own origin is admitted (--desktop-url=); and its policy stops
            # the call before it leaves the page.
            self.assertEqual(page["origin"], "null")
            self.assertTrue(page["call"].startswith("rejected: "), page["call"])
            desktop.screenshot(os.path.join(BUILD_DIR, "offline-message.png"), window)

            # The delay grows: wait for the second failure (next retry after
            # 4 s), then bring the server up; the window gets there within
            # that delay, in place of the message page.
            j, line = program.wait_line(lambda l: l.startswith("load-failure main "), 15, i + 1)
            self.assertTrue(line.endswith(" retry=4000"), line)
            retried = [l for _, l in program.lines[i:j] if l.startswith("retry main ")]
            self.assertEqual(retried, [f"retry main {address} timer"])
            started = time.monotonic()
            with Server(port, "<!doctype html><title>service</title><p>here") as server:
                # The message page commits under the address too: the real
                # page is the commit the window reports as its recovery.
                r, _ = program.wait_line(lambda l: l == f"recovered main {address}", 4 + 6, j + 1)
                landed = time.monotonic() - started
                self.assertLess(landed, 4 + 3)
                k, commit = r - 1, program.lines[r - 1][1]
                self.assertTrue(commit.startswith(f"commit main {address} "), commit)
                self.assertEqual(field(commit, 3), back)  # no extra history entry
                self.assertEqual(server.requests, ["/work?x=1"])
                program.wait_line(lambda l: l.startswith(f"finished main {address}"), 10, k)
                time.sleep(2.5)  # past the first retry step: nothing more happens
                self.assertEqual(server.requests, ["/work?x=1"])
                later = [l for _, l in program.lines[k:] if l.startswith(("load-failure", "retry", "failure-page"))]
                self.assertEqual(later, [])

    def test_retry_button_loads_the_address_at_once(self):
        port = free_port()
        address = f"http://127.0.0.1:{port}/"
        with Desktop() as desktop, Program(desktop, AGENT_TEST, [f"--desktop-url={address}"]) as program:
            window = program.window_id()
            # The second failure: the next automatic retry is 4 s away.
            i, _ = program.wait_line(lambda l: l.endswith(" retry=4000") and l.startswith("load-failure main "))
            _, commit = program.wait_line(lambda l: l.startswith("commit main "), start=i)
            _, page = message_page(program, i)
            x, y = page["button"]
            with Server(port, "<!doctype html><title>service</title>") as server:
                mark = len(program.lines)
                desktop.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"])
                r, _ = program.wait_line(lambda l: l == f"recovered main {address}", 3, mark)
                k, landed = r - 1, program.lines[r - 1][1]
                self.assertTrue(landed.startswith(f"commit main {address} "), landed)
                self.assertEqual(field(landed, 3), field(commit, 3))
                self.assertFalse([l for _, l in program.lines[mark:k] if l.startswith("retry main ")])
                self.assertEqual(server.requests, ["/"])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class BadCertificate(unittest.TestCase):
    def test_tls_failure_is_shown_with_its_reason_and_cannot_be_bypassed(self):
        with tempfile.TemporaryDirectory(prefix="hm-e2e-tls-") as tmp:
            cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                            "-subj", "/CN=localhost", "-keyout", key, "-out", cert],
                           check=True, capture_output=True)
            port = free_port()
            address = f"https://127.0.0.1:{port}/"
            with Server(port, "<title>should never show</title>", tls_files=(cert, key)) as server, \
                    Desktop() as desktop, \
                    Program(desktop, AGENT_TEST, [f"--desktop-url={address}"]) as program:
                i, line = program.wait_line(lambda l: l.startswith("load-failure main "))
                self.assertEqual(line, f"load-failure main tls {address} retry=2000")
                _, page = message_page(program, i)
                self.assertIn("安全な接続を確立できません / A secure connection could not be established",
                              page["text"])
                self.assertIn("certificate not trusted (unknown issuer)", page["text"])
                self.assertIn("certificate is for another host", page["text"])
                # The one link retries the address itself, checked as strictly.
                self.assertEqual(page["links"], [address])
                self.assertEqual(page["origin"], "null")
                self.assertTrue(page["call"].startswith("rejected: "), page["call"])
                # Retries keep failing the same way; the server never answers a request.
                program.wait_line(lambda l: l == f"load-failure main tls {address} retry=4000", 15, i + 1)
                self.assertEqual(server.requests, [])
                self.assertFalse([l for _, l in program.lines if l.startswith("recovered ")])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class NotNetworkFailures(unittest.TestCase):
    def test_error_answer_and_failed_frame_and_image_change_nothing(self):
        with Dropper() as dropper:
            dead = f"http://127.0.0.1:{dropper.port}"
            body = ("<!doctype html><title>server error page</title><h1>500 from the server</h1>"
                    f"<iframe src='{dead}/frame'></iframe><img src='{dead}/image.png'>")
            port = free_port()
            address = f"http://127.0.0.1:{port}/"
            with Server(port, body, status=500) as server, Desktop() as desktop, \
                    Program(desktop, AGENT_TEST, [f"--desktop-url={address}"]) as program:
                i, _ = program.wait_line(lambda l: l.startswith(f"finished main {address}"))
                self.assertEqual(server.requests, ["/"])
                wait_for(lambda: dropper.accepted >= 2, 15, what="the frame and the image to be tried")
                time.sleep(3)  # past the first retry step
                shown = [l for _, l in program.lines
                         if l.startswith(("load-failure", "failure-page", "retry", "recovered"))]
                self.assertEqual(shown, [])
                self.assertEqual(server.requests, ["/"])


if __name__ == "__main__":
    unittest.main()
