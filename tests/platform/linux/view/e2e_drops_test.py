"""Files dropped on the window: a drag from another X client (the test's own
GTK drag source, offering file: URIs as a file manager does) reaches the
page's drop zone as File objects with their exact contents; a folder and a
file over the drop's limit are left out and said so; a drag the page makes
itself with a list naming a file gets no file; a drop outside any zone
loads nothing. The cases run in the order of their names, on one window.
"""

import json
import os
import pathlib
import select
import subprocess
import sys
import time
import unittest

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from trace_vocabulary import event  # noqa: E402
from desktop_harness import Desktop, PageServer, Program, agent_page, wait_for  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
SYSTEM_PYTHON = "/usr/bin/python3"  # the one with the GTK bindings
DROP_LIMIT = int(os.environ.get("HARUMONA_DROP_LIMIT_MB", "32")) * 1024 * 1024  # the build's setting

# The left half is a drop zone that records what each drop carried; the
# right half is not one; a small element on the right drags the
# page's own list of file addresses.
PAGE = agent_page("drops", """
<div id='zone' style='position:fixed;left:0;top:0;width:50%;height:100%;background:#dde'>zone</div>
<div id='own' draggable='true' style='position:fixed;right:40px;top:300px;width:200px;height:120px;background:#edd'>own</div>
<script>
window.drops = [];
zone.addEventListener('dragover', (e) => e.preventDefault());
zone.addEventListener('drop', async (e) => {
  e.preventDefault();
  const dt = e.dataTransfer;
  const list = Array.from(dt.files);
  const uris = dt.getData('text/uri-list');
  const files = [];
  for (const f of list) {
    const bytes = Array.from(new Uint8Array(await f.arrayBuffer()));
    files.push({name: f.name, type: f.type, size: f.size, lastModified: f.lastModified, bytes});
  }
  window.drops.push({files, uris});
});
own.addEventListener('dragstart', (e) => {
  e.dataTransfer.setData('text/uri-list', own.dataset.uri);
  e.dataTransfer.setData('text/plain', own.dataset.uri);
});
</script>""")


