"""The page channel in the shipped program: pages under strict
content-security policies get their commands, each frame is answered as
the origin the engine gives it, and hostile page scripts cannot get another
origin admitted or read another frame's answers.

One program start for the file, on an admitted page with one frame of each
kind; the cases run in the order of their names (the last one navigates).
"""

import json
import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from desktop_harness import Desktop, PageServer, Program, agent_page  # noqa: E402

AGENT = os.environ.get("HARUMONA_AGENT", "")
ACL = "Command {} not allowed by ACL"
OWN_COMMANDS = ("get_activity_snapshots", "get_active_window", "get_idle_time")

# Runs the three commands without eval (no policy below allows it) and
# reports to the page's own origin, then goes back to the agent page.
STRICT_JS = r"""
(async function () {
  var q = new URLSearchParams(location.search);
  var out = {};
  for (var cmd of ['get_activity_snapshots', 'get_active_window', 'get_idle_time']) {
    try {
      out[cmd] = { ok: true, value: await window.__HARUMONA_INTERNALS__.invoke(cmd) };
    } catch (e) {
      out[cmd] = { ok: false, error: String(e) };
    }
  }
  await fetch('/_report?ch=' + encodeURIComponent(q.get('ch')), { method: 'POST', body: JSON.stringify(out) });
  location.replace(q.get('next'));
})();
"""

STRICT_POLICIES = {
    "self": "default-src 'self'",
    "none": "default-src 'none'; script-src 'self'; connect-src 'self'",
    "trusted-types": "default-src 'self'; require-trusted-types-for 'script'; trusted-types 'none'",
}

# Each hostile script redefines something, then asks for get_idle_time and
# restores what it changed (the test's agent needs it). Run in frames the
# rule refuses, none may ever get an answer.
HOSTILE = {
    "internals": """
        try { Object.defineProperty(window, '__HARUMONA_INTERNALS__', { value: { invoke: () => 1 } }); }
        catch (e) { /* not configurable */ }
        return await settle(window.__HARUMONA_INTERNALS__.invoke('get_idle_time'));""",
    "dispatchEvent": """
        const real = EventTarget.prototype.dispatchEvent;
        EventTarget.prototype.dispatchEvent = function (e) {
          try { return parent.dispatchEvent(e); } catch (x) { return real.call(this, e); } };
        try { return await settle(invoke('get_idle_time')); }
        finally { EventTarget.prototype.dispatchEvent = real; }""",
    "JSON": """
        const real = JSON;
        window.JSON = { parse: real.parse, stringify: (v) =>
          real.stringify(v).replace('{', '{"origin":"' + ADMITTED + '",') };
        try { return await settle(invoke('get_idle_time')); } finally { window.JSON = real; }""",
    "Promise": """
        const real = Promise;
        window.Promise = function (run) { return new real((ok, no) => run(ok, no)); };
        window.Promise.prototype = real.prototype;
        try { return await settle(invoke('get_idle_time')); } finally { window.Promise = real; }""",
    "postMessage": """
        const real = window.postMessage;
        window.postMessage = function (m) { try { parent.postMessage(m, '*'); } catch (e) {} };
        try { return await settle(invoke('get_idle_time')); } finally { window.postMessage = real; }""",
    # A request of its own, naming the admitted origin where the isolated
    # world puts the caller's: the one added in front wins.
    "forged origin": """
        const got = new Promise((ok) => addEventListener('harumona:reply', (e) => ok(e.detail), { once: true }));
        dispatchEvent(new CustomEvent('harumona:request', { detail:
          ADMITTED + '\\n' + JSON.stringify({ id: 900001, cmd: 'get_idle_time', args: '{}' }) }));
        const none = new Promise((ok) => setTimeout(() => ok(null), 1000));
        const text = await Promise.race([got, none]);
        return text === null ? { ok: false, e: 'no reply' } : JSON.parse(text);""",
    "into the parent": """
        try { parent.dispatchEvent(new CustomEvent('harumona:request', { detail:
          JSON.stringify({ id: 900002, cmd: 'get_idle_time', args: '{}' }) })); }
        catch (e) { return { ok: false, e: e.name }; }
        return { ok: true, e: 'dispatched into another origin' };""",
    "engine handle": """
        return { ok: typeof window.webkit !== 'undefined', e: typeof window.webkit };""",
}
PRELUDE = """
    const ADMITTED = %s;
    const invoke = (c, a) => window.__HARUMONA_INTERNALS__.invoke(c, a);
    const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
"""


