#!/usr/bin/env python3
"""The window when the service cannot be reached, on Windows: the program
(harumona-agent.exe) under Wine with the engine double as its WebView2
runtime, whose scenario makes the network fail:

    load_failure_test.py --dll EmbeddedBrowserWebView.dll --app harumona-agent.exe

Run under wine-run.sh --host. The double logs what the program asked of it
(navigations, the message page's HTML, replies to page calls).
"""
import argparse
import json
import os
import subprocess
import sys
import unittest

# The engine double and the Wine drivers (tests/support/windows).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "windows"))
import engine_double as ed  # noqa: E402

ARGS = None
PRODUCT = "ハルモナAIエージェント"
# A page command from the message page: the request the page object sends.
CALL = json.dumps({"id": 7, "cmd": "get_idle_time", "args": "{}"})


def run_app(address, scenario, timeout=60):
    return run_app_with_args(["--desktop-url=" + address], scenario, timeout)


def run_app_with_args(args, scenario, timeout=60):
    rt = ed.install(ARGS.dll, scenario=scenario)
    try:
        proc = subprocess.run(["wine", ARGS.app] + args, capture_output=True, timeout=timeout)
        log = ed.read_log(rt.log)
    finally:
        ed.uninstall(rt)
    print("\n".join(json.dumps(e, ensure_ascii=False)[:300] for e in log.events))
    return proc, log


def after(log, event, **match):
    """The double's clock (ms) at the first `event` line matching."""
    return log.first(event, **match)["ms"]


class Unreachable(unittest.TestCase):
    ADDRESS = "http://127.0.0.1:9/work?x=1"
    SCENARIO = """
on http://127.0.0.1:9/work* fail CANNOT_CONNECT times 2
on http://127.0.0.1:9/work*
  wait 300
  close
on string
  post top %s
""" % CALL

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.log = run_app(cls.ADDRESS, cls.SCENARIO)

    def test_message_page_in_place_of_the_failure(self):
        self.assertEqual(self.proc.returncode, 0)
        self.log.assert_clean()
        pages = self.log.of("navigate_to_string")
        self.assertEqual(len(pages), 2)  # one per failure
        html = pages[0]["html"]
        for part in (PRODUCT, "サービスに接続できません", "The service cannot be reached",
                     "http://127.0.0.1:9/work?x=1", "接続が拒否されました / The connection was refused",
                     "Retry", "default-src 'none'"):
            self.assertIn(part, html)
        self.assertEqual(html.count("<a "), 1)
        self.assertIn('href="http://127.0.0.1:9/work?x=1"', html)
        self.assertNotIn("<script", html)

    def test_retries_on_a_growing_delay_and_lands_on_the_address(self):
        failed = [e["ms"] for e in self.log.of("navigation_failed", uri=self.ADDRESS)]
        retries = [e["ms"] for e in self.log.of("navigation_starting", uri=self.ADDRESS)]
        self.assertEqual(len(failed), 2)
        # The first load is the start-up navigation; then one retry per
        # failure, each back to the failed address' own entry.
        self.assertEqual(len(retries), 3)
        self.assertEqual([e["by"] for e in self.log.of("navigation_starting", uri=self.ADDRESS)],
                         ["host", "back", "back"])
        first_wait = retries[1] - failed[0]
        second_wait = retries[2] - failed[1]
        self.assertGreaterEqual(first_wait, 1900)
        self.assertLess(first_wait, 3500)
        self.assertGreaterEqual(second_wait, 3900)
        self.assertLess(second_wait, 5500)
        self.assertEqual(self.log.top_navigations()[-1], self.ADDRESS)
        self.assertTrue(self.log.of("document", uri=self.ADDRESS))

    def test_message_page_gets_no_page_commands(self):
        # The message page's document is about:blank: its sender's origin is
        # opaque, and the access rule refuses it.
        replies = [e for e in self.log.of("posted_to_frame") if e["source"] == "about:blank"]
        self.assertTrue(replies)
        for r in replies:
            self.assertIn("not allowed by ACL", r["message"])


