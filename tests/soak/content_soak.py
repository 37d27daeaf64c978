#!/usr/bin/env python3
"""Soak of the engine's content process: a heavy single-page page of our own
(a large script heap, a long DOM list, canvases, decoded images) is loaded,
then reloaded N times and navigated N times between two such pages; the
content process's PSS after that is compared with its PSS after the first
load, both read the same way in the same run.

    content_soak.py --program PATH [--reloads 20] [--navigations 20]
                    [--max-ratio 1.5] [--report FILE]

Prints the PSS figures and their ratio; exits 1 when the ratio is over
--max-ratio, when a page did not come back, or when the program died.
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support", "linux"))
from desktop_harness import Desktop, PageServer, Program, agent_page  # noqa: E402

# What an editor-like application builds at start: about 60 MB of script
# objects and strings, 20 000 list rows, four canvases drawn on, and a
# handful of images decoded from generated data.
HEAVY = r"""
<script>
(function () {
  var keep = [];
  for (var i = 0; i < 60; i++) {
    var chunk = new Array(10000);
    for (var j = 0; j < chunk.length; j++) chunk[j] = { id: i * 10000 + j, text: 'row ' + i + ':' + j };
    keep.push(chunk);
  }
  window.state = { keep: keep, buffers: [] };
  for (var k = 0; k < 8; k++) window.state.buffers.push(new Float64Array(1 << 20).fill(k));
  document.addEventListener('DOMContentLoaded', function () {
    var list = document.createElement('ul');
    for (var n = 0; n < 20000; n++) {
      var li = document.createElement('li');
      li.textContent = 'item ' + n;
      list.appendChild(li);
    }
    document.body.appendChild(list);
    for (var c = 0; c < 4; c++) {
      var canvas = document.createElement('canvas');
      canvas.width = 1024; canvas.height = 1024;
      var g = canvas.getContext('2d');
      for (var s = 0; s < 200; s++) { g.fillStyle = 'hsl(' + s + ',50%,50%)'; g.fillRect(s * 5, s * 5, 300, 300); }
      document.body.appendChild(canvas);
    }
    window.heavyReady = true;
  });
})();
</script>
"""


def web_processes(pid):
    """The engine's web content processes of the program: every
    WebKitWebProcess whose line of parents leads to it (a sandboxed one runs
    under bubblewrap, which starts a session of its own)."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        names[int(entry)] = stat[stat.index(b"(") + 1:stat.rindex(b")")]
        parents[int(entry)] = int(stat[stat.rindex(b")") + 2:].split()[1])
    found = []
    for p, name in names.items():
        if not name.startswith(b"WebKitWebProces"):
            continue
        up = parents.get(p, 0)
        while up > 1 and up != pid:
            up = parents.get(up, 0)
        if up == pid:
            found.append(p)
    return found


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise RuntimeError(f"no Pss for {pid}")


def content_pss(program):
    """PSS of the largest content process (the page's), after a settle."""
    time.sleep(3)
    found = web_processes(program.proc.pid)
    if not found:
        raise RuntimeError("no content process of the program found")
    return max(pss_kib(p) for p in found)


def wait_heavy(server, path):
    def ready():
        r = server.run_js("return [location.pathname, window.heavyReady === true]", timeout=60)
        return r["ok"] and r["value"] == [path, True]
    deadline = time.monotonic() + 90
    while not ready():
        if time.monotonic() > deadline:
            raise TimeoutError(f"{path} did not come back")
        time.sleep(0.2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--reloads", type=int, default=20)
    ap.add_argument("--navigations", type=int, default=20)
    ap.add_argument("--max-ratio", type=float, default=1.5)
    ap.add_argument("--report")
    args = ap.parse_args()

    with Desktop() as desktop, PageServer() as server:
        server.pages["/a.html"] = agent_page("editor A", head=HEAVY)
        server.pages["/b.html"] = agent_page("editor B", head=HEAVY)
        with Program(desktop, os.path.abspath(args.program), [f"--desktop-url={server.url('/a.html')}"]) as program:
            wait_heavy(server, "/a.html")
            first = content_pss(program)
            print(f"after the first load: {first} KiB", flush=True)
            for i in range(args.reloads):
                server.run_js("return 1", then="location.reload()")
                time.sleep(0.3)
                wait_heavy(server, "/a.html")
            after_reloads = content_pss(program)
            print(f"after {args.reloads} reloads: {after_reloads} KiB", flush=True)
            here = "/a.html"
            for i in range(args.navigations):
                there = "/b.html" if here == "/a.html" else "/a.html"
                server.run_js("return 1", then=f"location.href = {server.url(there)!r}")
                time.sleep(0.3)
                wait_heavy(server, there)
                here = there
            last = content_pss(program)
            if program.proc.poll() is not None:
                print("FAIL: the program died", flush=True)
                return 1
    ratio = last / first
    print(f"after {args.navigations} navigations: {last} KiB; ratio to the first load {ratio:.2f} "
          f"(after the reloads {after_reloads / first:.2f}); bound {args.max_ratio}", flush=True)
    if args.report:
        with open(args.report, "w") as f:
            json.dump({"first_kib": first, "after_reloads_kib": after_reloads, "last_kib": last,
                       "ratio": ratio}, f)
    if ratio > args.max_ratio:
        print("FAIL: the content process kept memory over the bound", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
