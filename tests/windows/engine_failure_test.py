#!/usr/bin/env python3
"""The window when the engine fails, on Windows: the program under Wine with
the engine double as its WebView2 runtime, whose scenario ends the page's
renderer or the whole browser process, or never completes a creation:

    engine_failure_test.py --dll EmbeddedBrowserWebView.dll --app harumona-agent.exe
                           --test-app harumona-agent-test.exe

Run under wine-run.sh --host. --test-app is the test build, whose engine
start bound is 8 s instead of a minute.
"""
import argparse
import json
import subprocess
import sys
import time
import unittest

import engine_double as ed

ARGS = None
LOCAL = "http://harumona.localhost"
START = LOCAL + "/index.html"  # the window's first address
TEST_BOUND_S = 8


def request(n, cmd="get_idle_time"):
    return json.dumps({"id": n, "cmd": cmd, "args": "{}"}, separators=(",", ":"))


def run(scenario, app=None, timeout=90):
    """Runs the program against the double; returns (process, log, seconds)."""
    rt = ed.install(ARGS.dll, scenario=scenario)
    try:
        started = time.monotonic()
        proc = subprocess.run(["wine", app or ARGS.app], capture_output=True, text=True, timeout=timeout)
        elapsed = time.monotonic() - started
        log = ed.read_log(rt.log)
    finally:
        ed.uninstall(rt)
    print("exit status %d, stderr %r, %.1f s" % (proc.returncode, proc.stderr, elapsed))
    for e in log.events:
        if e["event"] not in ("add_script",):
            print(json.dumps(e, ensure_ascii=False)[:300])
    return proc, log, elapsed


def answers(log):
    """id -> (source of the document answered, ok) of every reply posted."""
    out = {}
    for e in log.of("posted_to_frame"):
        reply = json.loads(e["message"])
        out[reply["id"]] = (e["source"], reply["ok"])
    return out


def documents(log):
    return [(e["uri"], e["by"]) for e in log.of("document")]


class PageOrEngineEnds(unittest.TestCase):
    """Each process the engine reports: what the window does, and that the
    page answers commands afterwards."""

    CASES = [
        # name, the start page's failure, what follows
        ("renderer", "process_failed renderer crashed", "reload"),
        ("renderer_out_of_memory", "process_failed renderer out_of_memory", "reload"),
        ("browser", "process_failed browser", "restart"),
        ("gpu_frame_utility", "process_failed gpu\n  process_failed frame_renderer\n  process_failed utility", None),
    ]

    def test_table(self):
        for name, failure, then in self.CASES:
            with self.subTest(name):
                # The first start page fails; the next one (reloaded or in
                # the new view) asks a command and closes. Without a reload,
                # the first page itself goes on.
                scenario = f"""
on {LOCAL}/* times 1
  {failure}
  post top {request(1)}
  wait 300
  close
on {LOCAL}/*
  post top {request(2)}
  wait 300
  close
"""
                proc, log, _ = run(scenario)
                self.assertEqual((proc.returncode, proc.stderr), (0, ""))
                # Released everything, the old view's objects included.
                log.assert_clean()
                self.assertEqual(len(log.of("process_start")), 1)
                self.assertEqual(log.of("navigate_to_string"), [])
                got = answers(log)
                environments = log.of("create_environment")
                controllers = log.of("create_controller")
                if then is None:
                    self.assertEqual(log.of("reload"), [])
                    self.assertEqual((len(environments), len(controllers)), (1, 1))
                    self.assertEqual(got.get(1), (START, True))
                    self.assertEqual(documents(log), [(START, "host")])
                    continue
                # The failed document's own steps went with it.
                self.assertNotIn(1, got)
                self.assertEqual(got.get(2), (START, True))
                if then == "reload":
                    self.assertEqual(len(log.of("reload")), 1)
                    self.assertEqual((len(environments), len(controllers)), (1, 1))
                    self.assertEqual(documents(log), [(START, "host"), (START, "reload")])
                    # Loaded again in its own back entry.
                    self.assertEqual(log.of("history")[-1]["entries"], [START])
                else:
                    # A new environment on the same profile, a new controller
                    # in the same window, and the page object in the new view.
                    self.assertEqual(len(environments), 2)
                    self.assertEqual(environments[0]["user_data_folder"], environments[1]["user_data_folder"])
                    self.assertEqual(len(controllers), 2)
                    self.assertEqual(controllers[0]["parent"], controllers[1]["parent"])
                    self.assertTrue(controllers[1]["parent_is_window"])
                    restarted = log.of("controller_created")[1]["ms"]
                    self.assertTrue(any("__HARUMONA_INTERNALS__" in s["script"] for s in log.of("add_script")
                                        if s["ms"] >= restarted))
                    self.assertEqual(documents(log), [(START, "host"), (START, "host")])
                    self.assertGreaterEqual(log.of("document")[1]["scripts"], 1)


