#!/usr/bin/env python3
"""Where the program's own rules meet the engine's, on Windows: the real
executable under Wine with the engine double as its WebView2 runtime.

    engine_rules_test.py --app harumona-agent.exe --test-app harumona-agent-test.exe
                         --dll EmbeddedBrowserWebView.dll --tool hm_wine_tool.exe

Run under wine-run.sh --host. Permission states the program sets are never
saved in the engine's profile; another site's frame and a page that is not
admitted are refused for every kind; downloads while the page is not
admitted are cancelled; a private profile's followed window loads its
address; the asking frame is a new window's opener; a close while the engine starts ends the program normally; the
caption and the backgrounds follow the apps' dark or light setting.
--test-app is the test build (tests/support/windows/test_observer.cpp): a short
engine start bound, a private profile on request, its caption calls logged.
"""
import argparse
import json
import os
import subprocess
import sys
import time
import unittest

# The engine double and the Wine drivers (tests/support/windows) and the browser cases of window/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "windows"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import browser_behaviour_test as bb  # noqa: E402
import engine_double as ed  # noqa: E402

ARGS = None
LOCAL = "http://harumona.localhost"
REMOTE = "https://app.corvexa.jp"
TEST_BOUND_S = 8

# Every kind the double can ask for: the five the program answers itself
# (notifications with its own prompt, the others through the engine's) and
# those only the engine knows.
KINDS = ["microphone", "camera", "geolocation", "notifications", "clipboard_read", "other_sensors", "autoplay",
         "multiple_automatic_downloads", "file_read_write", "local_fonts", "midi_sysex", "window_management"]


def windows_path(linux_path):
    """A Linux path as Wine's Z: drive names it."""
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


def run(scenario, args=(), app=None, env=None, during=None, timeout=90):
    """Runs the program against the double; `during(proc)` runs while it
    does. Returns (process, log, seconds)."""
    rt = ed.install(ARGS.dll, scenario=scenario)
    try:
        started = time.monotonic()
        proc = subprocess.Popen(["wine", app or ARGS.app] + list(args), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=dict(os.environ, **(env or {})))
        try:
            if during is not None:
                during(proc)
            _, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            print("\n".join(json.dumps(e)[:400] for e in ed.read_log(rt.log).events))
            raise AssertionError("the program did not end within %d s" % timeout)
        elapsed = time.monotonic() - started
        log = ed.read_log(rt.log)
    finally:
        ed.uninstall(rt)
    print("exit status %d, stderr %r, %.1f s" % (proc.returncode, err, elapsed))
    for e in log.events:
        if e["event"] not in ("add_script",):
            print(json.dumps(e, ensure_ascii=False)[:400])
    proc.stderr_text = err
    return proc, log, elapsed


def tool(*args):
    done = subprocess.run(["wine", ARGS.tool] + list(args), capture_output=True, timeout=60)
    text = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0:
        raise AssertionError("hm_wine_tool %r: %s" % (args, text))
    return text


def assert_ended_cleanly(test, proc, log):
    test.assertEqual((proc.returncode, proc.stderr_text), (0, ""))
    log.assert_clean()


def answers_files():
    import glob
    return glob.glob(ed.linux_path(r"C:\users") + "/*/AppData/Local/jp.corvexa.desktop/permissions")


def engine_saved_files():
    import glob
    return glob.glob(ed.linux_path(r"C:\users") + "/*/AppData/Local/jp.corvexa.desktop/**/engine-double-permissions",
                     recursive=True)


def remove_saved_answers():
    for p in answers_files() + engine_saved_files():
        os.remove(p)


