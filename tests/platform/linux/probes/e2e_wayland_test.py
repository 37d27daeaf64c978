"""The activity probes in Wayland sessions: a headless sway (wlroots) and a
headless Mutter (GNOME), each started and stopped here.

The program's window runs on the test's Xvfb and openbox, as it would run
on Xwayland in a real session, while its probes talk to the compositor
named by WAYLAND_DISPLAY. The X display is kept busy with the program's
own active window and input of its own, so a probe that read X11 in a
Wayland session would give itself away.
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

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
BUILD_DIR = os.environ.get("HARUMONA_BUILD_DIR", "")
NOBODY = 65534


def _need(tool):
    path = shutil.which(tool)
    if path is None:
        raise RuntimeError(f"{tool} is missing (tools/install-deps.sh installs it)")
    return path


def _stop(proc):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Compositor:
    """A headless compositor with a runtime folder of its own. Compositors
    refuse to run as root (sway), so under root it runs as nobody; the
    program, as root, may still open its socket."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="hm-e2e-wl-")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.procs = []
        self.socket = None
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.root,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
        }
        self.as_user = []
        if os.geteuid() == 0:
            for dirpath, _, files in os.walk(self.root):
                os.chown(dirpath, NOBODY, NOBODY)
                for name in files:
                    os.chown(os.path.join(dirpath, name), NOBODY, NOBODY)
            self.as_user = [_need("setpriv"), f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]

    def start(self, args, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        log = open(os.path.join(self.root, f"log-{len(self.procs)}.txt"), "wb")
        proc = subprocess.Popen([*self.as_user, *args], env=env, stdout=log, stderr=subprocess.STDOUT,
                                cwd=self.root, start_new_session=True)
        log.close()
        self.procs.append(proc)
        return proc

    def wait_socket(self, name=None):
        def found():
            names = [n for n in os.listdir(self.runtime)
                     if n.startswith("wayland-") and not n.endswith(".lock")] if name is None else [name]
            return next((os.path.join(self.runtime, n) for n in names
                         if os.path.exists(os.path.join(self.runtime, n))), None)
        self.socket = wait_for(found, 30, what="the compositor's socket")
        return self.socket

    def client(self, args, extra_env=None):
        """A native Wayland client of this compositor."""
        env = dict(self.env, WAYLAND_DISPLAY=self.socket, **(extra_env or {}))
        proc = subprocess.Popen([*self.as_user, *args], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=self.root, start_new_session=True)
        self.procs.append(proc)
        return proc

    def log(self):
        text = ""
        for name in sorted(os.listdir(self.root)):
            if name.startswith("log-"):
                with open(os.path.join(self.root, name), "rb") as f:
                    text += f.read().decode("utf-8", "replace")[-3000:]
        return text

    def close(self):
        for proc in reversed(self.procs):
            _stop(proc)
        shutil.rmtree(self.root, ignore_errors=True)


class WaylandSessionTest(unittest.TestCase):
    """The program's window on the test desktop, its probes on `compositor`."""

    @classmethod
    def start_program(cls, extra_env):
        cls.server = cls.enterClassContext(PageServer())
        cls.server.pages["/agent.html"] = agent_page("agent")
        env = {"WAYLAND_DISPLAY": cls.compositor.socket}
        env.update(extra_env)
        cls.program = cls.enterClassContext(
            Program(cls.desktop, AGENT_TEST, [f"--desktop-url={cls.server.url('/agent.html')}"], env))
        cls.server.run_js("return 1", timeout=30)
        # The program's window is X11's active window from here on.
        wid = cls.program.window_id()
        cls.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)])

    def invoke(self, command):
        answer = self.server.invoke(command)
        self.assertTrue(answer["ok"], answer)
        return answer["value"]

    def x11_input(self):
        self.desktop.run(["xdotool", "mousemove", "300", "300", "mousemove", "310", "305"])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class Sway(WaylandSessionTest):
    """sway 1.7 offers org_kde_kwin_idle and wlroots' foreign toplevel list."""

    @classmethod
    def setUpClass(cls):
        sway = _need("sway")
        cls.swaymsg = _need("swaymsg")
        cls.foot = _need("foot")
        cls.wtype = _need("wtype")
        cls.desktop = cls.enterClassContext(Desktop())
        cls.compositor = Compositor()
        cls.addClassCleanup(cls.compositor.close)
        config = os.path.join(cls.compositor.root, "config")
        with open(config, "w") as f:
            f.write("xwayland disable\noutput HEADLESS-1 resolution 1024x768\n")
        cls.sway_proc = cls.compositor.start([sway, "-c", config], {
            "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"})
        cls.compositor.wait_socket()
        cls.ipc = wait_for(lambda: next((os.path.join(cls.compositor.runtime, n)
                                         for n in os.listdir(cls.compositor.runtime)
                                         if n.startswith("sway-ipc.")), None), 20, what="sway's IPC socket")
        cls.desktop.add_desktop_entry("org.example.WaylandProbe.desktop",
                                      "[Desktop Entry]\nType=Application\nName=Wayland Probe\n"
                                      "Name[ja]=ウェイランド\nExec=/bin/true\n")
        cls.editor = cls.terminal("org.example.WaylandProbe", "notes — editor")
        cls.start_program({})

    @classmethod
    def terminal(cls, app_id, title):
        proc = cls.compositor.client([cls.foot, f"--app-id={app_id}", f"--title={title}", "sleep", "600"])
        wait_for(lambda: cls.focused() == (app_id, title), 20, what=f"{app_id} in front")
        return proc

    @classmethod
    def sway(cls, *args):
        done = subprocess.run([cls.swaymsg, "-s", cls.ipc, *args], capture_output=True, text=True, timeout=10,
                              env=cls.compositor.env)
        if done.returncode != 0:
            raise RuntimeError(f"swaymsg {args} failed: {done.stdout} {done.stderr}")
        return done.stdout

    @classmethod
    def focused(cls):
        def walk(node):
            if node.get("focused") and node.get("app_id"):
                return (node["app_id"], node.get("name"))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        return walk(json.loads(cls.sway("-t", "get_tree")))

    def test_2_active_window_follows_the_compositors_focus(self):
        # X11's active window is the program's own; the answer is sway's.
        self.assertEqual(self.invoke("get_active_window"),
                         {"app_name": "Wayland Probe", "title": "notes — editor"})
        other = self.terminal("org.example.NoEntry", "scratch")
        try:
            # An application without a desktop entry: its name is absent.
            wait_for(lambda: self.invoke("get_active_window") == {"app_name": None, "title": "scratch"}, 10,
                     what="the second window in front")
            self.sway("[app_id=org.example.WaylandProbe]", "focus")
            wait_for(lambda: self.invoke("get_active_window") ==
                     {"app_name": "Wayland Probe", "title": "notes — editor"}, 10, what="the first again")
        finally:
            _stop(other)
        # The sampler stores what the probe tells.
        snapshots = wait_for(lambda: (lambda s: s if s and s[-1]["app_name"] == "Wayland Probe" else None)(
            self.invoke("get_activity_snapshots")), 10, what="a snapshot of the Wayland window")
        self.assertEqual(snapshots[-1]["app_name"], "Wayland Probe")

    def test_3_idle_time_follows_input_to_the_compositor_only(self):
        self.sway("seat", "seat0", "cursor", "move", "5", "5")
        time.sleep(3.2)
        self.x11_input()  # not this session's input
        idle = self.invoke("get_idle_time")
        self.assertGreaterEqual(idle, 3)
        self.assertLessEqual(idle, 5)
        # A key through the compositor's virtual keyboard, into the native window.
        subprocess.run([self.wtype, "-k", "Shift_L"], check=True, timeout=10,
                       env=dict(self.compositor.env, WAYLAND_DISPLAY=self.compositor.socket))
        key_sent = time.monotonic()
        wait_for(lambda: self.invoke("get_idle_time") == 0, 3, what="the idle time to fall")
        # Half a second from either whole-second edge: 2.5 s after the key
        # (sent at most a moment before key_sent) the answer is 2.
        time.sleep(max(0, key_sent + 2.5 - time.monotonic()))
        self.assertEqual(self.invoke("get_idle_time"), 2)
        # Pointer input made through the compositor counts too.
        self.sway("seat", "seat0", "cursor", "move", "20", "20")
        wait_for(lambda: self.invoke("get_idle_time") == 0, 3, what="the idle time to fall after pointer input")

    def test_4_no_window_in_front_is_absent_not_stale(self):
        _stop(self.editor)
        wait_for(lambda: self.focused() is None, 10, what="the last window to close")
        wait_for(lambda: self.invoke("get_active_window") == {"app_name": None, "title": None}, 10,
                 what="the window to be absent")

    def test_5_a_compositor_that_went_away_leaves_nothing_to_report(self):
        self.terminal("org.example.WaylandProbe", "again")
        self.sway("seat", "seat0", "cursor", "move", "5", "5")
        time.sleep(2.2)
        self.assertGreaterEqual(self.invoke("get_idle_time"), 2)
        _stop(self.sway_proc)
        # The program carries on; what it heard last is no longer the truth.
        wait_for(lambda: self.invoke("get_active_window") == {"app_name": None, "title": None}, 10,
                 what="the window to be absent")
        self.assertEqual(self.invoke("get_idle_time"), 0)
        self.assertIsNone(self.program.proc.poll())


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class Mutter(WaylandSessionTest):
    """GNOME's compositor: idle from its idle monitor on the session bus, and
    no active window (that needs a shell extension)."""

    @classmethod
    def setUpClass(cls):
        dbus_daemon = _need("dbus-daemon")
        mutter = _need("mutter")
        cls.gdbus = _need("gdbus")
        cls.mutter_input = os.path.join(BUILD_DIR, "tests", "platform", "linux", "hm-mutter-input")
        if not os.access(cls.mutter_input, os.X_OK):
            raise RuntimeError(f"{cls.mutter_input} is not built")
        cls.desktop = cls.enterClassContext(Desktop())
        cls.compositor = Compositor()
        cls.addClassCleanup(cls.compositor.close)
        # A session bus of the test's own, for the compositor and the program.
        read_end, write_end = os.pipe()
        cls.bus = subprocess.Popen([dbus_daemon, "--session", "--nofork", f"--print-address={write_end}"],
                                   pass_fds=(write_end,), env=cls.compositor.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.addClassCleanup(_stop, cls.bus)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            address = f.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon reported no address")
        cls.compositor.env["DBUS_SESSION_BUS_ADDRESS"] = address
        if os.geteuid() == 0:
            # The bus belongs to root; the compositor has to be root on it too.
            cls.compositor.as_user = []
        cls.compositor.start([mutter, "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1024x768",
                              "--wayland-display=hm-mutter"], {"GSETTINGS_BACKEND": "memory"})
        cls.compositor.wait_socket("hm-mutter")
        wait_for(lambda: cls.mutter_idle_ms() is not None, 20, what="Mutter's idle monitor")
        cls.start_program({"DBUS_SESSION_BUS_ADDRESS": address})

    @classmethod
    def mutter_idle_ms(cls):
        done = subprocess.run([cls.gdbus, "call", "--session", "--dest", "org.gnome.Mutter.IdleMonitor",
                               "--object-path", "/org/gnome/Mutter/IdleMonitor/Core",
                               "--method", "org.gnome.Mutter.IdleMonitor.GetIdletime"],
                              capture_output=True, text=True, timeout=10, env=cls.compositor.env)
        if done.returncode != 0:
            return None
        return int(done.stdout.strip().strip("(),").split()[-1])  # "(uint64 1234,)"

    def test_2_idle_time_is_the_compositors(self):
        self.x11_input()  # not this session's input
        for _ in range(3):
            before = self.mutter_idle_ms()
            idle = self.invoke("get_idle_time")
            after = self.mutter_idle_ms()
            self.assertLessEqual(before // 1000, idle)
            self.assertLessEqual(idle, after // 1000)
            time.sleep(1.1)
        self.assertGreaterEqual(idle, 3)  # Mutter has had no input since it started

    def test_3_idle_time_follows_input_through_the_compositor_only(self):
        wait_for(lambda: self.invoke("get_idle_time") >= 2, 10, what="two idle seconds")
        self.x11_input()  # not this session's input
        self.assertGreaterEqual(self.invoke("get_idle_time"), 2)
        # A pointer move and a key through Mutter's remote-desktop input.
        subprocess.run([self.mutter_input], env=self.compositor.env, check=True, timeout=20)
        sent = time.monotonic()
        self.assertEqual(self.invoke("get_idle_time"), 0)
        time.sleep(max(0, sent + 2.5 - time.monotonic()))
        self.assertEqual(self.invoke("get_idle_time"), 2)

    def test_4_active_window_is_absent_not_xwaylands(self):
        # X11's active window is the program's own window; GNOME does not say.
        self.assertEqual(self.invoke("get_active_window"), {"app_name": None, "title": None})
        snapshots = wait_for(lambda: self.invoke("get_activity_snapshots"), 10, what="a snapshot")
        self.assertIsNone(snapshots[-1]["app_name"])
        self.assertGreater(snapshots[-1]["idle_seconds"], 0)


if __name__ == "__main__":
    unittest.main()