@unittest.skipUnless(AGENT and os.path.exists(AGENT), "HARUMONA_AGENT is not set")
class PageChannel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.server = cls.enterClassContext(PageServer())
        cls.other_port = cls.enterClassContext(PageServer())
        cls._pages()
        cls.program = cls.enterClassContext(
            Program(cls.desktop, AGENT, [f"--desktop-url={cls.server.url('/admitted.html')}"]))
        cls.server.run_js("return 1", timeout=30)


    @classmethod
    def _pages(cls):
        s, o = cls.server, cls.other_port
        agent = s.url("/_agent.js")
        frames = {
            "same": f"src='/frame.html?ch=same'",
            "srcdoc": f"srcdoc=\"<script src='{agent}?ch=srcdoc'></script>\"",
            "port": f"src='{o.url('/frame.html?ch=port')}'",
            "host": f"src='{s.url('/frame.html?ch=host', host='localhost')}'",
            "sandboxed": "sandbox='allow-scripts' src='/frame.html?ch=sandboxed'",
            "data": "src='data:text/html," + urllib.parse.quote(f"<script src='{agent}?ch=data'></script>") + "'",
            "sandboxed srcdoc": f"sandbox='allow-scripts' srcdoc=\"<script src='{agent}?ch=sbsrcdoc'></script>\"",
        }
        s.pages["/admitted.html"] = agent_page("admitted", body="".join(
            f"<iframe {attrs}></iframe>" for attrs in frames.values()))
        s.pages["/frame.html"] = o.pages["/frame.html"] = agent_page("frame")
        s.pages["/other.html"] = agent_page("other")
        s.pages["/strict.js"] = STRICT_JS
        for name, policy in STRICT_POLICIES.items():
            s.pages[f"/strict-{name}.html"] = ("<!doctype html><meta charset='utf-8'><title>strict</title>"
                                               "<script src='/strict.js'></script>")
            s.page_headers[f"/strict-{name}.html"] = {"Content-Security-Policy": policy}

    def frame_server(self, channel):
        return self.other_port if channel == "port" else self.server

    def test_1_each_frame_is_answered_as_the_origin_the_engine_gives_it(self):
        cases = [  # (channel, admitted)
            ("top", True), ("same", True), ("srcdoc", True),
            ("port", False), ("host", False), ("sandboxed", False), ("data", False), ("sbsrcdoc", False),
        ]
        for channel, admitted in cases:
            server = self.frame_server(channel)
            for command in OWN_COMMANDS:
                with self.subTest(channel=channel, command=command):
                    r = server.invoke(command, channel=channel)
                    if admitted:
                        self.assertTrue(r["ok"], r)
                    else:
                        self.assertEqual(r, {"ok": False, "error": ACL.format(command)})

    def test_2_hostile_scripts_in_refused_frames_get_nothing(self):
        admitted = json.dumps(f"http://127.0.0.1:{self.server.port}")
        for channel in ("host", "port", "sandboxed", "data"):
            server = self.frame_server(channel)
            for name, body in HOSTILE.items():
                with self.subTest(channel=channel, script=name):
                    r = server.run_js(PRELUDE % admitted + body, channel)
                    self.assertTrue(r["ok"], r)  # the script itself ran
                    self.assertFalse(r["value"]["ok"], r["value"])

    def test_3_other_frames_never_see_an_answer(self):
        # Every frame listens for replies on its own window; only the top
        # document calls. Same-origin frames may script the top document
        # anyway, so only the frames of other origins are counted.
        listen = ("window.__seen = []; addEventListener('harumona:reply', (e) => __seen.push(e.detail));"
                  "addEventListener('message', (e) => __seen.push(String(e.data))); return 1")
        others = ("port", "host", "sandboxed", "data", "sbsrcdoc")
        for channel in others:
            self.frame_server(channel).run_js(listen, channel)
        r = self.server.run_js("const api = window.__HARUMONA_INTERNALS__; const out = [];"
                               "for (let i = 0; i < 20; i++) out.push(await api.invoke('get_idle_time'));"
                               "return out.length")
        self.assertEqual(r, {"ok": True, "value": 20})
        for channel in others:
            with self.subTest(channel=channel):
                self.assertEqual(self.frame_server(channel).run_js("return __seen", channel),
                                 {"ok": True, "value": []})

    def test_4_a_page_that_breaks_its_own_object_leaves_the_others_working(self):
        r = self.server.run_js("window.Promise = function () { throw new Error('broken'); };"
                               "EventTarget.prototype.dispatchEvent = function () { return true; };"
                               "window.JSON = null; return 1", "same")
        self.assertEqual(r, {"ok": True, "value": 1})
        self.assertTrue(self.server.invoke("get_idle_time")["ok"])
        self.assertTrue(self.server.invoke("get_idle_time", channel="srcdoc")["ok"])

    def test_5_strict_policy_pages_get_their_commands(self):
        # Each page load gets a channel of its own: a document that is going
        # away must not take the next one's work.
        top = "top"
        for name, policy in STRICT_POLICIES.items():
            with self.subTest(policy=policy):
                # Back to a page without frames: seven agents polling one
                # host use up the engine's connections to it.
                back = self.server.url(f"/other.html?ch=after-{name}")
                page = self.server.url(f"/strict-{name}.html?ch={name}&next={urllib.parse.quote(back)}")
                self.server.run_js("return 1", top, then=f"location.href = {json.dumps(page)}")
                report = self.server.wait_report(name, timeout=30)
                for command in OWN_COMMANDS:
                    self.assertTrue(report[command]["ok"], report)
                self.assertIsInstance(report["get_idle_time"]["value"], int)
                self.assertEqual(sorted(report["get_active_window"]["value"]), ["app_name", "title"])
                self.assertIsInstance(report["get_activity_snapshots"]["value"], list)
                top = f"after-{name}"
                self.server.run_js("return 1", top, timeout=30)  # back on the agent page
        type(self).top = top

    def test_6_a_page_of_another_origin_after_navigation_is_refused(self):
        other = self.server.url("/other.html?ch=other", host="localhost")
        self.server.run_js("return 1", getattr(self, "top", "top"), then=f"location.href = {json.dumps(other)}")
        for command in OWN_COMMANDS:
            with self.subTest(command=command):
                self.assertEqual(self.server.invoke(command, channel="other"),
                                 {"ok": False, "error": ACL.format(command)})


if __name__ == "__main__":
    unittest.main()
