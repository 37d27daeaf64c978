#!/usr/bin/env python3
"""Benchmark of the Linux desktop backend against baselines measured in the
same run, on a private Xvfb + openbox display.

    bench/linux/bench.py [--build build/linux] [--runs 5] [--calls 2000]

1. Start-up: exec to the start page's load-finished, the program (its test
   build, which reports load-finished on its trace) against a bare GTK +
   WebKitGTK program loading the same start page. Median of --runs starts,
   alternating. Goal: at most 1.10x the bare program.
2. Peak resident memory (VmHWM) of the program's own process, the engine's
   helper processes not counted, after the start page and its redirect,
   against the bare program with the engine's spell checking on in the
   language the program picks in the test desktop (American English): the
   bare engine plus the spelling dictionary. Goal: at most that + 2 MiB.
   Beside it (no goal), that baseline once it has taken one value from its
   page (--script-result): what the engine's script values cost a process
   that hears from its page at all, as the program's channel and hang watch
   do.
3. Page-command round trip: --calls sequential get_idle_time calls from a
   loopback page admitted with --desktop-url=, then --calls more with 32 in
   flight, against the engine's floor: the same loop posting a request-sized
   string to a bare script-message handler that echoes it at once
   (hm-bare-echo). The backend behind a host that only echoes
   (hm-echo-host) is measured beside them: the channel without the shell.
   Goals: p50 at most 1.3x the floor's, sequential rate at least 0.75x.
   Medians over --rounds alternating rounds of each.
4. The same round trip against the floor for the command itself: a bare
   handler that answers each post with one XScreenSaver query over XCB,
   the command's own work (hm-bare-idle). Goals: p50 at most 1.15x that
   floor's, the rate with 32 in flight at least 0.8x. Then where the time
   above it goes, stage by stage: the engine's echo, the X query, the
   backend's channel (isolated world, origin line, request text, reply),
   and the shell (access decision, dispatch) with the command; and the CPU
   time per call of the program's own process and of the engine's web
   process, for each program.
5. The same round trip against the floor with the channel's security
   shape: the idle handler exists only in an isolated script world, reached
   from the page's world by one CustomEvent each way (hm-bare-isolated-idle).
   Goals: p50 at most 1.05x that floor's, the rate with 32 in flight at
   least 0.95x. The same floor with its web process in the engine's
   sandbox, as the program's is where bubblewrap works, is printed beside
   it (no goal): what the sandbox itself costs a call.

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
sys.path.insert(0, os.path.join(ROOT, "tests", "support", "linux"))
from desktop_harness import Desktop, PageServer, Program, agent_page  # noqa: E402

# `call` is the one line that differs: the page object, or the bare handler.
PROGRAM_CALL = "const call = () => window.__HARUMONA_INTERNALS__.invoke('get_idle_time');"
FLOOR_CALL = ("const h = window.webkit.messageHandlers.echo;"
              "const call = () => h.postMessage('{\"id\":1,\"cmd\":\"get_idle_time\",\"args\":\"{}\"}');")
IDLE_FLOOR_CALL = ("const h = window.webkit.messageHandlers.idle;"
                   "const call = () => h.postMessage('{\"id\":1,\"cmd\":\"get_idle_time\",\"args\":\"{}\"}');")
# Requests and replies as strings in CustomEvents on the window, the way the
# page's half of the channel sends them; replies matched by id.
ISOLATED_FLOOR_CALL = (
    "const waiting = new Map(); let next = 0;"
    "window.addEventListener('floor-reply', e => { const r = JSON.parse(e.detail);"
    " const done = waiting.get(r.id); waiting.delete(r.id); done(r.value); });"
    "const call = () => new Promise(done => { const id = ++next; waiting.set(id, done);"
    " window.dispatchEvent(new CustomEvent('floor-request',"
    " {detail: '{\"id\":' + id + ',\"cmd\":\"get_idle_time\",\"args\":\"{}\"}'})); });")
SPELLING = "en_US"  # what the program picks for the test desktop's C.UTF-8 locale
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


def start_once(desktop, argv, start_page):
    """Seconds from exec to the first load-finished of the start page, and
    the process's peak RSS (KiB) once the redirect has settled."""
    with Program(desktop, argv[0], argv[1:]) as p:
        _, finished = p.wait_event("finished", timeout=60, label="main", address=start_page)
        seconds = finished.stamp - p.started
        time.sleep(3)  # the redirect's load (and its failure, offline) settles
        return seconds, vm_hwm_kib(p.proc.pid)


