"""The test build of the program (harumona-agent-test: shortened sample
interval, extra local test pages, a trace of what the window does):
the start page and its redirect, what a local page may call, the opener,
stored snapshots, and the sign-in deep-link flow through the event bus.
"""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from desktop_harness import Desktop, PageServer, Program, wait_for  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
REMOTE_ORIGIN = os.environ.get("HARUMONA_REMOTE_ORIGIN", "https://app.corvexa.jp")
LOCAL_ORIGIN = "harumona-app://localhost"
TITLE = "ハルモナAIエージェント"


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class StartPage(unittest.TestCase):
    def test_start_page_redirects_and_leaves_no_history(self):
        with Desktop() as desktop, Program(desktop, AGENT_TEST) as program:
            i, _ = program.wait_event("commit", label="main", address=f"{LOCAL_ORIGIN}/index.html", back=0)
            # Offline the remote load fails and the engine's error page is
            # committed under the remote address; online the service loads.
            # Either way the start page is not in the history.
            _, commit = program.wait_event("commit", start=i + 1, label="main",
                                           address=lambda a: a.startswith(f"{REMOTE_ORIGIN}/"))
            self.assertEqual(commit.back, 0, commit)
            self.assertEqual(program.since(0, "commit", end=i), [])


    def test_local_files_never_load(self):
        # The engine cannot tell a dropped file's load from one the program
        # asks for, so no file: address loads at all; --desktop-url= is the
        # one way to ask for one from outside the page.
        with Desktop() as desktop, \
                Program(desktop, AGENT_TEST, ["--desktop-url=file:///etc/hostname"]) as program:
            program.wait_event("commit", label="main", address=lambda a: a.startswith(f"{REMOTE_ORIGIN}/"))
            self.assertFalse([e for e in program.since(0) if "file:" in e.line and e.name != "navigate"])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class LocalPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.opened = cls.desktop.record_opened_urls()
        cls.server = cls.enterClassContext(PageServer())
        page = f"{LOCAL_ORIGIN}/e2e-local.html?agent=http://127.0.0.1:{cls.server.port}&ch=local"
        cls.program = cls.enterClassContext(Program(cls.desktop, AGENT_TEST, [f"--desktop-url={page}"]))
        cls.window = cls.program.window_id()
        cls.server.run_js("return 1", "local", timeout=30)


    def invoke(self, command, args=None):
        return self.server.invoke(command, args, channel="local")

    def opened_urls(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().splitlines()

    def test_1_local_page_may_use_the_shell_commands(self):
        self.assertEqual(self.server.run_js("return location.origin", "local")["value"], LOCAL_ORIGIN)
        self.assertEqual(self.invoke("plugin:app|version"), {"ok": True, "value": "0.1.0"})
        self.assertEqual(self.invoke("plugin:window|title"), {"ok": True, "value": TITLE})
        self.assertTrue(self.invoke("get_idle_time")["ok"])

    def test_2_opener_opens_with_the_default_handler_and_no_shell(self):
        # Shell metacharacters reach the handler as text in one argument.
        # (kept to characters the URL parser leaves as they are)
        odd = "https://example.com/a;touch$IFS'pwned'&b=$(id)"
        for url in ("mailto:someone@example.com", odd):
            with self.subTest(url=url):
                self.assertEqual(self.invoke("plugin:opener|open_url", {"url": url}), {"ok": True, "value": None})
                try:
                    wait_for(lambda: url in self.opened_urls(), 10, what=f"{url} to be opened")
                except TimeoutError:
                    self.fail(f"{url} was not opened; opened: {self.opened_urls()}")
        self.assertFalse(os.path.exists(os.path.join(self.desktop.home, "pwned")))
        refused = self.invoke("plugin:opener|open_url", {"url": "file:///etc/passwd"})
        self.assertEqual(refused, {"ok": False, "error": "Not allowed to open url file:///etc/passwd"})

    def test_3_blank_target_link_goes_to_the_default_handler(self):
        box = self.server.run_js("const r = document.getElementById('blank').getBoundingClientRect();"
                                 "return [Math.round(r.left + 5), Math.round(r.top + r.height / 2)];",
                                 "local")["value"]
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.window), str(box[0]), str(box[1]),
                          "click", "1"])
        wait_for(lambda: "https://example.com/from-local" in self.opened_urls(), 10, what="the link")

    def test_4_snapshots_have_their_json_shape(self):
        def snapshots():
            r = self.invoke("get_activity_snapshots")
            return r["value"] if r["ok"] and r["value"] else None
        history = wait_for(snapshots, 30, interval=0.5, what="a stored snapshot")
        now = time.time()
        for s in history:
            self.assertEqual(list(s), ["timestamp", "idle_seconds", "app_name"])
            self.assertIsInstance(s["timestamp"], int)
            self.assertLess(abs(s["timestamp"] - now), 120)
            self.assertIsInstance(s["idle_seconds"], int)
            self.assertTrue(s["app_name"] is None or (isinstance(s["app_name"], str) and s["app_name"]))

    def test_5_shell_events_reach_page_listeners_until_unlisten(self):
        r = self.server.run_js(r"""
            const api = window.__HARUMONA_INTERNALS__;
            const got = [];
            const handler = api.transformCallback((e) => got.push(e));
            const id = await api.invoke('plugin:event|listen',
                                        { event: 'e2e-ping', target: { kind: 'Any' }, handler });
            await api.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } });
            const until = (f) => new Promise((ok) => { const t = setInterval(() => { if (f()) { clearInterval(t); ok(); } }, 20); });
            await until(() => got.length === 1);
            await api.invoke('plugin:event|unlisten', { event: 'e2e-ping', eventId: id });
            await api.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 2 } });
            await new Promise((ok) => setTimeout(ok, 300));
            return { id, got };
        """, "local")
        self.assertTrue(r["ok"], r)
        got = r["value"]["got"]
        self.assertEqual(len(got), 1, got)
        self.assertEqual(got[0]["event"], "e2e-ping")
        self.assertEqual(got[0]["payload"], {"n": 1})
        self.assertEqual(got[0]["id"], r["value"]["id"])

    def test_6_an_event_listener_acts_without_the_users_gesture(self):
        # The user clicks where the page has nothing, then the page saves a
        # file of its own: the one download the rule allows without a click.
        # An event delivered with the user's gesture would let the listener
        # open a window and save a second file; delivered as a message it
        # does neither.
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.window), "600", "500", "click", "1"])
        mark = self.program.mark()
        r = self.server.run_js(r"""
            const save = (name) => {
              const a = document.createElement('a');
              a.href = URL.createObjectURL(new Blob([name]));
              a.download = name;
              document.body.appendChild(a); a.click(); a.remove();
            };
            save('own.bin');
            const api = window.__HARUMONA_INTERNALS__;
            let opened = 'not run';
            const handler = api.transformCallback(() => {
              opened = window.open('https://example.com/from-listener') === null;
              save('from-listener.bin');
            });
            await api.invoke('plugin:event|listen', { event: 'e2e-gesture', target: { kind: 'Any' }, handler });
            await api.invoke('plugin:event|emit', { event: 'e2e-gesture', payload: 1 });
            const until = (f) => new Promise((ok) => { const t = setInterval(() => { if (f()) { clearInterval(t); ok(); } }, 20); });
            await until(() => opened !== 'not run');
            return opened;
        """, "local")
        self.assertEqual(r, {"ok": True, "value": True})  # window.open gave the page nothing
        outcomes = ("download-saved", "download-refused", "download-failed")
        i, first = self.program.wait_event(outcomes, 20, mark)
        _, second = self.program.wait_event(outcomes, 20, i + 1)
        # The page's own comes first, whatever the rule made of it; the
        # listener's, with no gesture and not the first since the click, is
        # refused (a gesture would have let it through).
        self.assertTrue(first.path.endswith("own.bin") or first.name == "download-refused", first)
        self.assertTrue(second.matches("download-refused", label="main"), second)
        time.sleep(1)
        self.assertEqual(self.program.since(mark, "new-window"), [])
        self.assertNotIn("https://example.com/from-listener", self.opened_urls())

    def test_9_sign_in_deep_link_blanks_then_roots_then_focuses(self):
        d = self.desktop
        logo = d.spawn(["xlogo"])
        try:
            win = wait_for(lambda: d.run(["xdotool", "search", "--onlyvisible", "--class", "XLogo"],
                                         check=False).split(), 15, what="xlogo")[0]
            d.run(["xdotool", "windowactivate", "--sync", win])
            self.assertNotEqual(d.active_window(), self.window)
            mark = self.program.mark()
            payload = ["harumona://sign-in/auth/callback?code=secret#frag"]
            # Not awaited: the page is replaced while the call is answered.
            self.server.run_js(
                "window.__HARUMONA_INTERNALS__.invoke('plugin:event|emit', "
                f"{{event: 'deep-link://new-url', payload: {json.dumps(payload)}}}); return 1", "local")
            # The requests, in the order the backend carried them out...
            p = self.program
            i, blank = p.wait_event("navigate", start=mark, label="main", address="about:blank")
            j, root = p.wait_event("navigate", start=i + 1, label="main")
            k, _ = p.wait_event("focus", start=j + 1, label="main")
            root_url = root.address
            self.assertRegex(root_url, r"^[a-z-]+://[^/]+/$")  # the root path of an origin
            self.assertGreaterEqual(root.stamp - blank.stamp, 0.099)  # 100 ms apart, on the program's clock
            # ...and what the window did: blank, then the root.
            p.wait_event("commit", start=mark, label="main", address="about:blank")
            p.wait_event("commit", start=mark, label="main", address=root_url)
            self.assertFalse(any("secret" in e.line or "frag" in e.line for e in p.since(mark)))
            wait_for(lambda: d.active_window() == self.window, 10, what="the window to be in front")
        finally:
            logo.terminate()
            logo.wait()



@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class MinimisedWindow(unittest.TestCase):
    def test_sign_in_navigates_but_does_not_restore_a_minimised_window(self):
        with Desktop() as desktop, PageServer() as server:
            page = f"{LOCAL_ORIGIN}/e2e-local.html?agent=http://127.0.0.1:{server.port}&ch=min"
            with Program(desktop, AGENT_TEST, [f"--desktop-url={page}"]) as program:
                window = program.window_id()
                server.run_js("return 1", "min", timeout=30)
                desktop.run(["xdotool", "windowminimize", "--sync", str(window)])
                mark = program.mark()
                server.run_js(
                    "window.__HARUMONA_INTERNALS__.invoke('plugin:event|emit', {event: 'deep-link://new-url', "
                    "payload: ['harumona:/auth/callback']}); return 1", "min")
                i, _ = program.wait_event("navigate", start=mark, label="main", address="about:blank")
                program.wait_event("navigate", start=i + 1, label="main")
                time.sleep(0.5)
                self.assertEqual(program.since(mark, "focus", label="main"), [])
                state = desktop.run(["xprop", "-id", str(window), "_NET_WM_STATE"])
                self.assertIn("_NET_WM_STATE_HIDDEN", state)


if __name__ == "__main__":
    unittest.main()
