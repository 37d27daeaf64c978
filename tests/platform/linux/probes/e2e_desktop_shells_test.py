"""The foreground application in the Wayland sessions of the two big
desktops, each started and stopped here: GNOME Shell itself (headless, with
a virtual monitor) with the program's extension, and KWin (its virtual
backend) with the program's script.

As in e2e_wayland_test.py, the program's window runs on the test's Xvfb and
openbox and is X11's active window throughout, while the windows the
answers must name are native Wayland clients of the test's own
(wayland_client.py) on the compositor.
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from desktop_harness import Desktop, PageServer, Program, agent_page, wait_for  # noqa: E402
from e2e_wayland_test import Compositor, _need, _stop  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
BUILD_DIR = os.environ.get("HARUMONA_BUILD_DIR", "")
EXTENSIONS = os.environ.get("HARUMONA_GNOME_EXTENSIONS", "")
# The clients are GTK programs: the system's Python has its bindings.
SYSTEM_PYTHON = "/usr/bin/python3"
IDENTIFIER = "jp.corvexa.desktop"
PROBE_ENTRY = ("[Desktop Entry]\nType=Application\nName=Wayland Probe\nName[ja]=ウェイランド\n"
               "Exec=/bin/true\n")
NOTES = {"app_name": "Wayland Probe", "title": "notes — editor"}
SCRATCH = {"app_name": None, "title": "scratch"}
ABSENT = {"app_name": None, "title": None}


def start_bus(env):
    """A bus daemon of the test's own; (process, address)."""
    read_end, write_end = os.pipe()
    bus = subprocess.Popen([_need("dbus-daemon"), "--session", "--nofork", f"--print-address={write_end}"],
                           pass_fds=(write_end,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        address = f.readline().strip()
    if not address:
        _stop(bus)
        raise RuntimeError("dbus-daemon reported no address")
    return bus, address


def start_gnome_shell(case, compositor, mutter_input):
    """GNOME Shell, headless, on `compositor`'s session bus (already set in
    its env) with the program's extension enabled in a private HOME, out of
    its overview; the extension's uuid. Stopped with the compositor."""
    shell = _need("gnome-shell")
    # The shell asks logind on the system bus where systemd runs (it
    # fails to start without an answer): a bus of the test's own keeps it
    # off the machine's.
    system_bus, system_address = start_bus(compositor.env)
    case.addClassCleanup(_stop, system_bus)
    env = compositor.env
    env.update({
        "DBUS_SYSTEM_BUS_ADDRESS": system_address,
        "XDG_CONFIG_HOME": os.path.join(compositor.root, "config"),
        "XDG_DATA_HOME": os.path.join(compositor.root, "data"),
        # Settings in a file the test writes: the extension enabled, as a
        # user does once.
        "GSETTINGS_BACKEND": "keyfile",
    })
    # The form of this shell's version (43).
    def supports_43(uuid):
        with open(os.path.join(EXTENSIONS, uuid, "metadata.json"), encoding="utf-8") as f:
            return '"43"' in f.read()
    uuid = next(n for n in os.listdir(EXTENSIONS) if supports_43(n))
    shutil.copytree(os.path.join(EXTENSIONS, uuid),
                    os.path.join(env["XDG_DATA_HOME"], "gnome-shell", "extensions", uuid))
    os.makedirs(os.path.join(env["XDG_DATA_HOME"], "applications"))
    with open(os.path.join(env["XDG_DATA_HOME"], "applications", "org.example.WaylandProbe.desktop"), "w") as f:
        f.write(PROBE_ENTRY)
    settings = os.path.join(env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
    os.makedirs(settings)
    with open(os.path.join(settings, "keyfile"), "w") as f:
        f.write(f"[org/gnome/shell]\nenabled-extensions=['{uuid}']\ndisable-user-extensions=false\n")
    compositor.start([shell, "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1024x768",
                      "--wayland-display=hm-shell"])
    compositor.wait_socket("hm-shell")
    wait_for(lambda: focused(compositor) is not None, 60, what="the extension on the bus")
    # The shell starts in its overview, where no window has focus.
    subprocess.run([mutter_input, "keys", "Escape"], env=compositor.env, check=True, timeout=20)
    return uuid


def focused(compositor):
    """What the extension tells a client of the bus: (app id, title), or None."""
    done = subprocess.run([_need("gdbus"), "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                           "/jp/corvexa/desktop/FocusedWindow", "--method", "jp.corvexa.desktop.FocusedWindow.Get"],
                          capture_output=True, text=True, timeout=10, env=compositor.env)
    if done.returncode != 0:
        return None
    app_id, _, title = done.stdout.strip()[2:-2].partition("', '")
    return app_id, title


class ShellSession(unittest.TestCase):
    """The program on the test desktop; its probes on `compositor`'s bus."""

    @classmethod
    def start_session(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.desktop.add_desktop_entry("org.example.WaylandProbe.desktop", PROBE_ENTRY)
        cls.compositor = Compositor()
        cls.addClassCleanup(cls.compositor.close)
        # The bus is root's when the test is; the compositor is then root too.
        cls.compositor.as_user = []
        bus, cls.address = start_bus(cls.compositor.env)
        cls.addClassCleanup(_stop, bus)
        cls.compositor.env["DBUS_SESSION_BUS_ADDRESS"] = cls.address
        cls.gdbus = _need("gdbus")

    @classmethod
    def start_program(cls):
        cls.server = cls.enterClassContext(PageServer())
        cls.server.pages["/agent.html"] = agent_page("agent")
        cls.program = cls.enterClassContext(Program(
            cls.desktop, AGENT_TEST, [f"--desktop-url={cls.server.url('/agent.html')}"],
            {"WAYLAND_DISPLAY": cls.compositor.socket, "DBUS_SESSION_BUS_ADDRESS": cls.address}))
        cls.server.run_js("return 1", timeout=30)
        cls.desktop.run(["xdotool", "windowactivate", "--sync", str(cls.program.window_id())])

    @classmethod
    def window(cls, app_id, title):
        """A native window of the compositor's; its stdin sets its title."""
        env = dict(cls.compositor.env, WAYLAND_DISPLAY=cls.compositor.socket, GDK_BACKEND="wayland",
                   NO_AT_BRIDGE="1")
        proc = subprocess.Popen([SYSTEM_PYTHON, os.path.join(SUPPORT, "wayland_client.py"), app_id, title], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, cwd=cls.compositor.root, start_new_session=True)
        cls.compositor.procs.append(proc)
        if proc.stdout.readline().strip() != "mapped":
            raise RuntimeError(f"the window {app_id} did not show: {cls.compositor.log()}")
        return proc

    @staticmethod
    def retitle(window, title):
        window.stdin.write(title + "\n")
        window.stdin.flush()

    @classmethod
    def bus_call(cls, dest, path, method, *args, check=True):
        done = subprocess.run([cls.gdbus, "call", "--session", "--dest", dest, "--object-path", path,
                               "--method", method, *args], capture_output=True, text=True, timeout=10,
                              env=cls.compositor.env)
        if check and done.returncode != 0:
            raise RuntimeError(f"{method} failed: {done.stderr.strip()}")
        return done

    def invoke(self, command):
        answer = self.server.invoke(command)
        self.assertTrue(answer["ok"], answer)
        return answer["value"]

    def wait_answer(self, expected, what):
        wait_for(lambda: self.invoke("get_active_window") == expected, 10, what=what)


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class GnomeShell(ShellSession):
    """GNOME Shell 43 with the program's extension in the test's HOME."""

    @classmethod
    def setUpClass(cls):
        cls.gnome_extensions = _need("gnome-extensions")
        cls.mutter_input = os.path.join(BUILD_DIR, "tests", "platform", "linux", "hm-mutter-input")
        if not os.access(cls.mutter_input, os.X_OK):
            raise RuntimeError(f"{cls.mutter_input} is not built")
        cls.start_session()
        cls.uuid = start_gnome_shell(cls, cls.compositor, cls.mutter_input)
        cls.notes = cls.window("org.example.WaylandProbe", NOTES["title"])
        wait_for(lambda: cls.focused() == ("org.example.WaylandProbe.desktop", NOTES["title"]), 20,
                 what=f"the first window in front (the shell tells {cls.focused()})")
        cls.scratch = cls.window("org.example.NoEntry", SCRATCH["title"])
        wait_for(lambda: cls.focused() == ("", SCRATCH["title"]), 20, what="the second window in front")
        cls.start_program()

    @classmethod
    def focused(cls):
        return focused(cls.compositor)

    def alt_tab(self):
        subprocess.run([self.mutter_input, "keys", "Alt_L+Tab"], env=self.compositor.env, check=True, timeout=20)

    def test_2_the_focused_window_follows_the_compositors_input(self):
        # X11's active window is the program's own; the answer is the shell's.
        self.assertEqual(self.invoke("get_active_window"), SCRATCH)
        self.alt_tab()
        self.wait_answer(NOTES, "the first window in front after Alt+Tab")
        self.alt_tab()
        self.wait_answer(SCRATCH, "the second window in front again")
        self.alt_tab()
        self.wait_answer(NOTES, "the first window in front again")
        # A new title of the focused window.
        self.retitle(self.notes, "draft — editor")
        self.wait_answer({"app_name": "Wayland Probe", "title": "draft — editor"}, "the new title")
        snapshots = wait_for(lambda: (lambda s: s if s and s[-1]["app_name"] == "Wayland Probe" else None)(
            self.invoke("get_activity_snapshots")), 10, what="a snapshot of the focused window")
        self.assertEqual(snapshots[-1]["app_name"], "Wayland Probe")

    def test_3_disabled_extension_leaves_the_window_absent(self):
        subprocess.run([self.gnome_extensions, "disable", self.uuid], env=self.compositor.env, check=True,
                       timeout=10)
        try:
            wait_for(lambda: self.focused() is None, 10, what="the extension's object to go")
            self.wait_answer(ABSENT, "the window to be absent")
            self.assertIsNone(self.program.proc.poll())
        finally:
            subprocess.run([self.gnome_extensions, "enable", self.uuid], env=self.compositor.env, check=True,
                           timeout=10)
        # Enabled again while the program runs: named again.
        wait_for(lambda: self.invoke("get_active_window")["title"] is not None, 10, what="the window named again")


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class Kwin(ShellSession):
    """KWin 5.27 on its virtual backend, on a private session bus."""

    SCRIPTING = ("org.kde.KWin", "/Scripting")

    @classmethod
    def setUpClass(cls):
        kwin = _need("kwin_wayland")
        cls.start_session()
        # Debian gives kwin_wayland a file capability (to raise its own
        # limits), and a container without it in its bounding set refuses to
        # run such a file at all: a copy runs without it.
        copy = os.path.join(cls.compositor.root, "kwin_wayland")
        shutil.copy(kwin, copy)
        cls.compositor.start([copy, "--virtual", "--no-lockscreen", "--socket", "hm-kwin", "--width", "1024",
                              "--height", "768"])
        cls.compositor.wait_socket("hm-kwin")
        wait_for(lambda: cls.bus_call(*cls.SCRIPTING, "org.kde.kwin.Scripting.isScriptLoaded", IDENTIFIER,
                                      check=False).returncode == 0, 30, what="KWin's scripting interface")
        cls.notes = cls.window("org.example.WaylandProbe", NOTES["title"])
        cls.start_program()

    @classmethod
    def script_loaded(cls):
        out = cls.bus_call(*cls.SCRIPTING, "org.kde.kwin.Scripting.isScriptLoaded", IDENTIFIER).stdout
        return out.strip() == "(true,)"

    @classmethod
    def name_owned(cls):
        out = cls.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                           IDENTIFIER).stdout
        return out.strip() == "(true,)"

    def test_2_the_active_window_is_named_and_followed(self):
        self.assertTrue(self.script_loaded())
        self.assertTrue(self.name_owned())
        self.wait_answer(NOTES, "the first window")
        scratch = self.window("org.example.NoEntry", SCRATCH["title"])
        self.wait_answer(SCRATCH, "the new window in front")
        scratch.stdin.close()  # closes it: the first is active again
        self.wait_answer(NOTES, "the first window again")
        self.retitle(self.notes, "draft — editor")
        self.wait_answer({"app_name": "Wayland Probe", "title": "draft — editor"}, "the new title")

    def test_3_reports_from_anyone_but_kwin_are_ignored(self):
        before = self.invoke("get_active_window")
        done = self.bus_call(IDENTIFIER, "/jp/corvexa/desktop/ActiveWindow",
                             "jp.corvexa.desktop.ActiveWindow.Activated", "org.example.Forged", "forged",
                             check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("AccessDenied", done.stderr)
        self.assertEqual(self.invoke("get_active_window"), before)

    def test_4_idle_time_from_ext_idle_notify(self):
        # KWin 5.27 offers ext-idle-notify-v1; nothing sends it input here.
        wait_for(lambda: self.invoke("get_idle_time") >= 2, 10, what="two idle seconds")

    def test_9_the_script_is_unloaded_when_the_program_ends(self):
        self.program.close()  # SIGTERM, as a desktop ends its programs
        self.assertFalse(self.script_loaded())
        self.assertFalse(self.name_owned())


if __name__ == "__main__":
    unittest.main()
