"""The program's own window as a native Wayland client: a headless sway and
a headless GNOME Shell (Mutter), each started and stopped here, with no
Xwayland at all. The page loads and answers, keys sent through the
compositor reach the find bar and open the print dialog, and the sign-in
callback brings the window in front of another native window in the
compositor's own view of focus.
"""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux) and the helpers of the tests of probes/.
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "probes"))
from desktop_harness import Desktop, PageServer, Program, wait_for  # noqa: E402
from e2e_desktop_shells_test import ShellSession, focused, start_gnome_shell  # noqa: E402
from e2e_wayland_test import Compositor, _need, _stop  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
LOCAL_ORIGIN = "harumona-app://localhost"
APP_ID = "harumona-agent"
BUILD_DIR = os.environ.get("HARUMONA_BUILD_DIR", "")
TITLE = "ハルモナAIエージェント"


def deep_link_sign_in(server):
    payload = ["harumona://sign-in/auth/callback?code=secret"]
    # Not awaited: the page is replaced while the call is answered.
    server.run_js("window.__HARUMONA_INTERNALS__.invoke('plugin:event|emit', "
                  f"{{event: 'deep-link://new-url', payload: {json.dumps(payload)}}}); return 1", "local")


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class NativeWindowSway(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        sway = _need("sway")
        cls.swaymsg = _need("swaymsg")
        cls.wtype = _need("wtype")
        cls.foot = _need("foot")
        cls.desktop = cls.enterClassContext(Desktop())
        cls.compositor = Compositor()
        cls.addClassCleanup(cls.compositor.close)
        config = os.path.join(cls.compositor.root, "config")
        with open(config, "w") as f:
            # sway's default answer to an activation request is to mark the
            # window urgent; a desktop that grants focus is the case to test.
            f.write("xwayland disable\noutput HEADLESS-1 resolution 1024x768\n"
                    "focus_on_window_activation focus\n")
        cls.compositor.start([sway, "-c", config], {
            "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"})
        cls.compositor.wait_socket()
        cls.ipc = wait_for(lambda: next((os.path.join(cls.compositor.runtime, n)
                                         for n in os.listdir(cls.compositor.runtime)
                                         if n.startswith("sway-ipc.")), None), 20, what="sway's IPC socket")
        # The session as a Wayland desktop gives it: the compositor's name
        # relative to the runtime folder (where the engine's sandbox looks
        # for it), and no GDK_BACKEND.
        cls.desktop.env.pop("GDK_BACKEND")
        cls.server = cls.enterClassContext(PageServer())
        page = f"{LOCAL_ORIGIN}/e2e-local.html?agent=http://127.0.0.1:{cls.server.port}&ch=local"
        cls.program = cls.enterClassContext(Program(cls.desktop, AGENT_TEST, [f"--desktop-url={page}"], {
            "XDG_RUNTIME_DIR": cls.compositor.runtime,
            "WAYLAND_DISPLAY": os.path.basename(cls.compositor.socket)}))
        cls.server.run_js("return 1", "local", timeout=30)

    @classmethod
    def sway(cls, *args):
        done = subprocess.run([cls.swaymsg, "-s", cls.ipc, *args], capture_output=True, text=True, timeout=10,
                              env=cls.compositor.env)
        if done.returncode != 0:
            raise RuntimeError(f"swaymsg {args} failed: {done.stdout} {done.stderr}")
        return done.stdout

    @classmethod
    def views(cls):
        """Every window sway manages: (app_id, shell, focused)."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("shell"):
                found.append((node.get("app_id"), node["shell"], node.get("focused", False)))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(cls.sway("-t", "get_tree")))
        return found

    def focused_app(self):
        return next((app for app, _, focused in self.views() if focused), None)

    def keys(self, *args):
        # wtype gives the compositor a keymap of its own at each run, and a
        # key sent right with it may be lost: a pause first.
        subprocess.run([self.wtype, "-s", "300", *args], check=True, timeout=10,
                       env=dict(self.compositor.env, WAYLAND_DISPLAY=self.compositor.socket))

    def mark(self):
        return self.program.mark()

    def wait_event(self, name, start, **fields):
        self.program.wait_event(name, 20, start, **fields)

    def test_1_the_window_is_the_compositors_own_client(self):
        self.assertIn((APP_ID, "xdg_shell", True), self.views())
        self.assertEqual(self.server.invoke("plugin:app|version", channel="local"), {"ok": True, "value": "0.1.0"})
        self.assertEqual(self.server.run_js("return document.readyState", "local")["value"], "complete")

    def test_2_keys_through_the_compositor_reach_the_find_bar(self):
        self.sway(f"[app_id={APP_ID}]", "focus")
        mark = self.mark()
        self.keys("-M", "ctrl", "-k", "f", "-m", "ctrl")
        self.wait_event("find-bar", mark, state="open")
        self.keys("-d", "30", "zq")
        self.wait_event("find-count", mark, count=0, needle="zq")
        self.keys("-k", "Escape")
        self.wait_event("find-bar", mark, state="closed")

    def test_3_the_users_ctrl_p_opens_the_print_dialog(self):
        self.sway(f"[app_id={APP_ID}]", "focus")
        mark = self.mark()
        # wtype's keymap comes with each run, and the first key of a run may
        # be lost with it: the chord again until the dialog opens.
        for _ in range(3):
            self.keys("-M", "ctrl", "-k", "p", "-m", "ctrl")
            try:
                self.program.wait_event("print-dialog", 5, mark, step="open")
                break
            except TimeoutError:
                pass
        self.wait_event("print-dialog", mark, step="open")
        wait_for(lambda: len(self.views()) > 1, 10, what="the print dialog as a window of sway's")
        # Closed as the user closes a window: sway focuses a new window, so
        # the focused one is the dialog.
        self.sway("kill")
        self.wait_event("print-dialog", mark, step="cancel")
        wait_for(lambda: len(self.views()) == 1, 10, what="the print dialog gone")

    def test_9_sign_in_brings_the_window_in_front(self):
        terminal = self.compositor.client([self.foot, "--app-id=org.example.Other", "sleep", "600"])
        try:
            wait_for(lambda: self.focused_app() == "org.example.Other", 20, what="the terminal in front")
            mark = self.mark()
            deep_link_sign_in(self.server)
            self.wait_event("focus", mark, label="main")
            wait_for(lambda: self.focused_app() == APP_ID, 10, what="the window in front, as sway sees it")
        finally:
            _stop(terminal)


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class NativeWindowGnomeShell(ShellSession):
    """GNOME Shell 43 without Xwayland; the extension tells the test which
    window the shell has focused. (The sign-in callback's focus request is
    not tested here: Mutter grants activation only with a token from input
    the user gave, which a callback started by another process lacks.)"""

    @classmethod
    def setUpClass(cls):
        cls.mutter_input = os.path.join(BUILD_DIR, "tests", "platform", "linux", "hm-mutter-input")
        if not os.access(cls.mutter_input, os.X_OK):
            raise RuntimeError(f"{cls.mutter_input} is not built")
        cls.start_session()
        start_gnome_shell(cls, cls.compositor, cls.mutter_input)
        cls.desktop.env.pop("GDK_BACKEND")
        cls.server = cls.enterClassContext(PageServer())
        page = f"{LOCAL_ORIGIN}/e2e-local.html?agent=http://127.0.0.1:{cls.server.port}&ch=local"
        cls.program = cls.enterClassContext(Program(cls.desktop, AGENT_TEST, [f"--desktop-url={page}"], {
            "XDG_RUNTIME_DIR": cls.compositor.runtime,
            "WAYLAND_DISPLAY": os.path.basename(cls.compositor.socket),
            "DBUS_SESSION_BUS_ADDRESS": cls.address}))
        cls.server.run_js("return 1", "local", timeout=30)

    def focused_title(self):
        now = focused(self.compositor)
        return now[1] if now else None

    def keys(self, *chords):
        subprocess.run([self.mutter_input, "keys", *chords], env=self.compositor.env, check=True, timeout=30)

    def test_1_the_window_is_the_shells_own_client(self):
        # Without Xwayland, a window the shell focuses is a Wayland client.
        wait_for(lambda: self.focused_title() == TITLE, 20, what="the program's window focused")
        self.assertEqual(self.server.invoke("plugin:app|version", channel="local"), {"ok": True, "value": "0.1.0"})

    def test_2_keys_through_the_compositor_reach_the_find_bar(self):
        wait_for(lambda: self.focused_title() == TITLE, 20, what="the program's window focused")
        mark = self.program.mark()
        self.keys("Control_L+f", "z", "q")
        self.program.wait_event("find-bar", 20, mark, state="open")
        self.program.wait_event("find-count", 20, mark, count=0, needle="zq")
        # A new remote-desktop session's first key may reach the window
        # before its keyboard does: a Shift goes first.
        self.keys("Shift_L", "Escape")
        self.program.wait_event("find-bar", 20, mark, state="closed")

    def test_3_a_prompt_takes_keys_through_the_compositor(self):
        self.server.run_js("setTimeout(() => { window.__answer = prompt('Name?', ''); }, 0); return 1", "local")
        time.sleep(0.5)  # the dialog is shown after the call has returned
        self.keys("Shift_L", "a", "b", "c", "Return")
        wait_for(lambda: self.server.run_js("return window.__answer ?? null", "local")["value"] == "abc", 10,
                 what="the prompt's answer")


if __name__ == "__main__":
    unittest.main()
