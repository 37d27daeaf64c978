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
import os
import shutil
import subprocess
import sys
import time
import unittest

# The engine double and the Wine drivers (tests/support/windows).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "windows"))
import engine_double as ed  # noqa: E402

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
        try:
            proc = subprocess.run(["wine", app or ARGS.app], capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            # What the double saw, to tell where the program stopped.
            for e in ed.read_log(rt.log).events[-40:]:
                print(json.dumps(e, ensure_ascii=False)[:300])
            raise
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
        # The reference leaves open whether the engine's error page raises a
        # NavigationCompleted; the recovery is the same either way.
        ("renderer_error_page_completes_first", "process_failed renderer crashed error_page_before", "reload"),
        ("renderer_error_page_completes_after", "process_failed renderer crashed error_page_after", "reload"),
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
        ("error_pages_completing", ["renderer crashed error_page_after", "renderer crashed error_page_before",
                                    "renderer crashed error_page_after", "renderer crashed error_page_after"],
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


NOT_RESPONDING = "The page is not responding"


def seen(log):
    """What the program's own window showed at each `look`, in order."""
    return [any(NOT_RESPONDING in t for t in e["texts"]) for e in log.of("user_sees")]


class HungPage(unittest.TestCase):
    """A page whose renderer stops responding: the engine reports it every
    few seconds while it lasts. The program's bar shows after a few seconds
    of it; Reload loads the page again, Wait keeps it; a page busy only for
    a moment shows nothing."""

    CASES = [
        # name, the hung document's steps after its hang starts, bar at each look, reloaded
        ("reload", "wait 5000\n  look\n  press Reload", [True, False], True),
        ("wait", "wait 5000\n  look\n  press Wait\n  wait 300\n  look\n  wait 7000\n  look\n  "
                 f"post top {request(1)}", [True, False, False, False], False),
        ("short_busy_spell", f"wait 4500\n  look\n  post top {request(1)}", [False, False], False),
    ]

    def test_table(self):
        for name, steps, bar, reloaded in self.CASES:
            with self.subTest(name):
                hang = "unresponsive 1500 every 1000" if name == "short_busy_spell" else "unresponsive 9000 every 1000"
                scenario = f"""
on {LOCAL}/* times 1
  {hang}
  {steps}
on {LOCAL}/*
  look
  post top {request(2)}
  wait 300
  close
""" if reloaded else f"""
on {LOCAL}/*
  {hang}
  {steps}
  look
  wait 300
  close
"""
                proc, log, _ = run(scenario)
                self.assertEqual((proc.returncode, proc.stderr), (0, ""))
                log.assert_clean()
                self.assertEqual(seen(log), bar)
                self.assertTrue(log.of("process_failed", kind="renderer_unresponsive", heard=True))
                if reloaded:
                    self.assertEqual(log.first("user_presses")["found"], True)
                    self.assertEqual(len(log.of("reload")), 1)
                    self.assertEqual(documents(log), [(START, "host"), (START, "reload")])
                    self.assertEqual(answers(log).get(2), (START, True))
                    # The reports ended with the hung document.
                    reloaded_at = log.of("document")[1]["ms"]
                    self.assertTrue(all(e["ms"] < reloaded_at
                                        for e in log.of("process_failed", kind="renderer_unresponsive")))
                else:
                    self.assertEqual(log.of("reload"), [])
                    self.assertEqual(documents(log), [(START, "host")])
                    self.assertEqual(answers(log).get(1), (START, True))


class BrowserExitAfterAnUpdate(unittest.TestCase):
    """An Evergreen update during the session installs a new version and
    raises NewBrowserVersionAvailable; once the old version's browser
    process exits its folder is removed. The program makes its new engine
    from the new version, showing nothing."""

    NEW = "121.0.2277.83"

    def test_recovers_on_the_new_version(self):
        rt = ed.install(ARGS.dll, scenario=f"""
on {LOCAL}/*
  update {self.NEW}
  wait 300
  process_failed browser
""")
        new = ed.Runtime(self.NEW, "user")
        # What the page does in the new version's engine.
        with open(os.path.join(os.path.dirname(rt.scenario), f"scenario-{self.NEW}.txt"), "w", encoding="utf-8") as f:
            f.write(f"""
on {LOCAL}/*
  post top {request(5)}
  wait 300
  close
""")
        try:
            proc = subprocess.run(["wine", ARGS.app], capture_output=True, text=True, timeout=90)
            old_log, new_log = ed.read_log(rt.log), ed.read_log(new.log)
        finally:
            ed.uninstall(rt)
            shutil.rmtree(new.folder, ignore_errors=True)
        for e in old_log.events + new_log.events:
            if e["event"] not in ("add_script",):
                print(json.dumps(e, ensure_ascii=False)[:300])
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        old_log.assert_clean()
        new_log.assert_clean()
        self.assertEqual([(e["installed"], e["heard"]) for e in old_log.of("runtime_updated")], [(True, True)])
        self.assertTrue(old_log.of("old_runtime_folder_removed"))
        # One environment from the old version, none tried from its removed
        # folder, and the new engine from the new version, where the page
        # answers.
        self.assertEqual(len(old_log.of("create_environment")), 1)
        self.assertEqual(old_log.of("environment_from_removed_runtime"), [])
        self.assertEqual(len(new_log.of("create_environment")), 1)
        self.assertEqual(new_log.first("process_start")["runtime_folder"].split("\\")[-3], self.NEW)
        self.assertEqual(answers(new_log).get(5), (START, True))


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