def cpu_seconds(pid):
    """User + system CPU time of one process so far, 0 when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def web_processes(pid):
    """The engine's web content processes the program started: descendants,
    since a sandboxed one runs under bubblewrap."""
    out, todo = [], [str(pid)]
    while todo:
        parent = todo.pop()
        try:
            with open(f"/proc/{parent}/task/{parent}/children") as f:
                children = f.read().split()
        except OSError:
            continue
        for child in children:
            todo.append(child)
            try:
                with open(f"/proc/{child}/comm") as f:
                    if f.read().startswith("WebKitWebProces"):
                        out.append(child)
            except OSError:
                pass
    return out


def round_trip(desktop, server, argv, calls, channel, call):
    """(p50 ms, p99 ms, sequential calls/s, calls/s with 32 in flight,
    CPU ms per call of the program's own process, of its web processes)."""
    with Program(desktop, argv[0], argv[1:]) as p:
        server.run_js("return 1", channel, timeout=60)
        web = web_processes(p.proc.pid)
        before = cpu_seconds(p.proc.pid), sum(cpu_seconds(w) for w in web)
        r = server.run_js(ROUND_TRIP_JS % {"calls": calls, "call": call}, channel, timeout=300)
        after = cpu_seconds(p.proc.pid), sum(cpu_seconds(w) for w in web)
        if not r["ok"]:
            raise RuntimeError(f"round trip failed: {r}")
        v = r["value"]
        if not v["isolated"]:
            print("note: the page is not cross-origin isolated; times are rounded to 1 ms", file=sys.stderr)
        made = 2 * calls + 200  # both loops and the warm-up
        return (v["p50"], v["p99"], calls / (v["total_ms"] / 1000.0), calls / (v["total32_ms"] / 1000.0),
                1000.0 * (after[0] - before[0]) / made, 1000.0 * (after[1] - before[1]) / made)


def main():
    parser = argparse.ArgumentParser(description="Linux backend benchmark")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3, help="round-trip rounds per program")
    parser.add_argument("--calls-only", action="store_true", help="only the page-call round trip (3.)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)  # the programs run in the desktop's home
    program = os.path.join(args.build, "src", "main", "harumona-agent-test")
    bare = os.path.join(args.build, "bench", "linux", "hm-bare-webview")
    echo = os.path.join(args.build, "bench", "linux", "hm-echo-host")
    floor = os.path.join(args.build, "bench", "linux", "hm-bare-echo")
    idle_floor = os.path.join(args.build, "bench", "linux", "hm-bare-idle")
    isolated_floor = os.path.join(args.build, "bench", "linux", "hm-bare-isolated-idle")
    for exe in (program, bare, echo, floor, idle_floor, isolated_floor):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build harumona-agent-test hm-bare-webview hm-echo-host hm-bare-echo "
                     "hm-bare-idle hm-bare-isolated-idle first")
    start_page = os.path.join(ROOT, "web", "index.html")

    with Desktop() as desktop:
        prog_times, bare_times, prog_rss, bare_rss, spelled_rss, valued_rss = [], [], [], [], [], []
        for _ in range(0 if args.calls_only else args.runs):
            s, m = start_once(desktop, [bare, start_page], "bare-app://localhost/index.html")
            bare_times.append(s)
            bare_rss.append(m)
            _, m = start_once(desktop, [bare, f"--spelling={SPELLING}", start_page],
                              "bare-app://localhost/index.html")
            spelled_rss.append(m)
            _, m = start_once(desktop, [bare, f"--spelling={SPELLING}", "--script-result", start_page],
                              "bare-app://localhost/index.html")
            valued_rss.append(m)
            s, m = start_once(desktop, [program], "harumona-app://localhost/index.html")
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
            runs = {"floor": [], "idle": [], "isolated": [], "sandboxed": [], "echo": [], "program": []}
            for r in range(args.rounds):
                for name, argv, call in (
                        ("floor", [floor, server.url(f"/rt.html?ch=floor{r}")], FLOOR_CALL),
                        ("idle", [idle_floor, server.url(f"/rt.html?ch=idle{r}")], IDLE_FLOOR_CALL),
                        ("isolated", [isolated_floor, server.url(f"/rt.html?ch=isolated{r}")],
                         ISOLATED_FLOOR_CALL),
                        ("sandboxed", [isolated_floor, "--sandbox", server.url(f"/rt.html?ch=sandboxed{r}")],
                         ISOLATED_FLOOR_CALL),
                        ("echo", [echo, f"--url={server.url(f'/rt.html?ch=echo{r}')}"], PROGRAM_CALL),
                        ("program", [program, f"--desktop-url={server.url(f'/rt.html?ch=program{r}')}"],
                         PROGRAM_CALL)):
                    runs[name].append(round_trip(desktop, server, argv, args.calls, f"{name}{r}", call))
            med = {name: [statistics.median(x[i] for x in rs) for i in range(6)] for name, rs in runs.items()}

    goals = []
    if prog_times:
        t_prog, t_bare = statistics.median(prog_times), statistics.median(bare_times)
        m_prog, m_bare, m_spelled = max(prog_rss) / 1024, max(bare_rss) / 1024, max(spelled_rss) / 1024
        m_valued = max(valued_rss) / 1024
        print(f"startup_to_load_finished_s program={t_prog:.3f} bare={t_bare:.3f} ratio={t_prog / t_bare:.3f}"
              f"  (median of {args.runs}; runs: program {[round(x, 3) for x in prog_times]},"
              f" bare {[round(x, 3) for x in bare_times]})")
        print(f"peak_rss_mib program={m_prog:.1f} bare={m_bare:.1f} delta={m_prog - m_bare:+.1f}"
              f" bare_with_dictionary={m_spelled:.1f} delta={m_prog - m_spelled:+.1f}"
              f"  (runs: program {[round(x / 1024, 1) for x in prog_rss]},"
              f" bare with dictionary {[round(x / 1024, 1) for x in spelled_rss]})")
        print(f"peak_rss_mib program={m_prog:.1f} bare_with_dictionary_and_a_script_value={m_valued:.1f}"
              f" delta={m_prog - m_valued:+.1f} (the script value alone: {m_valued - m_spelled:+.1f};"
              f" runs {[round(x / 1024, 1) for x in valued_rss]})")
        goals += [("startup <= 1.10x bare", t_prog <= 1.10 * t_bare),
                  ("peak RSS <= bare with the dictionary + 2 MiB", m_prog <= m_spelled + 2)]
    fl, ec, pr = med["floor"], med["echo"], med["program"]
    for i, what in enumerate(("round_trip_ms p50", "round_trip_ms p99", "calls_per_s sequential",
                              "calls_per_s 32_in_flight")):
        print(f"{what} program={pr[i]:.3f} floor={fl[i]:.3f} ratio={pr[i] / max(fl[i], 1e-9):.3f}"
              f"  (backend with an echoing host: {ec[i]:.3f})")
    print(f"  (medians of {args.rounds} alternating rounds of {args.calls} calls; p50 by round:"
          f" program {[round(x[0], 3) for x in runs['program']]}, floor {[round(x[0], 3) for x in runs['floor']]})")
    idle = med["idle"]
    for i, what in ((0, "round_trip_ms p50"), (2, "calls_per_s sequential"), (3, "calls_per_s 32_in_flight")):
        print(f"{what} program={pr[i]:.3f} idle_floor={idle[i]:.3f} ratio={pr[i] / max(idle[i], 1e-9):.3f}")
    print(f"  (idle floor p50 by round: {[round(x[0], 3) for x in runs['idle']]})")
    iso = med["isolated"]
    for i, what in ((0, "round_trip_ms p50"), (1, "round_trip_ms p99"), (2, "calls_per_s sequential"),
                    (3, "calls_per_s 32_in_flight")):
        print(f"{what} program={pr[i]:.3f} isolated_floor={iso[i]:.3f} ratio={pr[i] / max(iso[i], 1e-9):.3f}")
    print(f"  (isolated floor p50 by round: {[round(x[0], 3) for x in runs['isolated']]},"
          f" program {[round(x[0], 3) for x in runs['program']]})")
    sbx = med["sandboxed"]
    for i, what in ((0, "round_trip_ms p50"), (2, "calls_per_s sequential"), (3, "calls_per_s 32_in_flight")):
        print(f"{what} program={pr[i]:.3f} isolated_floor_sandboxed={sbx[i]:.3f} ratio={pr[i] / max(sbx[i], 1e-9):.3f}"
              f"  (the sandbox alone: {sbx[i] / max(iso[i], 1e-9):.3f}x the isolated floor)")
    print("  (32 in flight by round: program " + str([round(x[3]) for x in runs['program']]) +
          ", isolated floor " + str([round(x[3]) for x in runs['isolated']]) +
          ", sandboxed " + str([round(x[3]) for x in runs['sandboxed']]) + ")")
    # Where the time goes, in ms per call: p50 of a lone call, and the mean
    # time per call with 32 in flight (1000 / rate).
    per_call = lambda m: (m[0], 1000.0 / max(m[3], 1e-9))  # noqa: E731
    f_, i_, e_, p_ = per_call(fl), per_call(idle), per_call(ec), per_call(pr)
    for k, what in ((0, "p50"), (1, "per_call_32_in_flight")):
        stages = [("engine echo (bare handler)", f_[k]),
                  ("X idle query", i_[k] - f_[k]),
                  ("backend channel (isolated world, origin line, request text, reply)", e_[k] - f_[k]),
                  ("shell and command (access decision, dispatch, X idle query)", p_[k] - e_[k])]
        print(f"stages_ms {what}: " + "; ".join(f"{n} {v:+.3f}" for n, v in stages) +
              f"; program {p_[k]:.3f}, above the idle floor {p_[k] - i_[k]:+.3f}")
    # CPU per call, less at the mercy of the machine's other load than the
    # times: the program's own process (the handler, the shell) and the
    # engine's web process (the page's scripts, both worlds, the IPC).
    for i, what in ((4, "program process"), (5, "web process")):
        print(f"cpu_ms_per_call {what}: program {pr[i]:.4f}, isolated idle floor {iso[i]:.4f},"
              f" sandboxed {sbx[i]:.4f},"
              f" idle floor {idle[i]:.4f}, echo floor {fl[i]:.4f}, backend with an echoing host {ec[i]:.4f}")
    with open("/proc/loadavg") as f:
        print(f"machine_load_1min {f.read().split()[0]} on {os.cpu_count()} cores")
    goals += [
        ("round trip p50 <= 1.3x the floor", pr[0] <= 1.3 * fl[0]),
        ("sequential calls/s >= 0.75x the floor", pr[2] >= 0.75 * fl[2]),
        ("round trip p50 <= 1.15x the idle floor", pr[0] <= 1.15 * idle[0]),
        ("calls/s with 32 in flight >= 0.8x the idle floor", pr[3] >= 0.8 * idle[3]),
        ("round trip p50 <= 1.05x the isolated idle floor", pr[0] <= 1.05 * iso[0]),
        ("calls/s with 32 in flight >= 0.95x the isolated idle floor", pr[3] >= 0.95 * iso[3]),
    ]
    for name, met in goals:
        print(f"goal {name}: {'met' if met else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