class Drops(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not AGENT_TEST:
            raise RuntimeError("HARUMONA_AGENT_TEST is not set")
        for tool in ("xdotool", SYSTEM_PYTHON):
            if not os.path.exists(tool) and subprocess.run(["which", tool], capture_output=True).returncode:
                raise RuntimeError(f"{tool} is missing (tools/install-deps.sh installs it)")
        cls.desktop = cls.enterClassContext(Desktop())
        cls.server = cls.enterClassContext(PageServer())
        cls.server.pages["/drops.html"] = PAGE
        files = pathlib.Path(cls.desktop.home, "files")
        files.mkdir()
        cls.text = files / "日本語 メモ.txt"
        cls.text.write_text("こんにちは, drop\n", encoding="utf-8")
        cls.binary = files / "blob.bin"
        cls.binary.write_bytes(bytes(range(256)) * 3 + b"\0\xff")
        cls.folder = files / "a folder"
        cls.folder.mkdir()
        cls.big = files / "big.bin"
        with open(cls.big, "wb") as f:  # sparse: the size alone leaves it out
            f.truncate(DROP_LIMIT + 1)
        cls.program = cls.enterClassContext(
            Program(cls.desktop, AGENT_TEST, [f"--desktop-url={cls.server.url('/drops.html')}"]))
        cls.window = cls.program.window_id()
        wait_for(lambda: cls.server.run_js("return location.pathname")["value"] == "/drops.html", 30,
                 what="the test page")
        cls.desktop.run(["xdotool", "windowactivate", "--sync", str(cls.window)], check=False)

    def geometry(self, window):
        out = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", str(window)])
        g = {k: int(v) for k, v in (line.split("=", 1) for line in out.split())}
        return g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]

    def drag(self, start, end):
        """Presses at `start`, moves in steps to `end` and releases, as a
        user's drag."""
        d = self.desktop
        d.run(["xdotool", "mousemove", str(start[0]), str(start[1])])
        time.sleep(0.2)
        d.run(["xdotool", "mousedown", "1"])
        steps = 24
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            d.run(["xdotool", "mousemove", str(x), str(y)])
            time.sleep(0.04)
        time.sleep(0.5)
        d.run(["xdotool", "mousemove", str(end[0] + 2), str(end[1] + 2)])
        time.sleep(0.5)
        d.run(["xdotool", "mouseup", "1"])

    def external_drag(self, paths, to):
        """Drags `paths` from the test's own drag source to `to` (a point of
        the window, from its left and top)."""
        x, y, w, h = self.geometry(self.window)
        source = subprocess.Popen([SYSTEM_PYTHON, os.path.join(SUPPORT, "drag_source.py"), str(x + w - 200),
                                   str(y + 60), *[p.as_uri() for p in paths]],
                                  env=self.desktop.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (source.terminate(), source.wait(10), source.stdout.close()))
        ready, _, _ = select.select([source.stdout], [], [], 20)
        self.assertTrue(ready, "the drag source did not start")
        line = source.stdout.readline().split()
        self.assertEqual(line[0], "ready")
        sx, sy, sw, sh = wait_for(lambda: self.geometry(int(line[1])), 10, what="the drag source's place")
        self.drag((sx + sw // 2, sy + sh // 2), (x + to[0], y + to[1]))
        ready, _, _ = select.select([source.stdout], [], [], 20)
        self.assertTrue(ready, "the drag did not end")
        self.assertEqual(source.stdout.readline().strip(), "end")

    def drops_seen(self, count, timeout=20):
        return wait_for(lambda: (lambda d: d if len(d) >= count else None)(
            self.server.run_js("return window.drops")["value"]), timeout, what=f"{count} drops in the page")

    def test_1_files_from_another_program_reach_the_drop_zone_with_their_contents(self):
        start = self.program.mark()
        self.external_drag([self.text, self.folder, self.binary, self.big], (200, 300))
        drop = self.drops_seen(1)[0]
        got = {f["name"]: f for f in drop["files"]}
        trace = self.program.since(start, ("drop-external", "drop-page", "drop-left-out", "drop-given"))
        self.assertEqual(sorted(got), sorted([self.text.name, self.binary.name]), (drop, trace))
        for path in (self.text, self.binary):
            with self.subTest(file=path.name):
                f = got[path.name]
                self.assertEqual(bytes(f["bytes"]), path.read_bytes())
                self.assertEqual(f["size"], path.stat().st_size)
                self.assertEqual(f["lastModified"], int(path.stat().st_mtime * 1000))
        self.assertEqual(got[self.text.name]["type"], "text/plain")
        left_out = self.program.since(start, "drop-left-out")
        self.assertIn(event("drop-left-out", file=self.folder.name, reason="it is a folder"), left_out)
        self.assertIn(event("drop-left-out", file=self.big.name, reason="the files dropped at once are too large"),
                      left_out)
        # Said once in the window's bar, both named.
        notices = [e.sentence for e in self.program.since(start, "notice", label="main")]
        self.assertEqual(len(notices), 1, notices)
        self.assertIn(f'"{self.folder.name}" (it is a folder)', notices[0])
        self.assertIn(f'"{self.big.name}" (the files dropped at once are too large)', notices[0])
        given = self.program.since(start, "drop-given")
        self.assertEqual(len(given), 2, given)

    def test_2_a_drop_outside_any_zone_loads_nothing(self):
        start = self.program.mark()
        before = self.server.run_js("return location.href")["value"]
        _, _, w, _ = self.geometry(self.window)
        self.external_drag([self.text], (w * 3 // 4 - 100, 200))
        time.sleep(2)
        self.assertEqual(self.server.run_js("return location.href")["value"], before)
        self.assertEqual(self.program.since(start, ("started", "commit")), [])
        self.assertEqual(len(self.server.run_js("return window.drops")["value"]), 1)

    def test_3_the_pages_own_list_of_file_addresses_gets_no_file(self):
        secret = pathlib.Path(self.desktop.home, "secret.txt")
        secret.write_text("not for the page")
        self.server.run_js(f"own.dataset.uri = {json.dumps(secret.as_uri())}; return true")
        start = self.program.mark()
        x, y, w, h = self.geometry(self.window)
        self.drag((x + w - 140, y + 360), (x + 200, y + 300))
        try:
            drop = self.drops_seen(2)[1]
        except TimeoutError:
            raise AssertionError(self.program.since(start))
        self.assertEqual(drop["files"], [])
        self.assertTrue(self.program.since(start, "drop-page"))
        self.assertEqual(self.program.since(start, "drop-given"), [])


if __name__ == "__main__":
    unittest.main()
