#!/usr/bin/env python3
"""Soak of the real program: under its own Xvfb and openbox, a page of a
loopback server (admitted with --desktop-url=) calls the three activity
commands in a loop while the sampler runs on a shortened interval. Every
few seconds the resident memory of the program's process (and, for
information, of its web-engine helpers) and the page's call counts are
recorded; every failed call is printed as it is seen.

    program_soak.py --program PATH [--seconds 600] [--warmup 60]
                    [--rss-every 10] [--max-growth-kib 1024] [--report FILE]

Exits 1 when a call failed, no call was made, the program died, or (with
--max-growth-kib) its memory grew by more than that from the end of the
warm-up to the end of the run.
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support", "linux"))
from desktop_harness import Desktop, PageServer, Program, agent_page  # noqa: E402

# The page's loop. Each answer is checked for the shape the page relies on;
# anything else, or a rejection, counts as a failed call.
SOAK_SCRIPT = r"""
<script>
(function () {
  var soak = { calls: 0, by: {}, failures: [], failed: 0, snapshots: 0, since: Date.now() };
  window.soak = soak;
  function text(v) { return v === null || (typeof v === 'string' && v.length > 0); }
  var checks = {
    get_activity_snapshots: function (v) {
      if (!Array.isArray(v) || v.length > 1000) return false;
      for (var i = 0; i < v.length; i++) {
        var s = v[i];
        if (Object.keys(s).join() !== 'timestamp,idle_seconds,app_name') return false;
        if (!Number.isInteger(s.timestamp) || !Number.isInteger(s.idle_seconds) || !text(s.app_name)) return false;
        if (i > 0 && s.timestamp < v[i - 1].timestamp) return false;
      }
      soak.snapshots = v.length;
      return true;
    },
    get_active_window: function (v) {
      return v !== null && typeof v === 'object' && Object.keys(v).join() === 'app_name,title' &&
             text(v.app_name) && text(v.title);
    },
    get_idle_time: function (v) { return Number.isInteger(v) && v >= 0; }
  };
  var names = Object.keys(checks);
  var invoke = window.__HARUMONA_INTERNALS__.invoke;
  async function loop() {
    for (;;) {
      for (var k = 0; k < names.length; k++) {
        var name = names[k], why = '';
        try {
          var value = await invoke(name);
          if (!checks[name](value)) why = 'unexpected answer: ' + JSON.stringify(value).slice(0, 300);
        } catch (e) {
          why = 'rejected: ' + String(e && e.message ? e.message : JSON.stringify(e));
        }
        soak.calls++;
        soak.by[name] = (soak.by[name] || 0) + 1;
        if (why) {
          soak.failed++;
          if (soak.failures.length < 1000) soak.failures.push({ at: Date.now() - soak.since, name: name, why: why });
        }
      }
    }
  }
  loop();
})();
</script>
"""

STATS_JS = "return {calls: soak.calls, by: soak.by, failed: soak.failed, snapshots: soak.snapshots," \
           " failures: soak.failures.slice(%d)};"


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def helpers_of(pid):
    """The program's child processes (the engine's web and network helpers)."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            out.append(int(entry))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", required=True)
    ap.add_argument("--seconds", type=float, default=600)
    ap.add_argument("--warmup", type=float, default=60)
    ap.add_argument("--rss-every", type=float, default=10)
    ap.add_argument("--max-growth-kib", type=int, default=None)
    ap.add_argument("--report", default=None)
    opts = ap.parse_args()
    opts.program = os.path.abspath(opts.program)

    samples = []
    failures = []
    problems = []
    with Desktop() as desktop, PageServer() as server:
        server.pages["/soak.html"] = agent_page("soak", head=SOAK_SCRIPT)
        with Program(desktop, opts.program, [f"--desktop-url={server.url('/soak.html')}"]) as program:
            pid = program.proc.pid
            server.run_js("return !!window.soak", timeout=60)
            start = time.monotonic()
            print(f"soak: pid {pid}, {opts.seconds:.0f} s, memory every {opts.rss_every:.0f} s, "
                  f"warm-up {opts.warmup:.0f} s", flush=True)
            next_at = start
            while True:
                now = time.monotonic()
                if now < next_at:
                    time.sleep(min(next_at - now, 1.0))
                    continue
                elapsed = now - start
                if program.proc.poll() is not None:
                    problems.append(f"the program exited with status {program.proc.returncode}")
                    break
                stats = server.run_js(STATS_JS % len(failures), timeout=30)
                if not stats.get("ok"):
                    problems.append(f"the page did not report: {stats}")
                    break
                s = stats["value"]
                for f in s["failures"]:
                    failures.append(f)
                    print(f"  failed call at {f['at'] / 1000:.1f} s: {f['name']}: {f['why']}", flush=True)
                helper_rss = sum(r for r in (rss_kib(h) for h in helpers_of(pid)) if r)
                sample = {"t": round(elapsed, 1), "rss_kib": rss_kib(pid), "helpers_rss_kib": helper_rss,
                          "calls": s["calls"], "failed": s["failed"], "snapshots": s["snapshots"]}
                samples.append(sample)
                print(f"  {sample['t']:7.1f} s  rss {sample['rss_kib']} KiB  helpers {helper_rss} KiB  "
                      f"calls {s['calls']}  failed {s['failed']}  history {s['snapshots']}", flush=True)
                if elapsed >= opts.seconds:
                    by = s["by"]
                    break
                next_at += opts.rss_every
            if program.proc.poll() is not None and not problems:
                problems.append(f"the program exited with status {program.proc.returncode}")
            stderr_tail = program.stderr_text()[-2000:]

    report = {"samples": samples, "failures": failures, "problems": problems}
    if samples:
        last = samples[-1]
        warm = next((x for x in samples if x["t"] >= opts.warmup), last)
        after = [x["rss_kib"] for x in samples if x["t"] >= warm["t"]]
        report.update({
            "seconds": last["t"], "calls": last["calls"], "failed": last["failed"],
            "calls_per_second": round(last["calls"] / last["t"], 1) if last["t"] else 0,
            "by_command": by if not problems else None,
            "rss_at_warmup_kib": warm["rss_kib"], "rss_at_end_kib": last["rss_kib"],
            "rss_peak_after_warmup_kib": max(after),
            "growth_after_warmup_kib": last["rss_kib"] - warm["rss_kib"],
            "helpers_rss_at_warmup_kib": warm["helpers_rss_kib"], "helpers_rss_at_end_kib": last["helpers_rss_kib"],
        })
        print(f"soak: {report['calls']} calls in {report['seconds']:.0f} s ({report['calls_per_second']}/s), "
              f"{report['failed']} failed; program memory {report['rss_at_warmup_kib']} KiB after warm-up, "
              f"{report['rss_at_end_kib']} KiB at the end (growth {report['growth_after_warmup_kib']} KiB, "
              f"peak {report['rss_peak_after_warmup_kib']} KiB); engine helpers "
              f"{report['helpers_rss_at_warmup_kib']} -> {report['helpers_rss_at_end_kib']} KiB", flush=True)
    if opts.report:
        with open(opts.report, "w") as f:
            json.dump(report, f, indent=1)

    ok = not problems and samples and samples[-1]["calls"] > 0 and samples[-1]["failed"] == 0
    for p in problems:
        print(f"soak: {p}", flush=True)
    if problems and stderr_tail:
        print("program stderr (tail):\n" + stderr_tail)
    if ok and opts.max_growth_kib is not None and report["growth_after_warmup_kib"] > opts.max_growth_kib:
        print(f"soak: memory grew by {report['growth_after_warmup_kib']} KiB after warm-up, "
              f"more than {opts.max_growth_kib} KiB", flush=True)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
