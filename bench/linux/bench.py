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
   loopback page admitted with --desktop-url=, against the same calls to a
   host that only echoes through the same transport (hm-echo-host).
   Goals: p50 and p99 at most 1.2x the echo's, and at least 2000 calls/s.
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

ROUND_TRIP_JS = r"""
const api = window.__HARUMONA_INTERNALS__;
const n = %(calls)d;
for (let i = 0; i < 200; i++) await api.invoke('get_idle_time');  // warm-up
const times = new Float64Array(n);
const start = performance.now();
for (let i = 0; i < n; i++) {
  const t = performance.now();
  await api.invoke('get_idle_time');
  times[i] = performance.now() - t;
}
const total = performance.now() - start;
times.sort();
return { p50: times[Math.floor(n * 0.50)], p99: times[Math.floor(n * 0.99)], total_ms: total,
         isolated: self.crossOriginIsolated };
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


def round_trip(desktop, server, argv, calls, channel):
    with Program(desktop, argv[0], argv[1:]):
        server.run_js("return 1", channel, timeout=60)
        r = server.run_js(ROUND_TRIP_JS % {"calls": calls}, channel, timeout=300)
        if not r["ok"]:
            raise RuntimeError(f"round trip failed: {r}")
        v = r["value"]
        if not v["isolated"]:
            print("note: the page is not cross-origin isolated; times are rounded to 1 ms", file=sys.stderr)
        return v["p50"], v["p99"], calls / (v["total_ms"] / 1000.0)


def main():
    parser = argparse.ArgumentParser(description="Linux backend benchmark")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3, help="round-trip rounds per program")
    args = parser.parse_args()
    program = os.path.join(args.build, "src", "main", "harumona-agent-test")
    bare = os.path.join(args.build, "bench", "linux", "hm-bare-webview")
    echo = os.path.join(args.build, "bench", "linux", "hm-echo-host")
    for exe in (program, bare, echo):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build harumona-agent-test hm-bare-webview hm-echo-host first")
    start_page = os.path.join(ROOT, "web", "index.html")

    with Desktop() as desktop:
        prog_times, bare_times, prog_rss, bare_rss = [], [], [], []
        for _ in range(args.runs):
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
            echo_runs, prog_runs = [], []
            for r in range(args.rounds):
                echo_url = server.url(f"/rt.html?ch=echo{r}")
                prog_url = server.url(f"/rt.html?ch=program{r}")
                echo_runs.append(round_trip(desktop, server, [echo, f"--url={echo_url}"], args.calls, f"echo{r}"))
                prog_runs.append(round_trip(desktop, server, [program, f"--desktop-url={prog_url}"], args.calls,
                                            f"program{r}"))
            med = lambda runs, i: statistics.median(x[i] for x in runs)  # noqa: E731
            echo_p50, echo_p99, echo_rate = med(echo_runs, 0), med(echo_runs, 1), med(echo_runs, 2)
            prog_p50, prog_p99, prog_rate = med(prog_runs, 0), med(prog_runs, 1), med(prog_runs, 2)

    t_prog, t_bare = statistics.median(prog_times), statistics.median(bare_times)
    m_prog, m_bare = max(prog_rss) / 1024, max(bare_rss) / 1024
    print(f"startup_to_load_finished_s program={t_prog:.3f} bare={t_bare:.3f} ratio={t_prog / t_bare:.3f}"
          f"  (median of {args.runs}; runs: program {[round(x, 3) for x in prog_times]},"
          f" bare {[round(x, 3) for x in bare_times]})")
    print(f"peak_rss_mib program={m_prog:.1f} bare={m_bare:.1f} delta={m_prog - m_bare:+.1f}")
    print(f"round_trip_ms p50 program={prog_p50:.3f} echo={echo_p50:.3f} ratio={prog_p50 / max(echo_p50, 1e-9):.3f}")
    print(f"round_trip_ms p99 program={prog_p99:.3f} echo={echo_p99:.3f} ratio={prog_p99 / max(echo_p99, 1e-9):.3f}")
    print(f"round_trip_calls_per_s program={prog_rate:.0f} echo={echo_rate:.0f}"
          f"  (medians of {args.rounds} rounds of {args.calls} calls)")
    with open("/proc/loadavg") as f:
        print(f"machine_load_1min {f.read().split()[0]} on {os.cpu_count()} cores")
    goals = [
        ("startup <= 1.10x bare", t_prog <= 1.10 * t_bare),
        ("peak RSS <= bare + 8 MiB", m_prog <= m_bare + 8),
        ("round trip p50 <= 1.2x echo", prog_p50 <= 1.2 * echo_p50),
        ("round trip p99 <= 1.2x echo", prog_p99 <= 1.2 * echo_p99),
        (">= 2000 calls/s", prog_rate >= 2000),
    ]
    for name, met in goals:
        print(f"goal {name}: {'met' if met else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
