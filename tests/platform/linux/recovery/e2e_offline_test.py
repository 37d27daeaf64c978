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
from trace_vocabulary import event  # noqa: E402
from desktop_harness import Desktop, Program, wait_for  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
BUILD_DIR = os.environ.get("HARUMONA_BUILD_DIR", tempfile.gettempdir())
PRODUCT = "ハルモナAIエージェント"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]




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
    i, page = program.wait_event("failure-page", timeout, start, label="main")
    return i, json.loads(page.probe)


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class Unreachable(unittest.TestCase):
    def test_message_page_then_lands_on_the_address_by_itself(self):
        port = free_port()
        address = f"http://127.0.0.1:{port}/work?x=1"
        with Desktop() as desktop, Program(desktop, AGENT_TEST, [f"--desktop-url={address}"]) as program:
            window = program.window_id()
            i, failure = program.wait_event("load-failure", label="main")
            self.assertEqual(failure, event("load-failure", label="main", kind="connection_refused", address=address,
                                            retry=2000))
            _, commit = program.wait_event("commit", start=i, label="main")
            self.assertEqual(commit.address, address)  # the message page stands for the address
            back = commit.back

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
            j, failure = program.wait_event("load-failure", 15, i + 1, label="main")
            self.assertEqual(failure.retry, 4000, failure)
            retried = program.since(i, "retry", end=j, label="main")
            self.assertEqual(retried, [event("retry", label="main", address=address, why="timer")])
            started = time.monotonic()
            with Server(port, "<!doctype html><title>service</title><p>here") as server:
                # The message page commits under the address too: the real
                # page is the commit the window reports as its recovery.
                r, _ = program.wait_event("recovered", 4 + 6, j + 1, label="main", address=address)
                landed = time.monotonic() - started
                self.assertLess(landed, 4 + 3)
                k, commit = r - 1, program.events[r - 1]
                self.assertTrue(commit.matches("commit", label="main", address=address), commit)
                self.assertEqual(commit.back, back)  # no extra history entry
                self.assertEqual(server.requests, ["/work?x=1"])
                program.wait_event("finished", 10, k, label="main", address=address)
                time.sleep(2.5)  # past the first retry step: nothing more happens
                self.assertEqual(server.requests, ["/work?x=1"])
                later = program.since(k, ("load-failure", "retry", "failure-page"))
                self.assertEqual(later, [])

    def test_retry_button_loads_the_address_at_once(self):
        port = free_port()
        address = f"http://127.0.0.1:{port}/"
        with Desktop() as desktop, Program(desktop, AGENT_TEST, [f"--desktop-url={address}"]) as program:
            window = program.window_id()
            # The second failure: the next automatic retry is 4 s away.
            i, _ = program.wait_event("load-failure", label="main", retry=4000)
            _, commit = program.wait_event("commit", start=i, label="main")
            _, page = message_page(program, i)
            x, y = page["button"]
            with Server(port, "<!doctype html><title>service</title>") as server:
                mark = program.mark()
                desktop.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"])
                r, _ = program.wait_event("recovered", 3, mark, label="main", address=address)
                k, landed = r - 1, program.events[r - 1]
                self.assertTrue(landed.matches("commit", label="main", address=address), landed)
                self.assertEqual(landed.back, commit.back)
                self.assertEqual(program.since(mark, "retry", end=k, label="main"), [])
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
                i, failure = program.wait_event("load-failure", label="main")
                self.assertEqual(failure, event("load-failure", label="main", kind="tls", address=address, retry=2000))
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
                program.wait_event("load-failure", 15, i + 1, label="main", kind="tls", address=address, retry=4000)
                self.assertEqual(server.requests, [])
                self.assertEqual(program.since(0, "recovered"), [])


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
                i, _ = program.wait_event("finished", label="main", address=address)
                self.assertEqual(server.requests, ["/"])
                wait_for(lambda: dropper.accepted >= 2, 15, what="the frame and the image to be tried")
                time.sleep(3)  # past the first retry step
                shown = program.since(0, ("load-failure", "load-failure-kept", "load-failure-plain", "failure-page",
                                          "retry", "recovered", "recovered-by-download"))
                self.assertEqual(shown, [])
                self.assertEqual(server.requests, ["/"])


if __name__ == "__main__":
    unittest.main()
