"""The window retries at once when the system reports the network back.

Runs in a network namespace of its own (the CTest entry starts it under
`unshare --map-root-user --net`): there only the loopback interface exists
and, at first, no default route, so GLib's network monitor reports no
network. Adding a default route is the network coming back. Nothing
outside the namespace is touched.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from desktop_harness import Desktop, Program  # noqa: E402
from e2e_offline_test import Server, free_port  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")


def ip(*args):
    return subprocess.run(["ip", *args], check=True, capture_output=True, text=True).stdout


class NetworkReturns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (AGENT_TEST and os.path.exists(AGENT_TEST)):
            raise RuntimeError("HARUMONA_AGENT_TEST does not name the test build")
        # Refuse to change routes anywhere but in a private namespace.
        if "default" in ip("route") or len(ip("-o", "link").splitlines()) != 1:
            raise RuntimeError("must run in a network namespace of its own (unshare --net)")
        ip("link", "set", "lo", "up")

    def test_retries_at_once_when_the_network_comes_back(self):
        port = free_port()
        address = f"http://127.0.0.1:{port}/"
        with Desktop() as desktop, Program(desktop, AGENT_TEST, [f"--desktop-url={address}"]) as program:
            # Third failure: the timer would wait 8 s.
            i, _ = program.wait_event("load-failure", 30, label="main", kind="connection_refused", address=address,
                                      retry=8000)
            program.wait_event("failure-page", 10, i, label="main")
            # A change that leaves the network unavailable (a route, but no
            # default one) is no reason to retry.
            mark = program.mark()
            ip("route", "add", "10.0.0.0/8", "dev", "lo")
            time.sleep(1.5)
            self.assertEqual(program.since(mark, "retry", label="main"), [])
            with Server(port, "<!doctype html><title>back</title>") as server:
                mark = program.mark()
                started = time.monotonic()
                ip("route", "add", "default", "dev", "lo")
                r, _ = program.wait_event("recovered", 6, mark, label="main", address=address)
                self.assertLess(time.monotonic() - started, 6)
                retries = [(e.address, e.why) for e in program.since(mark, "retry", end=r, label="main")]
                self.assertEqual(retries, [(address, "network")])
                self.assertEqual(server.requests, ["/"])


if __name__ == "__main__":
    unittest.main()
