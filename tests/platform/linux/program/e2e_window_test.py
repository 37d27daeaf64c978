"""The shipped program in a real window: window settings, the three activity
commands from the --desktop-url origin, the probes against real X clients,
refusals for other callers, and the exit status when the window closes.

One program start for the whole file; the cases run in the order of their
names because each leaves the window where the next one starts.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from desktop_harness import Desktop, PageServer, Program, agent_page, wait_for  # noqa: E402

AGENT = os.environ.get("HARUMONA_AGENT", "")
SOURCE_DIR = os.environ.get("HARUMONA_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("HARUMONA_BUILD_DIR", "")
TITLE = "ハルモナAIエージェント"
ACL = "Command {} not allowed by ACL"
OWN_COMMANDS = ("get_activity_snapshots", "get_active_window", "get_idle_time")


def decode_png(path):
    sys.path.insert(0, os.path.join(SOURCE_DIR, "config"))
    import png_to_rgba  # the build's own decoder of the window icon
    with open(path, "rb") as f:
        return png_to_rgba.decode(f.read())


@unittest.skipUnless(AGENT and os.path.exists(AGENT), "HARUMONA_AGENT is not set")
class ShippedProgramInAWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The install rules, into a staging prefix the desktop then reads.
        cls.prefix = tempfile.mkdtemp(prefix="hm-e2e-install-")
        cls.addClassCleanup(shutil.rmtree, cls.prefix, ignore_errors=True)
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
                       check=True, capture_output=True)
        cls.desktop = cls.enterClassContext(Desktop(data_dirs=[os.path.join(cls.prefix, "share")]))
        # The installed entry names the program without a path, as a
        # system-wide install would find it.
        cls.desktop.env["PATH"] = os.path.join(cls.prefix, "bin") + os.pathsep + cls.desktop.env["PATH"]
        cls.opened = cls.desktop.record_opened_urls()
        cls.server = cls.enterClassContext(PageServer())
        s = cls.server
        s.pages["/admitted.html"] = agent_page("admitted", body=(
            f"<iframe src='{s.url('/frame.html?ch=xo', host='localhost')}'></iframe>"
            "<iframe sandbox='allow-scripts' src='/frame.html?ch=sandboxed'></iframe>"
            "<p><a id='blank' target='_blank' href='https://example.com/from-remote'"
            " style='font-size:40px'>new window</a></p>"
            f"<p><a id='other' href='{s.url('/other.html?ch=other', host='localhost')}'"
            " style='font-size:40px'>other origin</a></p>"))
        s.pages["/frame.html"] = agent_page("frame")
        s.pages["/other.html"] = agent_page("other")
        cls.program = cls.enterClassContext(
            Program(cls.desktop, AGENT, [f"--desktop-url={s.url('/admitted.html')}"]))
        cls.started = time.monotonic()
        cls.window = wait_for(lambda: cls._window_of(cls.program.proc.pid), 30, what="the window")
        s.run_js("return 1", timeout=30)  # the admitted page is up

    @classmethod
    def _window_of(cls, pid):
        out = cls.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
        ids = [int(x) for x in out.split()]
        return ids[0] if ids else None

    def windows_of_program(self):
        out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.proc.pid)],
                               check=False)
        return out.split()

    def invoke(self, command, channel="top", args=None):
        return self.server.invoke(command, args, channel=channel)

    def click(self, element_id, channel="top"):
        """A real pointer click on an element of the page on `channel` (top document)."""
        box = self.server.run_js(
            f"const r = document.getElementById({json.dumps(element_id)}).getBoundingClientRect();"
            "return [Math.round(r.left + 5), Math.round(r.top + r.height / 2)];", channel)["value"]
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.window), str(box[0]), str(box[1]),
                          "click", "1"])

    # ---- the window ---------------------------------------------------------

    def test_1_window_title_size_icon_and_class(self):
        xprop = self.desktop.run(["xprop", "-id", str(self.window), "_NET_WM_NAME", "WM_CLASS"])
        self.assertIn(f'_NET_WM_NAME(UTF8_STRING) = "{TITLE}"', xprop)
        self.assertIn('WM_CLASS(STRING) = "harumona-agent", "harumona-agent"', xprop)
        info = self.desktop.run(["xwininfo", "-id", str(self.window)])
        self.assertIn("Width: 1280", info)
        self.assertIn("Height: 800", info)
        self.assertEqual(self.server.run_js("return [innerWidth, innerHeight]")["value"], [1280, 800])

        icon = self.desktop.run(["xprop", "-id", str(self.window), "-notype", "32c", "_NET_WM_ICON"])
        values = [int(v) for v in icon.split("=", 1)[1].replace(",", " ").split()]
        width, height, rgba = decode_png(os.path.join(SOURCE_DIR, "icons", "32x32.png"))
        self.assertEqual(values[:2], [width, height])
        expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
        self.assertEqual(values[2:2 + width * height], expected)

    def test_2_zoom_keys_reach_the_page_and_do_not_zoom(self):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.window)])
        self.server.run_js("window.__keys = []; addEventListener('keydown', (e) => {"
                           " if (e.ctrlKey && '+=-0'.includes(e.key)) __keys.push(e.key); }); return 1")
        # Real input (XTEST), as a user's keyboard would send it.
        for key in ("ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0"):
            self.desktop.run(["xdotool", "key", key])
        keys = wait_for(lambda: (lambda v: v if len(v) == 4 else None)(
            self.server.run_js("return __keys")["value"]), 10, what="the keys to reach the page")
        self.assertEqual(keys, ["+", "=", "-", "0"])
        self.assertEqual(self.server.run_js("return [innerWidth, devicePixelRatio]")["value"], [1280, 1])

    def test_3_install_rules(self):
        share = os.path.join(self.prefix, "share")
        with open(os.path.join(share, "applications", "jp.corvexa.desktop.desktop"), encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("MimeType=x-scheme-handler/harumona;", entry)
        self.assertIn(f"Name={TITLE}", entry)
        self.assertIn("Exec=harumona-agent %u", entry)
        self.assertTrue(os.access(os.path.join(self.prefix, "bin", "harumona-agent"), os.X_OK))
        for size in (32, 64, 128, 256):
            self.assertTrue(os.path.exists(os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps",
                                                        "harumona-agent.png")), size)

    # ---- the three commands from the --desktop-url origin ---------------------

    def test_4_commands_answer_with_their_json_shapes(self):
        history = self.invoke("get_activity_snapshots")
        self.assertLess(time.monotonic() - self.started, 30, "too slow to see the first 30 s")
        self.assertEqual(history, {"ok": True, "value": []})
        active = self.invoke("get_active_window")
        self.assertTrue(active["ok"], active)
        self.assertEqual(sorted(active["value"]), ["app_name", "title"])
        idle = self.invoke("get_idle_time", args={"ignored": [1, 2]})
        self.assertTrue(idle["ok"], idle)
        self.assertIsInstance(idle["value"], int)
        self.assertGreaterEqual(idle["value"], 0)

    def test_5_idle_time_rises_without_input_and_falls_after_it(self):
        self.desktop.run(["xdotool", "mousemove", "700", "500"])
        first = self.invoke("get_idle_time")["value"]
        time.sleep(2.6)
        second = self.invoke("get_idle_time")["value"]
        self.assertGreaterEqual(second, first + 2)
        self.desktop.run(["xdotool", "mousemove", "710", "510"])
        third = self.invoke("get_idle_time")["value"]
        self.assertLess(third, second)
        self.assertLessEqual(third, 1)

    def test_6_active_window_names_the_foreground_application(self):
        # xlogo takes focus (xclock and xeyes do not), so every case is an
        # xlogo window, told apart by what the probe reads from it.
        d = self.desktop
        d.add_desktop_entry("logo-test.desktop", "[Desktop Entry]\nType=Application\nName=Logo Test\n"
                            "Name[ja]=ロゴ\nExec=/bin/true\nStartupWMClass=XLogo\n")
        d.add_desktop_entry("by-exe-test.desktop", "[Desktop Entry]\nType=Application\nName=By Executable\n"
                            "Exec=xlogo -render\n")
        cases = [
            # (how it is matched, WM_CLASS to set, _NET_WM_PID to set, title to set, app_name, title)
            ("StartupWMClass", None, False, None, "Logo Test", "xlogo"),
            ("executable", "renamed", True, None, "By Executable", "xlogo"),
            ("no entry", "nameless", False, "目 eyes", None, "目 eyes"),
        ]
        clients = []
        try:
            for how, wm_class, set_pid, set_title, name, title in cases:
                with self.subTest(how=how):
                    before = set(d.run(["xdotool", "search", "--class", "XLogo"], check=False).split())
                    clients.append(d.spawn(["xlogo"]))
                    win = wait_for(lambda: [w for w in d.run(["xdotool", "search", "--onlyvisible", "--class",
                                                              "XLogo"], check=False).split() if w not in before],
                                   15, what="xlogo")[0]
                    if wm_class:  # one string: instance only, no class
                        d.run(["xprop", "-id", win, "-f", "WM_CLASS", "8s", "-set", "WM_CLASS", wm_class])
                    if set_pid:  # Xt clients do not set _NET_WM_PID; toolkits that do look like this
                        d.run(["xprop", "-id", win, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID",
                               str(clients[-1].pid)])
                    if set_title:  # a UTF-8 title (_NET_WM_NAME) besides WM_NAME
                        d.run(["xdotool", "set_window", "--name", set_title, win])
                    d.run(["xdotool", "windowactivate", "--sync", win])
                    self.assertEqual(self.invoke("get_active_window"),
                                     {"ok": True, "value": {"app_name": name, "title": title}})
            d.run(["xdotool", "windowactivate", "--sync", str(self.window)])
            # Our own window: matched to the installed entry by WM_CLASS.
            self.assertEqual(self.invoke("get_active_window"),
                             {"ok": True, "value": {"app_name": TITLE, "title": TITLE}})
        finally:
            for c in clients:
                c.terminate()
                c.wait()

    # ---- refusals ---------------------------------------------------------------

    def test_7_other_callers_in_the_admitted_page_are_refused(self):
        for channel in ("xo", "sandboxed"):
            for command in OWN_COMMANDS:
                with self.subTest(channel=channel, command=command):
                    self.assertEqual(self.invoke(command, channel), {"ok": False, "error": ACL.format(command)})
        for command in ("plugin:window|title", "plugin:app|version", "plugin:event|emit"):
            with self.subTest(command=command):
                self.assertEqual(self.invoke(command, args={"event": "x"}),
                                 {"ok": False, "error": ACL.format(command)})
        for name in ("get_idle_tim", "Get_idle_time", "get_idle_timex"):
            with self.subTest(name=name):
                self.assertEqual(self.invoke(name), {"ok": False, "error": f"Command {name} not found"})

    def test_8a_blank_target_link_on_a_remote_page_opens_in_the_default_handler(self):
        href = self.server.run_js("return location.href")["value"]
        self.click("blank")
        wait_for(lambda: os.path.exists(self.opened), 15, what="the default handler")
        with open(self.opened) as f:
            self.assertEqual(f.read().splitlines(), ["https://example.com/from-remote"])
        self.assertEqual(len(self.windows_of_program()), 1)
        self.assertEqual(self.server.run_js("return location.href")["value"], href)

    def test_8b_a_second_origin_reached_by_a_link_is_refused(self):
        self.click("other")
        self.assertEqual(self.server.run_js("return location.origin", "other")["value"],
                         f"http://localhost:{self.server.port}")
        for command in OWN_COMMANDS:
            with self.subTest(command=command):
                self.assertEqual(self.invoke(command, "other"), {"ok": False, "error": ACL.format(command)})

    def test_9_closing_the_window_ends_the_process_with_status_0(self):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.window)])
        self.desktop.run(["xdotool", "key", "alt+F4"])  # openbox's Close
        self.assertEqual(self.program.proc.wait(20), 0)


if __name__ == "__main__":
    unittest.main()