class CancelledNavigationBeforeABrowserExit(unittest.TestCase):
    """A navigation the engine cancelled committed nothing: when the browser
    process exits afterwards, the new view loads the page that was there."""

    def test_the_new_view_loads_the_page_not_the_cancelled_address(self):
        proc, log, _ = run(f"""
on {LOCAL}/away fail OPERATION_CANCELED
on {LOCAL}/* times 1
  wait 200
  navigate {LOCAL}/away user
  wait 300
  process_failed browser
on {LOCAL}/*
  post top {request(2)}
  wait 300
  close
""")
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        log.assert_clean()
        self.assertEqual(log.of("navigation_cancelled", by="engine")[0]["uri"], LOCAL + "/away")
        self.assertEqual(len(log.of("create_controller")), 2)
        self.assertEqual(documents(log), [(START, "host"), (START, "host")])
        self.assertEqual(answers(log).get(2), (START, True))


class FourthEndShowsTheMessagePage(unittest.TestCase):
    """Three ends in a minute reload; the fourth shows the program's message
    page, and its Retry brings the page back. A browser-process exit counts
    as one of them."""

    CASES = [
        ("four_renderer_ends", ["renderer out_of_memory"] * 4, "メモリが不足したためページが停止しました"),
        ("browser_exit_among_them", ["renderer", "browser", "renderer", "renderer crashed"],
         "ページがクラッシュしました / The page crashed"),
    ]

    def test_table(self):
        for name, ends, reason in self.CASES:
            with self.subTest(name):
                rules = "".join(f"on {LOCAL}/* times 1\n  process_failed {end}\n" for end in ends)
                scenario = rules + f"""
on string
  wait 300
  navigate {START} user
on {LOCAL}/*
  post top {request(3)}
  wait 300
  close
"""
                proc, log, _ = run(scenario)
                self.assertEqual((proc.returncode, proc.stderr), (0, ""))
                log.assert_clean()
                pages = log.of("navigate_to_string")
                self.assertEqual(len(pages), 1)
                html = pages[0]["html"]
                for part in (reason, "Retry", f'href="{START}"', "default-src 'none'"):
                    self.assertIn(part, html)
                self.assertNotIn("<script", html)
                # Three loads again before it, none after it.
                failed = log.of("process_failed")
                self.assertEqual(len(failed), 4)
                # (Closing the window first takes the page away, to let its
                # leave handler answer: that navigation is not a reload.)
                again = [e for e in log.of("navigation_starting")
                         if e["by"] in ("reload", "host") and e.get("uri") != "about:blank#closing"][1:]
                self.assertEqual(len(again), 3)
                order = {id(e): n for n, e in enumerate(log.events)}
                self.assertTrue(all(order[id(e)] < order[id(failed[-1])] for e in again))
                # Retry: the page is back and answers.
                self.assertEqual(documents(log)[-1], (START, "user"))
                self.assertEqual(answers(log).get(3), (START, True))


class CreationThatNeverCompletes(unittest.TestCase):
    """A runtime that never completes a creation: the window was up, and past
    the bound the program ends with one line naming the step, status 101."""

    def test_table(self):
        for what, step in [("environment", "creating the WebView2 environment"),
                           ("controller", "creating the WebView2 controller")]:
            with self.subTest(what):
                proc, log, elapsed = run("hang %s\n" % what, app=ARGS.test_app, timeout=TEST_BOUND_S + 60)
                lines = [line for line in proc.stderr.splitlines() if line.strip()]
                self.assertEqual(proc.returncode, 101)
                self.assertEqual(len(lines), 1, proc.stderr)
                self.assertIn("%s did not complete within %d s" % (step, TEST_BOUND_S), lines[0])
                self.assertGreaterEqual(elapsed, TEST_BOUND_S)
                self.assertLess(elapsed, TEST_BOUND_S + 40)
                self.assertEqual(log.faults(), [])
                self.assertTrue(log.of("creation_hangs", what=what))
                if what == "controller":
                    # The window was shown before the view was asked for.
                    self.assertTrue(log.first("create_controller")["parent_visible"])


class ScriptsBeforeTheFirstNavigation(unittest.TestCase):
    """Add-script completions that come late: the first navigation waits for
    every one, so the first document runs them all."""

    def test_first_navigation_after_every_completion(self):
        proc, log, _ = run(f"""
script_completion_delay 700
on {LOCAL}/*
  post top {request(1)}
  wait 300
  close
""")
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        log.assert_clean()
        added = log.of("add_script")
        ready = log.of("script_ready")
        self.assertGreaterEqual(len(added), 1)
        self.assertEqual(len(ready), len(added))
        first = log.first("navigate")
        self.assertEqual(first["scripts_pending"], 0)
        self.assertGreaterEqual(first["ms"], max(e["ms"] for e in ready))
        self.assertGreaterEqual(first["ms"] - added[0]["ms"], 650)
        self.assertEqual(log.first("document")["scripts"], len(added))
        self.assertEqual(answers(log).get(1), (START, True))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--test-app", required=True)
    ARGS, rest = parser.parse_known_args()
    ed.start_prefix_services()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