class PermissionsNeverSavedInTheProfile(unittest.TestCase):
    """Whatever the program decides is its own record: the engine is told not
    to save it (SavesInProfile FALSE), so a prompt dismissed with Esc asks
    again at the next start; every kind is refused,
    unsaved, to another site's frame and to a page that is not admitted;
    the engine's own prompts stay its own for the admitted page."""

    @classmethod
    def setUpClass(cls):
        remove_saved_answers()
        steps = "".join("  permission %s\n" % k for k in KINDS)
        frame_steps = "".join("  permission %s ad\n" % k for k in KINDS)
        top_steps = "".join("  permission %s\n" % k for k in KINDS if k != "notifications")
        # 1: the start page, which is not admitted.
        cls.local = run(f"on {LOCAL}/*\n{steps}  wait 300\n  close\n")
        # 2: the service with another site's frame; its notification prompt
        # is dismissed with Esc. (One prompt a run: under Wine a second
        # dialog of the same process is not always found by the tool.)
        cls.prompts = []
        cls.service = run(f"""on {LOCAL}/*
on {REMOTE}/*
  frame ad https://ads.example/frame
  wait 300
{frame_steps}{top_steps}  permission notifications
  settle
  wait 300
  close
""", ["--desktop-url=" + REMOTE + "/"], during=lambda proc: cls.prompts.append(tool("press-escape", "Allow")))
        # 3: the next start asks again.
        cls.next_start = run(f"on {LOCAL}/*\non {REMOTE}/*\n  permission notifications\n  settle\n  wait 300\n"
                             "  close\n", ["--desktop-url=" + REMOTE + "/"],
                             during=lambda proc: cls.prompts.append(tool("press-escape", "Allow")))
        cls.left_answers = answers_files()
        cls.left_saved = engine_saved_files()

    @classmethod
    def tearDownClass(cls):
        remove_saved_answers()

    def test_all_end_normally(self):
        for proc, log, _ in (self.local, self.service, self.next_start):
            assert_ended_cleanly(self, proc, log)

    def test_nothing_is_ever_saved_in_the_profile(self):
        for _, log, _ in (self.local, self.service, self.next_start):
            for p in log.of("permission"):
                with self.subTest(kind=p["kind"], frame=p["frame"]):
                    self.assertTrue(p["raised"])
                    self.assertFalse(p["saved"])
                    if p["state"] != "default":
                        self.assertFalse(p["saves_in_profile"])
        self.assertEqual(self.left_saved, [])

    def test_a_page_that_is_not_admitted_and_another_sites_frame_are_refused_every_kind(self):
        for run_, frame in ((self.local, "top"), (self.service, "ad")):
            got = {p["kind"]: (p["outcome"], p["deferred"]) for p in run_[1].of("permission", frame=frame)}
            self.assertEqual(got, {k: ("denied", False) for k in KINDS}, frame)

    def test_the_engines_prompts_stay_the_engines_for_the_admitted_page(self):
        top = [p for p in self.service[1].of("permission", frame="top") if p["kind"] != "notifications"]
        self.assertEqual({p["kind"]: (p["state"], p["outcome"]) for p in top},
                         {k: ("default", "engine_prompt") for k in KINDS if k != "notifications"})

    def test_esc_asks_again_and_keeps_nothing(self):
        notifications = [p for run_ in (self.service, self.next_start)
                         for p in run_[1].of("permission", kind="notifications", frame="top")]
        self.assertEqual([(p["outcome"], p["deferred"]) for p in notifications], [("denied", True)] * 2)
        self.assertEqual(len(self.prompts), 2)
        for prompt in self.prompts:
            self.assertIn(REMOTE, prompt)
        for path in self.left_answers:
            with open(path, encoding="utf-8") as f:
                self.assertNotIn(REMOTE, f.read())


class Downloads(unittest.TestCase):
    """WebView2 names neither the frame that started a download nor a
    gesture: the program cancels a download while the page in the window is
    not admitted and leaves the others to the engine's own download bar."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.log, _ = run(f"""on {REMOTE}/report.pdf becomes download
