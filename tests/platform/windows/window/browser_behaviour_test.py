#!/usr/bin/env python3
"""What the window does for the hosted page as its browser, on Windows: the
real executable under Wine with the engine double as its WebView2 runtime.

    browser_behaviour_test.py --app harumona-agent.exe --dll EmbeddedBrowserWebView.dll --tool hm_wine_tool.exe

Run under wine-run.sh --host. Each case gives the double a scenario
(tests/support/windows/engine_double/scenario.hpp) and reads what the program did from its log:
full screen in and out, the engine's browser keys, closing with and without
a page that asks to stay, new windows, and permission requests with the
program's prompt (answered here through the dialog's buttons).
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys
import unittest

# The engine double and the Wine drivers (tests/support/windows).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "windows"))
import engine_double as ed  # noqa: E402

ARGS = None
LOCAL = "http://harumona.localhost"
REMOTE = "https://app.corvexa.jp"
CLOSE_ADDRESS = "about:blank#closing"


def request(n, cmd):
    return json.dumps({"id": n, "cmd": cmd, "args": "{}"}, separators=(",", ":"))


def run_program(scenario, args=(), timeout=90, during=None):
    """Runs the program against the double; `during(proc)` runs while it
    does. Returns (process, log)."""
    rt = ed.install(ARGS.dll, scenario=scenario)
    try:
        proc = subprocess.Popen(["wine", ARGS.app] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        try:
            if during is not None:
                during(proc)
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            print("\n".join(json.dumps(e)[:400] for e in ed.read_log(rt.log).events))
            raise AssertionError("the program did not end within %d s" % timeout)
        log = ed.read_log(rt.log)
    finally:
        ed.uninstall(rt)
    print("exit status %d, stderr %r" % (proc.returncode, err))
    for e in log.events:
        if e["event"] not in ("add_script",):
            print(json.dumps(e, ensure_ascii=False)[:400])
    proc.stderr_text = err
    return proc, log


def assert_ended_cleanly(test, proc, log):
    test.assertEqual((proc.returncode, proc.stderr_text), (0, ""))
    log.assert_clean()


FULL_SCREEN = f"""
on {LOCAL}/*
  wait 200
  fullscreen on
  wait 200
  fullscreen off
  wait 200
  maximize
  wait 200
  fullscreen on
  wait 200
  fullscreen off
  wait 200
  close
"""


class FullScreenAndKeys(unittest.TestCase):
    """The page's content goes full screen and back, from a normal and from
    a maximised window; the engine's browser keys are left on."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.log = run_program(FULL_SCREEN)

    def test_ends_normally(self):
        assert_ended_cleanly(self, self.proc, self.log)

    def test_covers_the_monitor_and_comes_back(self):
        before = self.log.of("window_before_fullscreen")
        inside = self.log.of("window_in_fullscreen")
        after = self.log.of("window_after_fullscreen")
        self.assertEqual([len(before), len(after)], [2, 2])
        self.assertEqual([b["maximized"] for b in before], [False, True])
        for b, a in zip(before, after):
            with self.subTest(maximized=b["maximized"]):
                self.assertEqual(b["caption"], True)
                # In: the whole monitor, no frame.
                full = [e for e in inside if b["ms"] <= e["ms"] <= a["ms"]][0]
                self.assertEqual(full["rect"], full["monitor"])
                self.assertEqual((full["caption"], full["thick_frame"], full["maximized"]), (False, False, False))
                # Out: as it was.
                for key in ("rect", "caption", "thick_frame", "maximized", "visible"):
                    self.assertEqual(a[key], b[key], key)

    def test_view_follows_the_window(self):
        inside = [e for e in self.log.of("window_in_fullscreen") if not e["caption"]][0]
        left, top, right, bottom = inside["monitor"]
        bounds = [e for e in self.log.of("bounds") if e["ms"] >= self.log.first("fullscreen", on=True)["ms"]][0]
        self.assertEqual(bounds["rect"], [0, 0, right - left, bottom - top])

    def test_browser_keys_left_on_and_zoom_keys_off(self):
        settings = self.log.first("document")["settings"]
        self.assertEqual((settings["AreBrowserAcceleratorKeysEnabled"], settings["IsZoomControlEnabled"]),
                         (True, False))
        self.assertIn({"name": "AreBrowserAcceleratorKeysEnabled", "value": True},
                      [{"name": e["name"], "value": e["value"]} for e in self.log.of("setting")])


def closing_scenario(page, handler):
    if handler is None:
        steps = "  wait 200\n  close\n"
    else:
        # The user stays the first time, leaves the second.
        steps = (f"  beforeunload stay\n  wait 200\n  close\n  wait 500\n  post top {request(1, 'get_idle_time')}\n"
                 f"  beforeunload leave\n  wait 200\n  close\n")
    if page == LOCAL:
        return f"on {LOCAL}/*\n{steps}"
    return f"on {LOCAL}/*\non {page}/*\n{steps}"


class Closing(unittest.TestCase):
    """Closing the window runs the page's beforeunload first: the engine's
    dialog, "stay" keeps the program running, "leave" ends it; a page
    without a handler closes at once."""

    def run_case(self, page, handler):
        args = [] if page == LOCAL else ["--desktop-url=" + page + "/"]
        proc, log = run_program(closing_scenario(page, handler), args)
        assert_ended_cleanly(self, proc, log)
        return log

    def test_without_a_handler_closes_at_once(self):
        for page in (LOCAL, REMOTE):
            with self.subTest(page=page):
                log = self.run_case(page, None)
                closes = log.of("user_closes_window")
                self.assertEqual(len(closes), 1)
                self.assertEqual(log.of("beforeunload_dialog"), [])
                # The page was asked by leaving it; the leaving itself never happened.
                self.assertEqual([e["uri"] for e in log.of("navigation_cancelled")][-1:], [CLOSE_ADDRESS])
                self.assertNotIn(CLOSE_ADDRESS, log.top_navigations())
                self.assertLess(log.first("controller_closed")["ms"] - closes[0]["ms"], 2000)

    def test_stay_keeps_the_program_leave_ends_it(self):
        log = self.run_case(REMOTE, "asks")
        dialogs = log.of("beforeunload_dialog")
        self.assertEqual([(d["answer"], d["shown"], d["to"]) for d in dialogs],
                         [("stay", True, CLOSE_ADDRESS), ("leave", True, CLOSE_ADDRESS)])
        # Between the two, the page still runs and is answered.
        answer = [e for e in log.of("posted_to_frame") if json.loads(e["message"])["id"] == 1]
        self.assertTrue(answer and dialogs[0]["ms"] < answer[0]["ms"] < dialogs[1]["ms"], answer)
        self.assertGreater(log.first("controller_closed")["ms"], dialogs[1]["ms"])
        self.assertEqual(log.of("document")[-1]["uri"], REMOTE + "/")

    def test_the_engines_dialogs_stay_on(self):
        log = self.run_case(LOCAL, None)
        self.assertTrue(log.first("document")["settings"]["AreDefaultScriptDialogsEnabled"])


def windows_path(linux_path):
    """A Linux path as Wine's Z: drive names it."""
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


class DefaultHandler:
    """While in use, http, https and mailto addresses handed to the system's default
    handler are written to a file instead of reaching a browser."""

    SCHEMES = ("http", "https", "mailto")
    WINE_DEFAULT = '"C:\\windows\\system32\\winebrowser.exe" "%1"'

    def __enter__(self):
        self.file = ed.linux_path(r"C:\windows\temp\opened-addresses.txt")
        if os.path.exists(self.file):
            os.remove(self.file)
        command = '"%s" record "%s" "%%1"' % (windows_path(ARGS.tool), r"C:\windows\temp\opened-addresses.txt")
        self._set(command)
        return self

    def __exit__(self, *exc):
        self._set(self.WINE_DEFAULT)
        if os.path.exists(self.file):
            os.remove(self.file)

    def _set(self, command):
        lines = []
        for scheme in self.SCHEMES:
            lines += ["[HKEY_CLASSES_ROOT\\%s\\shell\\open\\command]" % scheme, "@=" + ed.reg_string(command), ""]
        ed.regedit(lines)

    def opened(self):
        if not os.path.exists(self.file):
            return []
        with open(self.file, encoding="utf-8") as f:
            return [line.rstrip("\r\n") for line in f if line.strip()]


NEW_WINDOWS = f"""
on {LOCAL}/*
on {REMOTE}/doc/2
  wait 200
  newwindow https://other.example/page?q=1 user
  wait 300
  newwindow https://other.example/timer
  wait 300
  newwindow about:blank user then {REMOTE}/doc/3
on {REMOTE}/doc/3
  wait 200
  newwindow about:blank user then https://other.example/followed
  wait 300
  newwindow about:blank then {REMOTE}/never
  wait 1500
  close
on {REMOTE}/*
  wait 200
  newwindow {REMOTE}/doc/2 user
"""


class NewWindows(unittest.TestCase):
    """A new window the user asked for goes where the routing rule says (the
    service's own addresses in the window, others to the default handler);
    one opened empty is followed to its first address; a script's own
    opens nothing; the engine never opens a window of its own."""

    @classmethod
    def setUpClass(cls):
        with DefaultHandler() as handler:
            cls.proc, cls.log = run_program(NEW_WINDOWS, ["--desktop-url=" + REMOTE + "/"])
            cls.opened = handler.opened()

    def test_ends_normally_and_releases_the_hidden_windows(self):
        assert_ended_cleanly(self, self.proc, self.log)

    def test_no_window_of_the_engines_own(self):
        windows = self.log.of("new_window")
        self.assertEqual(len(windows), 6)
        self.assertTrue(all(w["handled"] and not w["popup_opened"] for w in windows), windows)

    def test_service_addresses_load_in_the_window(self):
        self.assertEqual(self.log.top_navigations()[1:], [REMOTE + "/", REMOTE + "/doc/2", REMOTE + "/doc/3"])

    def test_other_addresses_reach_the_default_handler(self):
        self.assertEqual(self.opened, ["https://other.example/page?q=1", "https://other.example/followed"])

    def test_only_a_user_asked_empty_window_is_followed(self):
        given = {(w["uri"], w["new_window"]) for w in self.log.of("new_window")}
        self.assertIn(("about:blank", True), given)
        self.assertIn(("about:blank", False), given)
        sent = [(e["uri"], e["window"]) for e in self.log.of("opener_sends_window")]
        self.assertEqual(sent, [(REMOTE + "/doc/3", True), ("https://other.example/followed", True),
                                (REMOTE + "/never", False)])
        # What the hidden windows were sent to never loaded in them.
        cancelled = [e["uri"] for e in self.log.of("navigation_cancelled")]
        self.assertIn(REMOTE + "/doc/3", cancelled)
        self.assertIn("https://other.example/followed", cancelled)


# Two empty windows at once: the second replaces the first before the
# opener's script sends the first one anywhere.
NEW_WINDOW_REPLACED = f"""
on {LOCAL}/*
on {REMOTE}/
  wait 200
  newwindow about:blank user then {REMOTE}/first
  newwindow about:blank user then {REMOTE}/second
on {REMOTE}/second
  wait 500
  close
"""


class ReplacedNewWindow(unittest.TestCase):
    """An empty window replaced by a newer one: its hidden view goes with it,
    so what its opener sends it to loads nowhere and is routed nowhere, and
    the newer one is followed."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.log = run_program(NEW_WINDOW_REPLACED, ["--desktop-url=" + REMOTE + "/"])

    def test_ends_normally_and_releases_the_hidden_windows(self):
        assert_ended_cleanly(self, self.proc, self.log)

    def test_only_the_newer_window_is_followed(self):
        sent = [e["uri"] for e in self.log.of("opener_sends_window")]
        self.assertEqual(sent, [REMOTE + "/first", REMOTE + "/second"])
        self.assertEqual(self.log.top_navigations()[1:], [REMOTE + "/", REMOTE + "/second"])
        cancelled = [e["uri"] for e in self.log.of("navigation_cancelled")]
        self.assertNotIn(REMOTE + "/first", cancelled)
        self.assertIn(REMOTE + "/second", cancelled)


def call(n, cmd, args):
    return json.dumps({"id": n, "cmd": cmd, "args": json.dumps(args, separators=(",", ":"))}, separators=(",", ":"))


# The page listens for an event and its listener calls window.open; the page
# then emits the event, which the program delivers back to the listener.
LISTENER_OPENS = f"""
on {LOCAL}/*
  listener newwindow https://other.example/from-listener
  post top {call(1, "plugin:event|listen", {"event": "ping", "target": {"kind": "Any"}, "handler": 7})}
  wait 300
  post top {call(2, "plugin:event|emit", {"event": "ping", "payload": 1})}
  wait 800
  close
"""


class EventsCarryNoGesture(unittest.TestCase):
    """An event the program delivers reaches the page as a web message, so a
    window.open in its listener is the page's own (no IsUserInitiated, which
    a host ExecuteScript would have given it: WebView2Feedback #3255) and
    opens nothing."""

    @classmethod
    def setUpClass(cls):
        with DefaultHandler() as handler:
            cls.proc, cls.log = run_program(LISTENER_OPENS)
            cls.opened = handler.opened()

    def test_listener_window_open_opens_nothing(self):
        assert_ended_cleanly(self, self.proc, self.log)
        self.assertEqual([(e["delivery"], e["gesture"]) for e in self.log.of("listener_runs")],
                         [("web_message", False)])
        self.assertEqual(self.log.of("execute_script"), [])
        self.assertEqual([(w["uri"], w["handled"], w["popup_opened"]) for w in self.log.of("new_window")],
                         [("https://other.example/from-listener", True, False)])
        self.assertEqual(self.opened, [])


def permissions_file():
    found = [p for p in glob.glob(ed.linux_path(r"C:\users") + "/*/AppData/Local/jp.corvexa.desktop/permissions")]
    return found[0] if found else None


