"""The real program under faults: no usable X display, thread creation
failing at its spawn points, X11 probes that cannot answer (an X server
without the screen-saver extension and without a window manager), and a
page that floods the channel.

Every process started here is stopped again, also when a test fails.
"""

import json
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support", "linux"))
from desktop_harness import Desktop, PageServer, Program, agent_page, wait_for  # noqa: E402

AGENT = os.environ.get("HARUMONA_AGENT", "")
SOAK_AGENT = os.environ.get("HARUMONA_AGENT_SOAK", "")
SHIM = os.environ.get("HARUMONA_FAIL_PTHREAD_SHIM", "")


@unittest.skipUnless(AGENT and os.path.exists(AGENT), "HARUMONA_AGENT is not set")
class NoUsableDisplay(unittest.TestCase):
    def test_each_kind_of_missing_display_ends_with_one_line_and_status_101(self):
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for display in (None, "", ":4093", "no-such-host.invalid:0", "/tmp/no-such-socket:0"):
            with self.subTest(display=display):
                env = dict(base)
                if display is not None:
                    env["DISPLAY"] = display
                done = subprocess.run([AGENT], env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 101, done.stderr)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith("running the application failed: "), lines[0])


@unittest.skipUnless(AGENT and os.path.exists(AGENT) and SHIM and os.path.exists(SHIM),
                     "HARUMONA_AGENT or HARUMONA_FAIL_PTHREAD_SHIM is not set")
