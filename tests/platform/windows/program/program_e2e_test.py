#!/usr/bin/env python3
"""The real Windows executable under Wine with the engine double as its
WebView2 runtime: what the program does with the engine, read from the
double's log.

    program_e2e_test.py --app harumona-agent.exe --dll EmbeddedBrowserWebView.dll --web WEB_DIR

Run under wine-run.sh --host. Each case installs the double with a scenario
(tests/support/windows/engine_double/scenario.hpp), runs the program until the scenario closes its
window, and checks the log.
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
LOCAL = "http://harumona.localhost"
REMOTE = "https://app.corvexa.jp"
DESKTOP = "https://desk.example:8443"


def request(n, cmd):
    return json.dumps({"id": n, "cmd": cmd, "args": "{}"}, separators=(",", ":"))


def run_program(scenario, args=(), scope="user", fixed=False, timeout=90):
    """Runs the program against the double; returns (process, log)."""
    rt = ed.install(ARGS.dll, scope=scope, scenario=scenario)
    env = dict(os.environ)
    if fixed:
        # A fixed-version runtime: the same folder, named by the variable, and
        # no registration at all.
        ed.uninstall_registration(rt)
        env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = rt.windows_folder
    try:
        proc = subprocess.run(["wine", ARGS.app] + list(args), capture_output=True, text=True, timeout=timeout,
                              env=env)
    except subprocess.TimeoutExpired:
        log = ed.read_log(rt.log)
        print("\n".join(json.dumps(e) for e in log.events))
        raise AssertionError("the program did not end within %d s" % timeout)
    log = ed.read_log(rt.log)
    print("exit status %d, stderr %r" % (proc.returncode, proc.stderr))
    for e in log.events:
        if e["event"] not in ("add_script",):
            print(json.dumps(e)[:400])
    ed.uninstall(rt)
    return proc, log


def replies(log):
    """(frame, source, id, ok, value) of every answer the program posted."""
    out = []
    for e in log.of("posted_to_frame"):
        r = json.loads(e["message"])
        out.append((e["frame"], e["source"], r["id"], r["ok"], r["value"]))
    return out


def answers_by_id(log):
    return {r[2]: r for r in replies(log)}


START_PAGE = f"""
on {LOCAL}/*
  request {LOCAL}/no-such-file.png image
  frame same {LOCAL}/frame.html
  frame other https://other.example/embed
  frame blank about:blank
  frame data data:text/html,hello
  frame blob blob:{LOCAL}/0b6c
  post top {request(1, "get_idle_time")}
  post top {request(2, "get_active_window")}
  post top {request(3, "get_activity_snapshots")}
  post same {request(4, "get_idle_time")}
  post same {request(5, "get_active_window")}
  post same {request(6, "get_activity_snapshots")}
  post other {request(7, "get_idle_time")}
  post blank {request(8, "get_idle_time")}
  post data {request(9, "get_idle_time")}
  post blob {request(10, "get_idle_time")}
  post top {request(11, "no_such_command")}
  post top {request(12, "plugin:app|version")}
  frame nested {LOCAL}/nested.html in same
  post nested {request(14, "get_idle_time")}
  framenav same https://other.example/moved
  post same {request(13, "get_idle_time")}
  newwindow https://example.com/popup
  drop C:\\users\\Public\\report.txt
  dropzone C:\\users\\Public\\attach.txt
  navigate file:///C:/windows/win.ini user
  download {REMOTE}/report.pdf report.pdf
  zoom
  devtools
  wait 500
  navigate {REMOTE}/ user
on {REMOTE}/*
  frame local {LOCAL}/index.html
  frame ad https://other.example/ad
  framenav ad {LOCAL}/frame.html
  post top {request(20, "get_idle_time")}
  post top {request(21, "plugin:app|version")}
  wait 300
  close
"""


class StartPage(unittest.TestCase):
    """No arguments: the start page, its frames, the remote service."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.log = run_program(START_PAGE)

    def test_ends_normally_and_releases_everything(self):
        self.assertEqual((self.proc.returncode, self.proc.stderr), (0, ""))
        self.log.assert_clean()

    def test_window_and_view_bounds(self):
        bounds = self.log.of("bounds")
        self.assertTrue(bounds, "the program never placed the view")
        dpi = bounds[0]["dpi"]
        size = [0, 0, 1280 * dpi // 96, 800 * dpi // 96]
        self.assertEqual(bounds[0]["rect"], size)
        self.assertEqual(bounds[0]["parent_client"], size)

    def test_web_content_switches(self):
        first = self.log.first("document")
        settings = first["settings"]
        expected = {"IsScriptEnabled": True, "IsWebMessageEnabled": True, "AreDevToolsEnabled": False,
                    "IsZoomControlEnabled": False}
        self.assertEqual({k: settings[k] for k in expected}, expected)
        self.assertIs(self.log.first("environment_options").get("AreBrowserExtensionsEnabled"), False)
        self.assertEqual(self.log.first("zoom")["changed"], False)
        self.assertTrue(self.log.of("devtools_refused"))
        self.assertEqual(self.log.of("devtools_opened"), [])

    def test_user_data_folder_is_the_per_user_profile(self):
        create = self.log.first("create_environment")
        folder = create["user_data_folder"] or ""
        self.assertRegex(folder, r"^C:\\users\\[^\\]+\\AppData\\Local\\jp\.corvexa\.desktop$")
        self.assertEqual((create["runtime_type"], create["first_argument"], create["apartment"]), (0, True, "sta"))

    def test_start_page_served_from_memory(self):
        with open(os.path.join(ARGS.web, "index.html"), encoding="utf-8", newline="") as f:
            index = f.read()
        page = [e for e in self.log.of("served") if e["context"] == "document" and e["uri"].startswith(LOCAL)][0]
        self.assertEqual(page["status"], 200)
        self.assertTrue(page["headers"].get("Content-Type", "").startswith("text/html"), page["headers"])
        self.assertEqual(page["body"], index)
        # The table holds the start page alone, and the local lookup rule
        # answers every path with it.
        other = self.log.first("served", uri=LOCAL + "/no-such-file.png")
        self.assertEqual((other["status"], other["body"]), (200, index))
        # Every request context of the local origin is intercepted.
        self.assertTrue(any(f["uri"] == LOCAL + "/*" and f["context"] == "all" for f in self.log.of("add_filter")))

    def test_page_object_injected_before_the_first_document(self):
        scripts = self.log.of("add_script")
        self.assertTrue(any("__HARUMONA_INTERNALS__" in s["script"] and "chrome.webview" in s["script"]
                            for s in scripts))
        self.assertGreaterEqual(self.log.first("document")["scripts"], 1)

    def test_commands_answered_to_the_local_page_and_a_same_origin_frame(self):
        answers = answers_by_id(self.log)
        for n, frame in [(1, "top"), (2, "top"), (3, "top"), (4, "same"), (5, "same"), (6, "same")]:
            self.assertIn(n, answers, "no answer to request %d" % n)
            self.assertEqual(answers[n][0], frame, "answer %d went to the wrong frame" % n)
            self.assertTrue(answers[n][3], answers[n])
        self.assertIsInstance(answers[1][4], int)
        self.assertEqual(sorted(answers[2][4]), ["app_name", "title"])
        self.assertIsInstance(answers[3][4], list)

    def test_refused_to_other_origins_and_opaque_sources(self):
        answers = answers_by_id(self.log)
        # 13: the same-origin frame after it navigated to another origin.
        for n, frame in [(7, "other"), (8, "blank"), (9, "data"), (10, "blob"), (13, "same")]:
            self.assertIn(n, answers, "no answer to request %d" % n)
            self.assertEqual(answers[n][0], frame)
            self.assertEqual((answers[n][3], answers[n][4]), (False, "Command get_idle_time not allowed by ACL"))

    def test_nested_same_origin_frame_answered(self):
        answer = answers_by_id(self.log).get(14)
        self.assertIsNotNone(answer, "no answer to the nested frame")
        self.assertEqual((answer[0], answer[3]), ("nested", True))

    def test_unknown_command_not_found(self):
        self.assertEqual(answers_by_id(self.log)[11][3:], (False, "Command no_such_command not found"))

    def test_shell_commands_local_page_only(self):
        answers = answers_by_id(self.log)
        self.assertTrue(answers[12][3], answers[12])
        self.assertEqual(answers[21][3:], (False, "Command plugin:app|version not allowed by ACL"))
        self.assertTrue(answers[20][3], answers[20])  # the remote service's own commands work

    def test_new_window_dropped_file_and_file_urls_blocked(self):
        self.assertEqual([(e["handled"], e["popup_opened"]) for e in self.log.of("new_window")], [(True, False)])
        # Drops from other programs reach the page: the one on its drop zone
        # as a drop event, the one elsewhere as a file: navigation that the
        # program cancels.
        self.assertEqual([(e["path"], e["accepted_by_view"]) for e in self.log.of("drop")],
                         [(r"C:\users\Public\report.txt", True), (r"C:\users\Public\attach.txt", True)])
        self.assertEqual([e["path"] for e in self.log.of("page_drop_event")], [r"C:\users\Public\attach.txt"])
        self.assertIn("file:///C:/users/Public/report.txt", [e["uri"] for e in self.log.of("navigation_cancelled")])
        self.assertIn("file:///C:/windows/win.ini", [e["uri"] for e in self.log.of("navigation_cancelled")])
        self.assertEqual(self.log.of("file_loaded"), [])

    def test_local_origin_never_in_a_frame_of_another_origin(self):
        cancelled = [e["uri"] for e in self.log.of("frame_navigation_cancelled")]
        self.assertIn(f"{LOCAL}/index.html", cancelled)
        self.assertIn(f"{LOCAL}/frame.html", cancelled)
        loaded = [e["uri"] for e in self.log.of("frame_document")]
        self.assertIn(f"{LOCAL}/frame.html", loaded)  # the local page's own frame
        self.assertIn("https://other.example/ad", loaded)
        self.assertNotIn(f"{LOCAL}/index.html", loaded)
        self.assertEqual(loaded.count(f"{LOCAL}/frame.html"), 1)

    def test_download_from_the_start_page_cancelled(self):
        # The start page is not an admitted origin (engine_rules_test.py has
        # the service's own downloads).
        download = self.log.first("download")
        self.assertTrue(download["cancelled"])

    def test_start_page_then_remote_service(self):
        self.assertEqual([u.split("/")[2] for u in self.log.top_navigations()],
                         ["harumona.localhost", "app.corvexa.jp"])


DESKTOP_URL = f"""
on {LOCAL}/*
on {DESKTOP}/*
  frame same {DESKTOP}/inner
  frame other {REMOTE}/embed
  post top {request(1, "get_idle_time")}
  post same {request(2, "get_active_window")}
  post other {request(3, "get_idle_time")}
  post top {request(4, "plugin:app|version")}
  wait 300
  close
"""


class DesktopUrl(unittest.TestCase):
    """--desktop-url=: the window goes there and its origin is admitted; the
    double registered per machine this time."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.log = run_program(DESKTOP_URL, ["--desktop-url=" + DESKTOP + "/app?x=1"], scope="machine")

    def test_navigates_and_admits(self):
        self.assertEqual((self.proc.returncode, self.proc.stderr), (0, ""))
        self.log.assert_clean()
        self.assertEqual(self.log.top_navigations()[-1], DESKTOP + "/app?x=1")
        answers = answers_by_id(self.log)
        self.assertTrue(answers[1][3] and answers[1][0] == "top", answers[1])
        self.assertTrue(answers[2][3] and answers[2][0] == "same", answers[2])
        # The frame of the remote service inside the desktop page is another
        # origin than its parent, but an admitted one in its own right.
        self.assertEqual(answers[3][0], "other")
        self.assertEqual(answers[4][3:], (False, "Command plugin:app|version not allowed by ACL"))


CALLBACK = "harumona:///auth/callback?code=x"
EMIT = json.dumps({"id": 2, "cmd": "plugin:event|emit",
                   "args": json.dumps({"event": "deep-link://new-url", "payload": [CALLBACK]})},
                  separators=(",", ":"))


def sign_in_scenario(minimize):
    return f"""
on {LOCAL}/* times 1
  post top {request(1, "plugin:deep-link|get_current")}
{"  minimize" if minimize else ""}
  post top {EMIT}
on about:blank
on {LOCAL}/*
  wait 500
  close
"""


class SignInCallback(unittest.TestCase):
    """A sign-in link: the program started with it records it; announced by
    the start page, it sends the window blank, then to the local root after
    the delay, then focuses it (a minimised window is not raised). The
    runtime is found through the fixed-version variable here."""

    def test_sequence(self):
        for minimize in (False, True):
            with self.subTest(minimized=minimize):
                proc, log = run_program(sign_in_scenario(minimize), [CALLBACK], fixed=True)
                self.assertEqual((proc.returncode, proc.stderr), (0, ""))
                log.assert_clean()
                log.assert_started_with(CALLBACK)
                self.assertEqual(log.current_link(), CALLBACK)
                self.assertEqual(log.first("create_environment")["runtime_type"], 1)
                navs = log.of("navigate")
                uris = [e["uri"] for e in navs]
                self.assertIn("about:blank", uris)
                blank = uris.index("about:blank")
                root = navs[blank + 1]
                self.assertEqual(root["uri"], LOCAL + "/")
                self.assertGreaterEqual(root["ms"] - navs[blank]["ms"], 90)
                self.assertNotIn("code=x", "".join(uris))
                after = [e for e in log.of("focus") if e["ms"] >= root["ms"]]
                if minimize:
                    self.assertTrue(all(e["window_minimized"] for e in after), after)
                    shown = [e for e in log.of("visible") if e["ms"] >= root["ms"] and e["value"]]
                    self.assertEqual(shown, [], "the minimised window was restored")
                else:
                    self.assertTrue(after, "no focus request after the navigation to the root")
                    self.assertFalse(after[-1]["window_minimized"])


class CreationFailures(unittest.TestCase):
    """A runtime that fails: one fatal line naming the HRESULT, status 101."""

    def test_table(self):
        for statement, what in [("environment_result 0x80004005", "environment"),
                                ("controller_result 0x80070005", "controller")]:
            with self.subTest(statement):
                proc, log = run_program(statement + "\n")
                hr = statement.split()[1]
                lines = [line for line in proc.stderr.splitlines() if line.strip()]
                self.assertEqual(proc.returncode, 101)
                self.assertEqual(len(lines), 1, proc.stderr)
                self.assertIn(what, lines[0])
                self.assertIn(hr, lines[0].lower())
                self.assertEqual([e for e in log.faults()], [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--web", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
