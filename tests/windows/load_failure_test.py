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
import subprocess
import sys
import unittest

import engine_double as ed

ARGS = None
PRODUCT = "ハルモナAIエージェント"
# A page command from the message page: the request the page object sends.
CALL = json.dumps({"id": 7, "cmd": "get_idle_time", "args": "{}"})


def run_app(address, scenario, timeout=60):
    rt = ed.install(ARGS.dll, scenario=scenario)
    try:
        proc = subprocess.run(["wine", ARGS.app, "--desktop-url=" + address], capture_output=True, timeout=timeout)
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
        retries = [e["ms"] for e in self.log.of("navigate", uri=self.ADDRESS)]
        self.assertEqual(len(failed), 2)
        # The first load is the start-up navigation; then one retry per failure.
        self.assertEqual(len(retries), 3)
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
    ARGS, rest = parser.parse_known_args()
    # The first Wine process of a run starts the prefix's desktop and
    # services, which outlive it and inherit its standard streams; started
    # here with no pipes, they cannot keep a later captured run waiting.
    subprocess.run(["wine", "cmd", "/c", "ver"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
