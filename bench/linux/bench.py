#!/usr/bin/env python3
"""Benchmark of the Linux desktop backend against baselines measured in the
same run, on a private Xvfb + openbox display.

    bench/linux/bench.py [--build build/linux] [--runs 5] [--calls 2000]

1. Start-up: exec to the start page's load-finished, the program (its test
   build, which reports load-finished on its trace) against a bare GTK +
   WebKitGTK program loading the same start page. Median of --runs starts,
   alternating. Goal: at most 1.10x the bare program.
2. Peak resident memory (VmHWM) of the program's own process, the engine's
   helper processes not counted, after the start page and its redirect.
   Goal: at most the bare program's + 8 MiB.
3. Page-command round trip: --calls sequential get_idle_time calls from a
   loopback page admitted with --desktop-url=, then --calls more with 32 in
   flight, against the engine's floor: the same loop posting a request-sized
   string to a bare script-message handler that echoes it at once
   (hm-bare-echo). The backend behind a host that only echoes
   (hm-echo-host) is measured beside them: the channel without the shell.
   Goals: p50 at most 1.3x the floor's, sequential rate at least 0.75x.
   Medians over --rounds alternating rounds of each.

Prints one line per figure, then the goals and whether each was met.
"""

import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "linux"))
from desktop_harness import Desktop, PageServer, Program, agent_page  # noqa: E402

# `call` is the one line that differs: the page object, or the bare handler.
PROGRAM_CALL = "const call = () => window.__HARUMONA_INTERNALS__.invoke('get_idle_time');"
FLOOR_CALL = ("const h = window.webkit.messageHandlers.echo;"
              "const call = () => h.postMessage('{\"id\":1,\"cmd\":\"get_idle_time\",\"args\":\"{}\"}');")
ROUND_TRIP_JS = r"""
%(call)s
const n = %(calls)d;
for (let i = 0; i < 200; i++) await call();  // warm-up
const times = new Float64Array(n);
const start = performance.now();
for (let i = 0; i < n; i++) {
  const t = performance.now();
  await call();
  times[i] = performance.now() - t;
}
const total = performance.now() - start;
times.sort();
let left = n;
const worker = async () => { while (left-- > 0) await call(); };
const t32 = performance.now();
await Promise.all(Array.from({ length: 32 }, worker));
const total32 = performance.now() - t32;
return { p50: times[Math.floor(n * 0.50)], p99: times[Math.floor(n * 0.99)], total_ms: total,
         total32_ms: total32, isolated: self.crossOriginIsolated };
"""


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def start_once(desktop, argv, finished_prefix):
    """Seconds from exec to the first load-finished of the start page, and
    the process's peak RSS (KiB) once the redirect has settled."""
    with Program(desktop, argv[0], argv[1:]) as p:
        p.wait_line(lambda l: l.startswith(finished_prefix), timeout=60)
        seconds = next(t for t, l in p.lines if l.startswith(finished_prefix)) - p.started
        time.sleep(3)  # the redirect's load (and its failure, offline) settles
        return seconds, vm_hwm_kib(p.proc.pid)


def round_trip(desktop, server, argv, calls, channel, call):
    """(p50 ms, p99 ms, sequential calls/s, calls/s with 32 in flight)."""
    with Program(desktop, argv[0], argv[1:]):
        server.run_js("return 1", channel, timeout=60)
        r = server.run_js(ROUND_TRIP_JS % {"calls": calls, "call": call}, channel, timeout=300)
        if not r["ok"]:
            raise RuntimeError(f"round trip failed: {r}")
        v = r["value"]
        if not v["isolated"]:
            print("note: the page is not cross-origin isolated; times are rounded to 1 ms", file=sys.stderr)
        return v["p50"], v["p99"], calls / (v["total_ms"] / 1000.0), calls / (v["total32_ms"] / 1000.0)


