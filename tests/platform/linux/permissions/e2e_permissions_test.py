"""What a page may ask the user for: a bar in the window names the origin
and the kind, the user's click answers, the answer comes back at the next
start without a prompt, and removing the profile folder forgets it. Frames
of other origins get nothing and no prompt.

Voice input runs against a real audio source: a PulseAudio server of the
test's own (a sine source, in the test desktop's private runtime folder).
The cases run in the order of their names, on one desktop and profile.
"""

import json
import os
import select
import shutil
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from desktop_harness import Desktop, PageServer, Program, agent_page, wait_for  # noqa: E402
from trace_vocabulary import event  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
# The notification server needs the D-Bus and GLib bindings of the
# system's Python (python3-dbus, python3-gi).
SYSTEM_PYTHON = "/usr/bin/python3"

# One button over the whole page: a click anywhere in the view is the
# user's gesture some requests need (notifications, reading the clipboard).
BUTTON = ("<button id='use' style='position:fixed;inset:0;width:100%;height:100%'"
          " onclick='window.onuse && window.onuse()'>use</button>")

# kind -> (the request, what the page sees after Allow, after Block)
REQUESTS = {
    "microphone": ("navigator.mediaDevices.getUserMedia({audio: true})"
                   ".then(s => s.getAudioTracks()[0].readyState, e => e.name)", "live", "NotAllowedError"),
    "clipboard-read": ("navigator.clipboard.readText().then(t => 'read', e => e.name)", "read", "NotAllowedError"),
    # No location service runs here: after Allow the engine has no position
    # (2), after Block the page is refused (1).
    "geolocation": ("new Promise(ok => navigator.geolocation.getCurrentPosition(p => ok('position'),"
                    " e => ok('error ' + e.code), {timeout: 5000}))", "error 2", "error 1"),
    "notifications": ("Notification.requestPermission()", "granted", "denied"),
}
# What navigator.permissions.query says afterwards (the engine has no query
# for reading the clipboard).
QUERIED = ("microphone", "geolocation", "notifications")


def start_pulseaudio(env):
    proc = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                             "-L", "module-native-protocol-unix", "-L", "module-sine-source source_name=test_tone"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: "test_tone" in subprocess.run(["pactl", "list", "short", "sources"], env=env,
                                                   capture_output=True, text=True).stdout,
             20, what="the test's PulseAudio source")
    return proc


def read_line(proc, timeout=20):
    """The next JSON line `proc` prints."""
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    if not ready:
        raise TimeoutError("the notification server printed nothing")
    return json.loads(proc.stdout.readline())