class ForeignAddress(unittest.TestCase):
    """A page of the service sends the window to another address that
    cannot be reached: the plain page of fixed text, no product name, no
    promise and no retry."""

    def test_plain_page_and_no_retry(self):
        foreign = "http://127.0.0.1:8/Please-reinstall-from-evil.example/"
        proc, log = run_app("http://127.0.0.1:9/start", f"""
on http://127.0.0.1:9/start times 1
  wait 200
  navigate {foreign} user
on {foreign} fail CANNOT_CONNECT
on string
  wait 2500
  close
""")
        self.assertEqual(proc.returncode, 0)
        log.assert_clean()
        pages = log.of("navigate_to_string")
        self.assertEqual(len(pages), 1)
        html = pages[0]["html"]
        self.assertIn("このページは表示できません", html)
        for absent in (PRODUCT, "サービスに接続できません", "evil.example", "href="):
            self.assertNotIn(absent, html)
        self.assertEqual(len(log.of("navigation_failed", uri=foreign)), 1)


class BadCertificate(unittest.TestCase):
    def test_tls_failure_is_shown_and_retried_with_the_same_checks(self):
        address = "https://127.0.0.1:9/"
        proc, log = run_app(address, """
on https://127.0.0.1:9/* fail CERTIFICATE_IS_INVALID
on string
  wait 2500
  close
""")
        self.assertEqual(proc.returncode, 0)
        log.assert_clean()
        pages = log.of("navigate_to_string")
        self.assertEqual(len(pages), 2)  # the first message, then the retry's
        html = pages[-1]["html"]
        self.assertIn("安全な接続を確立できません / A secure connection could not be established", html)
        self.assertIn("certificate invalid", html)
        # Nothing but the retry of the same address, checked as strictly.
        self.assertEqual(html.count("href="), 1)
        self.assertIn('href="https://127.0.0.1:9/"', html)
        self.assertFalse(log.of("document", uri=address))


class BackListAfterRecovery(unittest.TestCase):
    """The user goes from the start page to a service that cannot be reached,
    the program recovers (by its timer, or by the message page's Retry
    link), and Back then returns to the start page as if nothing had failed."""

    START = "http://harumona.localhost/index.html"

    @property
    def SERVICE(self):  # noqa: N802
        # The service's own origin: only the service gets the message page.
        return ARGS.remote_origin + "/work"

    def scenario(self, retry_link):
        link = "  wait 200\n  navigate %s user\n" % self.SERVICE if retry_link else ""
        return f"""
on http://harumona.localhost/* times 1
  wait 200
  navigate {self.SERVICE} user
on {self.SERVICE} fail SERVER_UNREACHABLE times 2
on {self.SERVICE} times 1
  wait 200
  back
on http://harumona.localhost/*
  wait 300
  close
on string
{link}"""

    def test_table(self):
        for retry_link in (False, True):
            with self.subTest(retry_link=retry_link):
                proc, log = run_app_with_args([], self.scenario(retry_link))
                self.assertEqual(proc.returncode, 0)
                log.assert_clean()
                self.assertEqual(len(log.of("navigation_failed", uri=self.SERVICE)), 2)
                self.assertEqual(len(log.of("navigate_to_string")), 2)
                # Every retry went back to the failed entry; no entry was
                # added. The Retry link's own navigation is cancelled for it.
                starts = [e["by"] for e in log.of("navigation_starting", uri=self.SERVICE)]
                if retry_link:
                    self.assertEqual(starts, ["user", "user", "back", "user", "back"])
                    self.assertEqual(len(log.of("navigation_cancelled", uri=self.SERVICE)), 2)
                else:
                    self.assertEqual(starts, ["user", "back", "back"])
                recovered = log.of("history")[-2]
                self.assertEqual(recovered["entries"][:2], [self.START, self.SERVICE])
                self.assertEqual(recovered["index"], 1)
                # Back from the recovered page: the start page.
                self.assertEqual([(e["uri"], e["by"]) for e in log.of("document")][-2:],
                                 [(self.SERVICE, "back"), (self.START, "back")])
                self.assertEqual(log.of("history")[-1]["index"], 0)