def main():
    parser = argparse.ArgumentParser(description="Linux backend benchmark")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3, help="round-trip rounds per program")
    parser.add_argument("--calls-only", action="store_true", help="only the page-call round trip (3.)")
    args = parser.parse_args()
    program = os.path.join(args.build, "src", "main", "harumona-agent-test")
    bare = os.path.join(args.build, "bench", "linux", "hm-bare-webview")
    echo = os.path.join(args.build, "bench", "linux", "hm-echo-host")
    floor = os.path.join(args.build, "bench", "linux", "hm-bare-echo")
    for exe in (program, bare, echo, floor):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build harumona-agent-test hm-bare-webview hm-echo-host hm-bare-echo first")
    start_page = os.path.join(ROOT, "web", "index.html")

    with Desktop() as desktop:
        prog_times, bare_times, prog_rss, bare_rss = [], [], [], []
        for _ in range(0 if args.calls_only else args.runs):
            s, m = start_once(desktop, [bare, start_page], "finished main bare-app://localhost/index.html")
            bare_times.append(s)
            bare_rss.append(m)
            s, m = start_once(desktop, [program], "finished main harumona-app://localhost/index.html")
            prog_times.append(s)
            prog_rss.append(m)

        with PageServer() as server:
            server.pages["/rt.html"] = agent_page("round trip")
            # Cross-origin isolation: without it the engine rounds
            # performance.now() to whole milliseconds.
            server.page_headers["/rt.html"] = {"Cross-Origin-Opener-Policy": "same-origin",
                                               "Cross-Origin-Embedder-Policy": "require-corp"}
            # Alternating rounds, medians over them: the machine is shared
            # and one round of each can land in a busy moment. A channel per
            # program start: a page that is going away must not take the
            # next one's work.
            runs = {"floor": [], "echo": [], "program": []}
            for r in range(args.rounds):
                for name, argv, call in (
                        ("floor", [floor, server.url(f"/rt.html?ch=floor{r}")], FLOOR_CALL),
                        ("echo", [echo, f"--url={server.url(f'/rt.html?ch=echo{r}')}"], PROGRAM_CALL),
                        ("program", [program, f"--desktop-url={server.url(f'/rt.html?ch=program{r}')}"],
                         PROGRAM_CALL)):
                    runs[name].append(round_trip(desktop, server, argv, args.calls, f"{name}{r}", call))
            med = {name: [statistics.median(x[i] for x in rs) for i in range(4)] for name, rs in runs.items()}

    goals = []
    if prog_times:
        t_prog, t_bare = statistics.median(prog_times), statistics.median(bare_times)
        m_prog, m_bare = max(prog_rss) / 1024, max(bare_rss) / 1024
        print(f"startup_to_load_finished_s program={t_prog:.3f} bare={t_bare:.3f} ratio={t_prog / t_bare:.3f}"
              f"  (median of {args.runs}; runs: program {[round(x, 3) for x in prog_times]},"
              f" bare {[round(x, 3) for x in bare_times]})")
        print(f"peak_rss_mib program={m_prog:.1f} bare={m_bare:.1f} delta={m_prog - m_bare:+.1f}")
        goals += [("startup <= 1.10x bare", t_prog <= 1.10 * t_bare),
                  ("peak RSS <= bare + 8 MiB", m_prog <= m_bare + 8)]
    fl, ec, pr = med["floor"], med["echo"], med["program"]
    for i, what in enumerate(("round_trip_ms p50", "round_trip_ms p99", "calls_per_s sequential",
                              "calls_per_s 32_in_flight")):
        print(f"{what} program={pr[i]:.3f} floor={fl[i]:.3f} ratio={pr[i] / max(fl[i], 1e-9):.3f}"
              f"  (backend with an echoing host: {ec[i]:.3f})")
    print(f"  (medians of {args.rounds} alternating rounds of {args.calls} calls; p50 by round:"
          f" program {[round(x[0], 3) for x in runs['program']]}, floor {[round(x[0], 3) for x in runs['floor']]})")
    with open("/proc/loadavg") as f:
        print(f"machine_load_1min {f.read().split()[0]} on {os.cpu_count()} cores")
    goals += [
        ("round trip p50 <= 1.3x the floor", pr[0] <= 1.3 * fl[0]),
        ("sequential calls/s >= 0.75x the floor", pr[2] >= 0.75 * fl[2]),
    ]
    for name, met in goals:
        print(f"goal {name}: {'met' if met else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