class ThreadCreationFails(unittest.TestCase):
    """fail_pthread_create preloaded into the shipped program. The engine
    starts threads of its own, so the failing call is picked by kind: the
    only 8 MiB request before the toolkit starts is the context thread, and
    the program's first std::thread is the sampling thread."""

    def run_failing(self, env, kind):
        env = dict(env, LD_PRELOAD=SHIM, HM_FAIL_PTHREAD_CREATE_KIND=kind, HM_FAIL_PTHREAD_CREATE_AT="1",
                   HM_FAIL_PTHREAD_CREATE_EXE=os.path.basename(AGENT))
        return subprocess.run([AGENT], env=env, capture_output=True, text=True, timeout=60)

    def assert_fatal(self, done, prefix):
        self.assertEqual(done.returncode, 101, done.stderr)
        # The engine's sandboxed content processes inherit LD_PRELOAD but
        # cannot see the test's shim inside their sandbox; the dynamic
        # loader's note about that is the test's, not the program's.
        lines = [l for l in done.stderr.splitlines() if not (l.startswith("ERROR: ld.so:") and SHIM in l)]
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith(prefix), lines[0])
        self.assertIn("Resource temporarily unavailable", lines[0])

    def test_the_context_thread(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.assert_fatal(self.run_failing(env, "8mib"), "unable to create thread with 8MiB stack: ")

    def test_the_sampling_thread(self):
        with Desktop() as desktop:
            self.assert_fatal(self.run_failing(desktop.env, "std"), "failed to spawn thread: ")


@unittest.skipUnless(SOAK_AGENT and os.path.exists(SOAK_AGENT), "HARUMONA_AGENT_SOAK is not set")
class ProbesThatCannotAnswer(unittest.TestCase):
    def test_the_page_gets_zero_and_nulls_and_the_sampler_stores_them(self):
        # No screen-saver extension and no window manager: neither probe can answer.
        with Desktop(window_manager=False, server_options=("-extension", "MIT-SCREEN-SAVER")) as display, \
                PageServer() as server:
            server.pages["/probe.html"] = agent_page("probes")
            with Program(display, SOAK_AGENT, [f"--desktop-url={server.url('/probe.html')}"]):
                server.run_js("return 1", timeout=60)
                self.assertEqual(server.invoke("get_idle_time"), {"ok": True, "value": 0})
                self.assertEqual(server.invoke("get_active_window"),
                                 {"ok": True, "value": {"app_name": None, "title": None}})
                # The sampler (20 ms in this build) stores records all the same.
                snapshots = wait_for(lambda: (lambda r: r["ok"] and len(r["value"]) >= 5 and r["value"])(
                    server.invoke("get_activity_snapshots")), 30, what="five snapshots")
                for s in snapshots:
                    self.assertEqual(list(s), ["timestamp", "idle_seconds", "app_name"])
                    self.assertEqual((s["idle_seconds"], s["app_name"]), (0, None))
                    self.assertGreater(s["timestamp"], 1_600_000_000)


FLOOD_JS = r"""
const invoke = window.__HARUMONA_INTERNALS__.invoke;
// The steady caller: get_idle_time in a loop, one call in flight, counted
// per phase (0 quiet, 1 unknown names, 2 huge payloads).
const idle = { phase: 0, calls: [0, 0, 0], failed: 0, stop: false };
(async () => {
  while (!idle.stop) {
    try { const v = await invoke('get_idle_time'); if (!Number.isInteger(v)) idle.failed++; }
    catch (e) { idle.failed++; }
    idle.calls[idle.phase]++;
  }
})();
const settle = p => p.then(v => ({ ok: true, v }), e => ({ ok: false, e: String(e) }));
const ms = [3000, 0, 0];
await new Promise(r => setTimeout(r, ms[0]));

// Unknown names, 300 calls in flight at a time.
idle.phase = 1;
let t0 = performance.now();
const names = [];
for (let i = 0; i < 3000; i++) names.push('no_such_command_' + i + (i % 7 === 0 ? '_\u30a2\u30d7\u30ea' : ''));
let unknown = 0, unknownWrong = [];
for (let i = 0; i < names.length; i += 300) {
  const batch = names.slice(i, i + 300);
  const results = await Promise.all(batch.map(n => settle(invoke(n, { junk: 'x'.repeat(100) }))));
  results.forEach((r, k) => {
    unknown++;
    if (r.ok || r.e !== 'Command ' + batch[k] + ' not found') unknownWrong.push([batch[k], r]);
  });
}
ms[1] = performance.now() - t0;

// Huge payloads, one at a time.
idle.phase = 2;
t0 = performance.now();
const MiB = 1 << 20;
const heavy = [];
for (const [name, size] of [['get_idle_time', 1 * MiB], ['get_idle_time', 8 * MiB], ['get_idle_time', 15 * MiB],
                            ['get_active_window', 15 * MiB], ['no_such_command', 8 * MiB],
                            ['get_idle_time', 17 * MiB], ['plugin:app|version', 8 * MiB]]) {
  const r = await settle(invoke(name, { blob: 'y'.repeat(size) }));
  heavy.push({ name, mib: size / MiB, ok: r.ok, answer: r.ok ? r.v : r.e.slice(0, 120) });
}
ms[2] = performance.now() - t0;
idle.stop = true;
return { ms, idleCalls: idle.calls, idleFailed: idle.failed, unknown, unknownWrong: unknownWrong.slice(0, 5), heavy };
"""


@unittest.skipUnless(AGENT and os.path.exists(AGENT), "HARUMONA_AGENT is not set")
class FloodedChannel(unittest.TestCase):
    def test_every_call_is_answered_and_the_idle_loop_goes_on(self):
        with Desktop() as desktop, PageServer() as server:
            server.pages["/flood.html"] = agent_page("flood")
            with Program(desktop, AGENT, [f"--desktop-url={server.url('/flood.html')}"]) as program:
                server.run_js("return 1", timeout=60)
                result = server.run_js(FLOOD_JS, timeout=150)
                self.assertTrue(result["ok"], result)
                r = result["value"]
                self.assertIsNone(program.proc.poll(), "the program died under the flood")

        self.assertEqual(r["unknown"], 3000)
        self.assertEqual(r["unknownWrong"], [])
        by = {(h["name"], h["mib"]): h for h in r["heavy"]}
        for size in (1, 8, 15):
            self.assertTrue(by[("get_idle_time", size)]["ok"], by[("get_idle_time", size)])
            self.assertIsInstance(by[("get_idle_time", size)]["answer"], int)
        window = by[("get_active_window", 15)]
        self.assertTrue(window["ok"], window)
        self.assertEqual(list(window["answer"]), ["app_name", "title"])
        self.assertEqual(by[("no_such_command", 8)], {"name": "no_such_command", "mib": 8, "ok": False,
                                                      "answer": "Command no_such_command not found"})
        # Past the transport's 16 MiB bound the call fails on the page
        # without reaching the shell.
        self.assertFalse(by[("get_idle_time", 17)]["ok"])
        self.assertEqual(by[("plugin:app|version", 8)]["answer"], "Command plugin:app|version not allowed by ACL")
        self.assertEqual(r["idleFailed"], 0)
        self.assertGreater(r["idleCalls"][1], 0, "the idle loop was starved")
        rate = [calls / (t / 1000) for calls, t in zip(r["idleCalls"], r["ms"])]
        print(f"\nflood: {r['unknown']} unknown-name calls (300 in flight) answered in {r['ms'][1] / 1000:.1f} s "
              f"({r['unknown'] / (r['ms'][1] / 1000):.0f} calls/s), {len(r['heavy'])} payloads of 1-17 MiB in "
              f"{r['ms'][2] / 1000:.1f} s; get_idle_time beside them (one call in flight): {rate[0]:.0f} calls/s "
              f"before, {rate[1]:.0f} calls/s during the names, {rate[2]:.0f} calls/s during the payloads",
              flush=True)


if __name__ == "__main__":
    unittest.main()