def remove_permissions_file():
    for p in glob.glob(ed.linux_path(r"C:\users") + "/*/AppData/Local/jp.corvexa.desktop/permissions*"):
        os.remove(p)


def press(button_text):
    """Presses the prompt's button; returns what the prompt showed."""
    shown = subprocess.run(["wine", ARGS.tool, "press-button", button_text], capture_output=True, timeout=60)
    text = shown.stdout.decode("utf-8", "replace")
    if shown.returncode != 0:
        raise AssertionError("no prompt with a %r button appeared: %s" % (button_text, text))
    return text


DESKTOP = "https://desk.example:8443"


def permission_scenario(first, then_remote):
    steps = f"""  frame ad https://ads.example/frame
  wait 300
  permission notifications
  settle
  permission notifications ad
  permission microphone
  permission clipboard_read ad
"""
    tail = f"  navigate {REMOTE}/ user\non {REMOTE}/*\n  wait 200\n  permission notifications\n" if then_remote else ""
    return f"on {LOCAL}/*\non {first}/*\n{steps}{tail}  wait 300\n  close\n"


class Permissions(unittest.TestCase):
    """A notification request of an admitted origin's top document gets the
    program's prompt (the engine would refuse it unasked); Allow and Block
    are kept in the profile and given again without a prompt; other
    origins' frames are refused unasked; the kinds the engine asks about
    itself are left to it."""

    @classmethod
    def setUpClass(cls):
        remove_permissions_file()
        cls.prompts = []
        cls.runs = []
        # 1: the service asks, the user allows.
        cls.runs.append(run_program(permission_scenario(REMOTE, False), ["--desktop-url=" + REMOTE + "/"],
                                    during=lambda proc: cls.prompts.append(press("Allow"))))
        # 2: another admitted origin asks, the user blocks; then the service
        # asks again and gets its kept answer.
        cls.runs.append(run_program(permission_scenario(DESKTOP, True), ["--desktop-url=" + DESKTOP + "/"],
                                    during=lambda proc: cls.prompts.append(press("Block"))))
        cls.file = permissions_file()
        with open(cls.file, encoding="utf-8") as f:
            cls.file_text = f.read()
        cls.mode = os.stat(cls.file).st_mode & 0o777
        cls.access = subprocess.run(["wine", ARGS.tool, "file-access", windows_path(cls.file)], capture_output=True,
                                    text=True, timeout=60).stdout.strip()
        # 3: the other origin's Block is given again, without a prompt.
        cls.runs.append(run_program(permission_scenario(DESKTOP, False), ["--desktop-url=" + DESKTOP + "/"]))

    @classmethod
    def tearDownClass(cls):
        remove_permissions_file()

    def outcomes(self, run):
        return [(p["kind"], p["frame"], p["outcome"], p["deferred"]) for p in self.runs[run][1].of("permission")]

    def test_all_end_normally(self):
        for proc, log in self.runs:
            assert_ended_cleanly(self, proc, log)

    def test_prompt_names_the_origin_and_the_kind_in_both_languages(self):
        self.assertEqual(len(self.prompts), 2)
        for prompt, origin in zip(self.prompts, (REMOTE, DESKTOP)):
            self.assertIn("title ハルモナAIエージェント", prompt)
            self.assertIn(origin, prompt)
            self.assertIn("許可 / Allow", prompt)
            self.assertIn("ブロック / Block", prompt)
            self.assertRegex(prompt, "通知")
            self.assertRegex(prompt, "(?i)notif")

    def test_answers_given_and_kept(self):
        refused_frames = [("notifications", "ad", "denied", False), ("microphone", "top", "engine_prompt", False),
                          ("clipboard_read", "ad", "denied", False)]
        self.assertEqual(self.outcomes(0), [("notifications", "top", "granted", True)] + refused_frames)
        self.assertEqual(self.outcomes(1), [("notifications", "top", "denied", True)] + refused_frames +
                         [("notifications", "top", "granted", False)])
        self.assertEqual(self.outcomes(2), [("notifications", "top", "denied", False)] + refused_frames)

    def test_file_holds_both_answers_for_this_user_only(self):
        self.assertIn(REMOTE, self.file_text)
        self.assertIn(DESKTOP, self.file_text)
        # Wine keeps a file's access list as its Unix mode when the file
        # system has no room for more (a file made without one gets 0644
        # here): others get nothing, the group cannot write.
        self.assertEqual(self.mode & 0o027, 0, oct(self.mode))
        entries = re.findall(r"\(([^)]*)\)", self.access)
        self.assertTrue(self.access.startswith("D:") and entries, self.access)
        for entry in entries:
            trustee = entry.split(";")[-1]
            self.assertTrue(trustee == "SY" or re.fullmatch(r"S-1-5-21-[0-9-]+", trustee), self.access)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--tool", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