on {LOCAL}/*
  download https://files.example/from-start-page.bin start.bin
  wait 200
  navigate {REMOTE}/ user
on {REMOTE}/*
  download {REMOTE}/export.csv export.csv
  wait 200
  navigate {REMOTE}/report.pdf user
  wait 500
  close
""")

    def test_ends_normally(self):
        assert_ended_cleanly(self, self.proc, self.log)

    def test_table(self):
        got = {e["uri"]: (e["cancelled"], e["engine_ui"]) for e in self.log.of("download")}
        self.assertEqual(got, {
            # The start page is not the service.
            "https://files.example/from-start-page.bin": (True, True),
            # The service's page, and a navigation of it that became a
            # download (the page stays the top document).
            REMOTE + "/export.csv": (False, True),
            REMOTE + "/report.pdf": (False, True),
        })


class PrivateProfile(unittest.TestCase):
    """A window in a private profile: the hidden view for an empty new window
    is made in the same profile, so the engine takes it and its address is
    followed."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.log, _ = run(f"""on {LOCAL}/*
on {REMOTE}/doc/3
  wait 300
  close
on {REMOTE}/*
  wait 200
  newwindow about:blank user then {REMOTE}/doc/3
""", ["--desktop-url=" + REMOTE + "/"], app=ARGS.test_app, env={"HARUMONA_TEST_PRIVATE_PROFILE": "1"})

    def test_ends_normally(self):
        assert_ended_cleanly(self, self.proc, self.log)

    def test_every_view_in_the_private_profile(self):
        made = self.log.of("create_controller")
        self.assertEqual(len(made), 2)
        self.assertTrue(all(m["in_private"] for m in made), made)
        self.assertEqual(self.log.of("new_window_refused"), [])

    def test_the_followed_address_loads_in_the_window(self):
        self.assertEqual(self.log.first("new_window")["new_window"], True)
        self.assertEqual([(e["uri"], e["window"]) for e in self.log.of("opener_sends_window")],
                         [(REMOTE + "/doc/3", True)])
        self.assertEqual(self.log.top_navigations()[-1], REMOTE + "/doc/3")


class OpenerIsTheAskingFrame(unittest.TestCase):
    """The runtime names the frame that asked for a new window: a link in
    another site's frame on the start page is routed as that site's (to the
    default handler), while the start page's own opens nothing."""

    @classmethod
    def setUpClass(cls):
        with bb.DefaultHandler() as handler:
            cls.proc, cls.log, _ = run(f"""on {LOCAL}/*
  frame ad https://ads.example/frame
  wait 300
  newwindow https://other.example/from-frame user from ad
  wait 300
  newwindow https://other.example/from-page user
  wait 500
  close
""")
            cls.opened = handler.opened()

    def test_ends_normally(self):
        assert_ended_cleanly(self, self.proc, self.log)

    def test_only_the_frames_request_opens(self):
        self.assertEqual(self.opened, ["https://other.example/from-frame"])


class CloseDuringStart(unittest.TestCase):
    """The user closes the window while the engine starts: the program ends
    as a close ends it, status 0 and nothing on stderr, without waiting for
    the start's bound."""

    def test_table(self):
        for what in ("environment", "controller"):
            with self.subTest(what):
                proc, log, elapsed = run("hang %s\nclose_during_start 1500\n" % what, app=ARGS.test_app,
                                         timeout=TEST_BOUND_S + 60)
                self.assertEqual((proc.returncode, proc.stderr_text), (0, ""))
                self.assertEqual(log.first("user_closes_window", during="start")["windows"], 1)
                self.assertEqual(log.faults(), [])
                self.assertLess(elapsed, TEST_BOUND_S)


THEME_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"


def set_apps_theme(light):
    ed.regedit(["[%s]" % THEME_KEY, '"AppsUseLightTheme"=dword:%08x' % (1 if light else 0), ""])


class DarkSetting(unittest.TestCase):
    """With the apps set to dark the caption is dark and the view's
    background is dark before the first document; switching to light while
    the program runs turns both light."""

    @classmethod
    def setUpClass(cls):
        cls.captions_file = ed.linux_path(r"C:\windows\temp\observer.log")
        if os.path.exists(cls.captions_file):
            os.remove(cls.captions_file)
        set_apps_theme(light=False)
        try:
            cls.proc, cls.log, _ = run(f"on {LOCAL}/*\n  wait 300\n  theme light\n  wait 300\n  close\n",
                                       app=ARGS.test_app,
                                       env={"HARUMONA_TEST_OBSERVER_LOG": r"C:\windows\temp\observer.log"})
        finally:
            set_apps_theme(light=True)
        with open(cls.captions_file, encoding="utf-8") as f:
            cls.captions = [json.loads(line) for line in f if line.strip()]
        os.remove(cls.captions_file)

    def test_ends_normally(self):
        assert_ended_cleanly(self, self.proc, self.log)

    def test_view_background_dark_before_the_first_document_then_light(self):
        order = {id(e): n for n, e in enumerate(self.log.events)}
        backgrounds = self.log.of("background")
        first_navigation = order[id(self.log.first("navigate"))]
        changed = order[id(self.log.first("theme_changed"))]
        colour = lambda e: (e["a"], e["r"], e["g"], e["b"])
        before = [colour(b) for b in backgrounds if order[id(b)] < first_navigation]
        after = [colour(b) for b in backgrounds if order[id(b)] > changed]
        self.assertEqual(before, [(255, 0x20, 0x20, 0x20)])
        self.assertEqual(after, [(255, 255, 255, 255)])

    def test_caption_dark_then_light(self):
        self.assertEqual([c["dark"] for c in self.captions], [True, False])
        self.assertEqual(len({c["window"] for c in self.captions}), 1)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--test-app", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--tool", required=True)
    ARGS, rest = parser.parse_known_args()
    bb.ARGS = ARGS  # its default-handler recorder needs the tool
    ed.start_prefix_services()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