class Permissions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not AGENT_TEST:
            raise RuntimeError("HARUMONA_AGENT_TEST is not set")
        for tool in ("pulseaudio", "pactl", "xdotool", "xlogo", "dbus-daemon", SYSTEM_PYTHON):
            if shutil.which(tool) is None:
                raise RuntimeError(f"{tool} is missing (tools/install-deps.sh installs it)")
        cls.desktop = cls.enterClassContext(Desktop())
        cls.pulse = start_pulseaudio(cls.desktop.env)
        cls.addClassCleanup(lambda: (cls.pulse.terminate(), cls.pulse.wait(10)))
        cls.server = cls.enterClassContext(PageServer())
        cls.server.pages["/app.html"] = agent_page("app", BUTTON)
        other = cls.server.url("/inner.html?ch=frame", host="localhost")
        # The frame fills the window, so the test's click lands in it.
        cls.server.pages["/framed.html"] = agent_page(
            "framed", f"<iframe src='{other}' style='position:fixed;inset:0;width:100%;height:100%;border:0'></iframe>")
        cls.server.pages["/inner.html"] = agent_page("inner", BUTTON)
        # A small frame of another origin in the corner; the click lands on
        # the top document's button, which forwards it to the frame.
        forwarded = cls.server.url("/reader.html?ch=reader", host="localhost")
        cls.server.pages["/forward.html"] = agent_page(
            "forward", BUTTON + f"<iframe src='{forwarded}' style='position:fixed;left:0;top:0;width:200px;"
            "height:100px;border:0;z-index:2'></iframe>"
            "<script>window.onuse = () => frames[0].postMessage('go', '*');</script>")
        cls.server.pages["/reader.html"] = agent_page(
            "reader", "", head="<script>addEventListener('message', () => { window.answer ="
                               f" {REQUESTS['clipboard-read'][0]}; }});</script>")
        # The same forwarding, and a frame that saves a file of its own
        # when it hears the message, or when the user clicks in it.
        saver = cls.server.url("/saver.html?ch=saver", host="localhost")
        cls.server.pages["/forward-save.html"] = agent_page(
            "forward-save", BUTTON + f"<iframe src='{saver}' style='position:fixed;left:0;top:0;width:200px;"
            "height:100px;border:0;z-index:2'></iframe>"
            "<script>window.onuse = () => frames[0].postMessage('go', '*');</script>")
        cls.server.pages["/saver.html"] = agent_page("saver", BUTTON, head=(
            "<script>function save(name) { const a = document.createElement('a');"
            " a.href = URL.createObjectURL(new Blob([name])); a.download = name;"
            " document.body.appendChild(a); a.click(); a.remove(); }"
            " addEventListener('message', () => save('forwarded.bin'));"
            " window.onuse = () => save('own-click.bin');</script>"))
        cls.server.pages["/framed-save.html"] = agent_page(
            "framed-save", f"<iframe src='{saver}' style='position:fixed;inset:0;width:100%;height:100%;border:0'>"
            "</iframe>")
        cls.profile = os.path.join(cls.desktop.home, ".local", "share", "jp.corvexa.desktop")
        cls.program = None

    def start(self, page="/app.html", extra_env=None):
        self.program = Program(self.desktop, AGENT_TEST, [f"--desktop-url={self.server.url(page)}"], extra_env)
        self.addCleanup(self.program.close)
        self.window = self.program.window_id()
        wait_for(lambda: self.server.run_js("return location.pathname")["value"] == page, 30,
                 what="the test page")

    def restart(self):
        self.program.close()
        self.start()

    def click_page(self):
        out = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", str(self.window)])
        geometry = dict(line.split("=", 1) for line in out.split())
        x, y = int(geometry["X"]) + 640, int(geometry["Y"]) + 500
        self.desktop.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])

    def ask(self, kind, channel="top"):
        """Starts the kind's request from a click in the page on `channel`;
        the trace index before it."""
        start = self.program.mark()
        self.server.run_js(f"window.onuse = () => {{ window.onuse = null; window.answer = {REQUESTS[kind][0]}; }};"
                           " return true;", channel)
        # A window that has just appeared may miss the first click; the
        # page cannot be asked whether it got it (reading the clipboard
        # holds the page until the answer), the trace tells.
        def clicked():
            self.click_page()
            try:
                self.program.wait_event("permission-request", timeout=2, start=start, label="main", kinds=kind)
                return True
            except TimeoutError:
                return False
        wait_for(clicked, 30, interval=0, what="the click to reach the page")
        return start

    def seen(self, channel="top"):
        return self.server.run_js("return await window.answer", channel, timeout=30)["value"]

    def answer_prompt(self, kind, start, button):
        _, prompt = self.program.wait_event("permission-prompt", start=start, label="main",
                                            what=lambda w: w.startswith(f"{kind} "))
        origin = self.server.url("")
        self.assertEqual(prompt.what, f"{kind} {origin}")
        _, placed = self.program.wait_event("permission-buttons", start=start, label="main")
        x, y = placed[button].split(",")
        self.desktop.run(["xdotool", "mousemove", x, y, "click", "1"])
        self.program.wait_event("permission-answer", start=start, label="main", kinds=kind, origin=origin,
                                answer=button)

    def prompts_since(self, start):
        return self.program.since(start, "permission-prompt")

    def queried(self):
        code = ("const o = {}; for (const n of %r) o[n] = (await navigator.permissions.query({name: n})).state;"
                " return o;" % (list(QUERIED),))
        return self.server.run_js(code)["value"]

    def answers_file(self):
        return os.path.join(self.profile, "permissions")

    def test_1_each_kind_prompts_and_allow_is_kept_across_a_restart(self):
        self.start()
        for kind, (_, allowed, _) in REQUESTS.items():
            with self.subTest(kind=kind):
                start = self.ask(kind)
                self.answer_prompt(kind, start, "allow")
                self.assertEqual(self.seen(), allowed)
        self.assertEqual(self.queried(), {k: "granted" for k in QUERIED})
        mode = os.stat(self.answers_file(), follow_symlinks=False).st_mode
        self.assertTrue(stat.S_ISREG(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)

        self.restart()
        for kind, (_, allowed, _) in REQUESTS.items():
            with self.subTest(kind=kind, run="after restart"):
                start = self.ask(kind)
                self.assertEqual(self.seen(), allowed)
                self.assertEqual(self.prompts_since(start), [])
        self.assertEqual(self.queried(), {k: "granted" for k in QUERIED})

    def test_1b_a_gesture_forwarded_to_a_frame_of_another_origin_reads_nothing(self):
        # The top origin's "allow" for reading the clipboard is kept (above);
        # the frame that asks with the gesture the top passed it is refused
        # unasked, not granted under the top's name.
        self.start("/forward.html")
        self.server.run_js("return 1", channel="reader", timeout=30)
        start = self.program.mark()
        frame_origin = self.server.url("", host="localhost")
        expected = dict(label="main", kinds="clipboard-read", origin=self.server.url(""), requester=frame_origin,
                        verdict="refuse")

        def clicked():
            self.click_page()
            try:
                self.program.wait_event("permission-request", timeout=2, start=start, label="main",
                                        kinds="clipboard-read")
                return True
            except TimeoutError:
                return False
        wait_for(clicked, 30, interval=0, what="the click to reach the page")
        self.program.wait_event("permission-request", start=start, timeout=5, **expected)
        self.assertEqual(self.seen("reader"), "NotAllowedError")
        self.assertEqual(self.prompts_since(start), [])

    def test_1c_a_click_forwarded_to_a_frame_of_another_origin_saves_nothing(self):
        # As an attacker would: the top page's button passes the user's
        # click to a frame of another origin, which starts a download with
        # the gesture the message carried. Then the same frame, clicked by
        # the user itself, saves its file.
        outcomes = ("download-saved", "download-refused", "download-failed")
        for page, name, verdict in (("/forward-save.html", "forwarded", "download-refused"),
                                    ("/framed-save.html", "own-click.bin", "download-saved")):
            with self.subTest(page=page):
                self.start(page)
                self.server.run_js("return 1", channel="saver", timeout=30)
                start = self.program.mark()

                def clicked():
                    self.click_page()
                    try:
                        self.program.wait_event("download-start", timeout=2, start=start)
                        return True
                    except TimeoutError:
                        return False
                wait_for(clicked, 30, interval=0, what="the click to reach the page")
                _, outcome = self.program.wait_event(outcomes, start=start)
                self.assertEqual(outcome.name, verdict, outcome)
                if verdict == "download-saved":
                    self.assertTrue(outcome.path.endswith(name), outcome)
                self.program.close()

    def test_2_other_origins_are_refused_without_a_prompt(self):
        self.start("/framed.html")
        start = self.program.mark()
        # Microphone and location were allowed for the top's origin above.
        got = self.server.run_js(f"return await {REQUESTS['microphone'][0]}", channel="frame")
        self.assertEqual(got["value"], "NotAllowedError")
        got = self.server.run_js(f"return await {REQUESTS['geolocation'][0]}", channel="frame")
        self.assertEqual(got["value"], "error 1")
        # The engine holds these back itself; reading the clipboard after a
        # click in the frame it leaves to the program.
        for kind in ("clipboard-read", "notifications"):
            with self.subTest(kind=kind):
                if kind == "clipboard-read":
                    self.ask(kind, "frame")
                else:  # refused by the engine before it reaches the program
                    self.server.run_js(f"window.onuse = () => {{ window.onuse = null;"
                                       f" window.answer = {REQUESTS[kind][0]}; }}; return true;", "frame")
                    self.click_page()
                    wait_for(lambda: self.server.run_js("return window.onuse === null", "frame")["value"], 20,
                             what="the click in the frame")
                self.assertEqual(self.seen("frame"), REQUESTS[kind][2])
        frame_origin = self.server.url("", host="localhost")
        self.program.wait_event("permission-request", start=start, label="main", kinds="clipboard-read",
                                origin=self.server.url(""), requester=frame_origin, verdict="refuse")
        self.assertEqual(self.prompts_since(start), [])

        # The window sent to an origin that is not admitted: its own request.
        other = self.server.url("/inner.html?ch=other", host="localhost")
        self.server.run_js("return true", then=f"location.href = {json.dumps(other)}")
        got = self.server.run_js(f"return await {REQUESTS['microphone'][0]}", channel="other")
        self.assertEqual(got["value"], "NotAllowedError")
        other_origin = other.split('/inner')[0]
        self.program.wait_event("permission-request", start=start, label="main", kinds="microphone",
                                origin=other_origin, requester=other_origin, verdict="refuse")
        self.assertEqual(self.prompts_since(start), [])

    def session_bus(self):
        """A session bus of the test's own with the notification server on
        it; the bus address and the server."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=self.desktop.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (bus.terminate(), bus.wait(10), bus.stdout.close()))
        address = bus.stdout.readline().strip()
        env = dict(self.desktop.env, DBUS_SESSION_BUS_ADDRESS=address)
        server = subprocess.Popen([SYSTEM_PYTHON, os.path.join(SUPPORT, "notification_daemon.py")], env=env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (server.stdin.close(), server.wait(10), server.stdout.close()))
        self.assertEqual(read_line(server), {"ready": True})
        return address, server

    def test_3_a_granted_notification_is_shown_and_its_click_raises_the_window(self):
        address, server = self.session_bus()
        self.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": address})
        # Notifications were allowed for this origin above: no prompt.
        self.server.run_js("window.clicked = new Promise(ok => {"
                           " const n = new Notification('From the agent', {body: 'done'}); n.onclick = () => ok('clicked'); });"
                           " return true;")
        shown = read_line(server)
        self.assertEqual((shown["summary"], shown["body"]), ("From the agent", "done"))
        self.assertIn("default", shown["actions"])

        # xlogo takes focus, so the window is behind another when the user
        # clicks the notification.
        other = self.desktop.spawn(["xlogo"])
        self.addCleanup(lambda: (other.terminate(), other.wait(10)))
        logo = wait_for(lambda: self.desktop.run(["xdotool", "search", "--onlyvisible", "--class", "XLogo"],
                                                 check=False).split(), 15, what="xlogo")[0]
        self.desktop.run(["xdotool", "windowactivate", "--sync", logo])
        self.assertNotEqual(self.desktop.active_window(), self.window)
        server.stdin.write(f"click {shown['id']}\n")
        server.stdin.flush()
        self.assertEqual(self.server.run_js("return await window.clicked")["value"], "clicked")
        wait_for(lambda: self.desktop.active_window() == self.window, 20, what="the window in front")

    def test_4_removing_the_profile_forgets_then_block_is_kept(self):
        shutil.rmtree(self.profile)
        self.start()
        self.assertEqual(self.queried(), {k: "prompt" for k in QUERIED})
        # A prompt ends with the document that asked: unanswered, nothing kept.
        start = self.ask("microphone")
        self.program.wait_event("permission-prompt", start=start, label="main",
                                what=lambda w: w.startswith("microphone "))
        self.server.run_js("return true", then="location.reload()")
        self.program.wait_event("permission-answer", start=start, label="main", kinds="microphone", answer="none")
        wait_for(lambda: self.server.run_js("return document.readyState")["value"] == "complete", 30,
                 what="the page again")
        for kind, (_, _, blocked) in REQUESTS.items():
            with self.subTest(kind=kind):
                start = self.ask(kind)
                self.answer_prompt(kind, start, "block")
                self.assertEqual(self.seen(), blocked)
        self.assertEqual(self.queried(), {k: "denied" for k in QUERIED})

        self.restart()
        for kind, (_, _, blocked) in REQUESTS.items():
            with self.subTest(kind=kind, run="after restart"):
                start = self.ask(kind)
                self.assertEqual(self.seen(), blocked)
                self.assertEqual(self.prompts_since(start), [])
        self.assertEqual(self.queried(), {k: "denied" for k in QUERIED})

    def test_5_a_request_made_while_a_prompt_is_up_is_asked_after_it(self):
        shutil.rmtree(self.profile, ignore_errors=True)
        self.start()
        start = self.ask("microphone")
        self.program.wait_event("permission-prompt", start=start, label="main",
                                what=lambda w: w.startswith("microphone "))
        waiting = self.ask("geolocation")
        self.assertEqual(self.prompts_since(waiting), [])
        self.answer_prompt("microphone", start, "block")
        answered, _ = self.program.wait_event("permission-answer", start=start, label="main", kinds="microphone")
        self.answer_prompt("geolocation", answered, "block")
        self.assertEqual(self.seen(), REQUESTS["geolocation"][2])

    def test_6_an_allow_kept_for_an_origin_not_admitted_now_shows_no_notification(self):
        # The engine is told every kept Allow at start; whether a
        # notification shows is the program's decision when it comes.
        kept = self.server.url("", host="localhost")
        os.makedirs(self.profile, exist_ok=True)
        with open(self.answers_file(), "w") as f:
            f.write(f"harumona-permissions 1\n{kept} notifications allow\n")
        os.chmod(self.answers_file(), 0o600)
        self.start()
        start = self.program.mark()
        other = self.server.url("/inner.html?ch=other", host="localhost")
        self.server.run_js("return true", then=f"location.href = {json.dumps(other)}")
        self.assertEqual(self.server.run_js("return Notification.permission", "other")["value"], "granted")
        self.server.run_js("new Notification('not admitted'); return true", "other")
        _, told = self.program.wait_event(("notification-refused", "notification-shown"), start=start)
        self.assertEqual(told, event("notification-refused", title="not admitted"))


if __name__ == "__main__":
    unittest.main()