class UnlistedStatuses(unittest.TestCase):
    """A failed top-level navigation whose status has no kind of its own gets
    the message page with a generic reason and is retried."""

    def test_table(self):
        address = "http://127.0.0.1:9/"
        for status, detail in [("UNKNOWN", "unknown error"), ("UNEXPECTED_ERROR", "unexpected error"),
                               ("REDIRECT_FAILED", "redirect failed")]:
            with self.subTest(status):
                proc, log = run_app(address, f"""
on {address}* fail {status} times 1
on {address}*
  wait 300
  close
""")
                self.assertEqual(proc.returncode, 0)
                log.assert_clean()
                pages = log.of("navigate_to_string")
                self.assertEqual(len(pages), 1)
                self.assertIn("サーバーに接続できません / The server could not be reached", pages[0]["html"])
                self.assertIn(detail, pages[0]["html"])
                self.assertEqual(log.top_navigations()[-1], address)
                self.assertTrue(log.of("document", uri=address))


class NavigationThatBecomesADownload(unittest.TestCase):
    """The engine reports a navigation whose answer is a file as a failed
    one: the page the user was on stays, and a retry that became a download
    ends the recovery."""

    START = "http://harumona.localhost/index.html"
    FILE = "http://127.0.0.1:9/report.pdf"

    def test_table(self):
        cases = [
            ("a_link_to_a_file", f"""
on http://harumona.localhost/*
  wait 200
  navigate {self.FILE} user
  wait 300
  post top {CALL}
  wait 2500
  close
on {self.FILE} becomes download
""", 1),
            ("a_retry_that_became_a_download", f"""
on {self.FILE} fail CANNOT_CONNECT times 1
on {self.FILE} becomes download
on string
  wait 5000
  close
""", 2),
        ]
        for name, scenario, starts in cases:
            with self.subTest(name):
                args = [] if starts == 1 else ["--desktop-url=" + self.FILE]
                proc, log = run_app_with_args(args, scenario)
                self.assertEqual(proc.returncode, 0)
                log.assert_clean()
                self.assertTrue(log.of("download", uri=self.FILE))
                # No retry after the download: the first load and, for the
                # second case, the one retry that became the download.
                self.assertEqual(len(log.of("navigation_starting", uri=self.FILE)), starts)
                self.assertEqual(len(log.of("navigate_to_string")), starts - 1)
                if starts == 1:
                    # The start page stayed and still answers.
                    self.assertEqual(log.top_navigations(), [self.START])
                    answered = [e for e in log.of("posted_to_frame") if json.loads(e["message"])["id"] == 7]
                    self.assertEqual([(e["source"], json.loads(e["message"])["ok"]) for e in answered],
                                     [(self.START, True)])


class NotNetworkFailures(unittest.TestCase):
    def test_server_error_page_and_failed_frame_change_nothing(self):
        address = "http://127.0.0.1:9/"
        proc, log = run_app(address, """
on http://127.0.0.1:9/* status 500
  frame f http://127.0.0.1:8/frame
  wait 2500
  close
on http://127.0.0.1:8/* fail CANNOT_CONNECT
""")
        self.assertEqual(proc.returncode, 0)
        log.assert_clean()
        self.assertEqual(log.first("document", uri=address)["http_status"], 500)
        self.assertEqual(log.of("navigate_to_string"), [])
        self.assertEqual(len(log.of("navigate", uri=address)), 1)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--remote-origin", required=True)
    ARGS, rest = parser.parse_known_args()
    ed.start_prefix_services()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
