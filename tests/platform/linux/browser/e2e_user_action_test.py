"""What a page may do with one action of the user's, in a real window (the
test build): one click buys one download and one new window whatever
timers or empty windows carry the engine's gesture; print() opens its
dialog only in answer to a click and never keeps the window from closing;
a download that never ends shows its bar and stops at Cancel; the find bar
does not move the page's selection while the user types.

The service is the page server's 127.0.0.1 origin; the desktop's default
handler of http, https, mailto and tel is a recorder.
"""

import http.server
import os
import re
import shutil
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux) and the helpers of the tests of profile/.
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "profile"))
from desktop_harness import Desktop, LoopbackServer, PageServer, Program, agent_page, wait_for  # noqa: E402
from e2e_profile_test import use_downloads_folder  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
STAGING_PREFIX = ".harumona-partial-"
OUTCOMES = ("download-saved", "download-failed", "download-refused")

# One button over the whole page: a click anywhere in the view runs the
# test's window.onuse.
BUTTON = ("<button id='use' style='position:fixed;inset:0;width:100%;height:100%'"
          " onclick='window.onuse && window.onuse()'>use</button>")


def keep_shot(desktop, window, name):
    """A screenshot of `window`, kept where HARUMONA_KEEP_SHOTS says."""
    path = os.path.join(desktop.home, name)
    desktop.screenshot(path, window)
    if os.environ.get("HARUMONA_KEEP_SHOTS"):
        shutil.copy(path, os.path.join(os.environ["HARUMONA_KEEP_SHOTS"], name))
    return path


class Ui:
    def __init__(self, desktop, program):
        self.desktop, self.program = desktop, program
        self.window = program.window_id()
        if os.environ.get("HARUMONA_DUMP_TRACE"):
            import atexit
            atexit.register(lambda: print("\n".join(e.line for e in program.events), file=sys.stderr))

    def mark(self):
        return self.program.mark()

    def since(self, start, name, **fields):
        return self.program.since(start, name, **fields)

    def click_page(self, x=200, y=200):
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.window), str(x), str(y), "click", "1"])

    def click_at(self, where):
        x, y = where.split(",")
        self.desktop.run(["xdotool", "mousemove", x, y, "click", "1"])

    def key(self, *keys):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.window)])
        self.desktop.run(["xdotool", "key", "--clearmodifiers", *keys])

    def buttons(self, kind, start):
        """The places of the download bar's buttons, from its trace event."""
        _, placed = self.program.wait_event("download-buttons", start=start, row=kind)
        return {name: placed[name] for name in ("save", "cancel") if placed[name] != "-"}


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class OneActionBuysOne(unittest.TestCase):
    """One program; each case clicks once and lets the page try for more."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.opened = cls.desktop.record_opened_urls()
        cls.folder = use_downloads_folder(cls.desktop)
        cls.server = cls.enterClassContext(PageServer())
        cls.server.pages["/p.html"] = agent_page("budget", BUTTON)
        cls.program = cls.enterClassContext(
            Program(cls.desktop, AGENT_TEST, [f"--desktop-url={cls.server.url('/p.html')}"]))
        cls.server.run_js("return 1", timeout=60)
        cls.ui = Ui(cls.desktop, cls.program)

    def opened_urls(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().split()

    def test_downloads(self):
        # A blob <a download> chain from timers, each carrying the click's
        # gesture, and gesture-less ones after it.
        self.server.run_js(
            "window.onuse = () => { for (let i = 0; i < 6; i++) setTimeout(() => {"
            " const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['n' + i]));"
            " a.download = 'chain-' + i + '.desktop'; document.body.appendChild(a); a.click(); a.remove();"
            " }, i * 150); }; return 1")
        start = self.ui.mark()
        self.ui.click_page()
        outcomes = []
        for _ in range(6):
            i, e = self.program.wait_event(OUTCOMES, start=start)
            outcomes.append(e)
            start = i + 1
        saved = [e for e in outcomes if e.name == "download-saved"]
        self.assertEqual(len(saved), 1, outcomes)
        self.assertEqual(len([e for e in outcomes if e.name == "download-refused"]), 5, outcomes)
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if not n.startswith(".")),
                         [os.path.basename(saved[0].path)])
        # Said once; the rest counted.
        wait_for(lambda: len(self.ui.since(0, "notice-folded", label="main")) >= 4, 10, what="the folded refusals")
        told = self.ui.since(0, "notice", label="main", sentence=lambda s: "refused" in s)
        self.assertEqual(len(told), 1, told)

    def test_windows_to_other_sites(self):
        before = len(self.opened_urls())
        self.server.run_js(
            "window.onuse = () => { for (let i = 0; i < 5; i++) window.open('https://example.com/n' + i); };"
            "return 1")
        start = self.ui.mark()
        self.ui.click_page()
        self.program.wait_event("new-window", start=start, route="default-handler", address="https://example.com/n0")
        wait_for(lambda: len(self.ui.since(start, "new-window-refused")) >= 4, 10, what="the refused windows")
        wait_for(lambda: len(self.opened_urls()) > before, 10, what="the default handler")
        time.sleep(1)  # more would have reached the recorder by now
        self.assertEqual(self.opened_urls()[before:], ["https://example.com/n0"])
        notices = [e.sentence for e in self.ui.since(start, "notice", label="main", sentence=lambda s: "window" in s)]
        self.assertEqual(notices, ["A new window for https://example.com/n1 was refused: "
                                   "one action of yours opens one window"])

    def test_empty_windows(self):
        cases = (
            # (what, seconds before the opener sends them away, opened)
            ("sent away at once", 0, 1),
            ("sent away 7 s later", 7, 0),
        )
        for what, delay, expected in cases:
            with self.subTest(what):
                before = len(self.opened_urls())
                self.server.run_js(
                    "window.onuse = () => { window.held = [0, 1, 2].map(() => window.open('')); };"
                    f"window.sendAway = (tag) => window.held.forEach((w, i) => {{ if (w) w.location = "
                    f"'https://example.com/' + tag + i; }}); return 1")
                start = self.ui.mark()
                self.ui.click_page()
                self.program.wait_event("new-window", start=start, route="follow")
                time.sleep(delay)
                tag = "late" if delay else "soon"
                self.server.run_js(f"window.sendAway('{tag}'); return 1")
                time.sleep(2)
                got = self.opened_urls()[before:]
                self.assertEqual(len(got), expected, got)
                self.assertEqual(len(self.ui.since(start, "new-window", route="follow")), 1)


class EndlessServer(LoopbackServer):
    """/endless: an attachment of no stated length that never ends."""

    def __init__(self):
        self.stop = threading.Event()
        self.ended = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", 'attachment; filename="endless.bin"')
                self.end_headers()
                try:
                    while not server.stop.is_set():
                        self.wfile.write(b"x" * 65536)
                        self.wfile.flush()
                        time.sleep(0.02)
                except OSError:
                    server.ended.set()  # the program hung up

        super().__init__(Handler)

    def __exit__(self, *exc):
        self.stop.set()
        super().__exit__(*exc)


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class EndlessDownload(unittest.TestCase):
    def test_it_asks_shows_its_bar_and_cancel_removes_the_partial_file(self):
        with Desktop() as desktop, PageServer() as server, EndlessServer() as endless:
            folder = use_downloads_folder(desktop)
            server.pages["/p.html"] = agent_page("p")
            with Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/p.html')}"]) as program:
                server.run_js("return 1", timeout=60)
                ui = Ui(desktop, program)
                start = ui.mark()
                # The page's own first download, no click: of unknown length, so it asks.
                server.run_js("return 1", then=f"location.href = 'http://127.0.0.1:{endless.port}/endless'")
                program.wait_event("download-asking", start=start, label="main")
                asking = ui.buttons("asking", start)
                time.sleep(1)
                self.assertFalse(os.path.isdir(folder) and [n for n in os.listdir(folder)
                                                            if n.startswith(STAGING_PREFIX)],
                                 "saved before the user answered")
                keep_shot(desktop, ui.window, "download-asking.png")
                ui.click_at(asking["save"])

                def partial():
                    found = []
                    for name in os.listdir(folder) if os.path.isdir(folder) else []:
                        if name.startswith(STAGING_PREFIX):
                            inner = os.path.join(folder, name)
                            found += [os.path.join(inner, f) for f in os.listdir(inner)]
                    return [p for p in found if os.path.getsize(p) > 0]
                wait_for(partial, 20, what="the first bytes")
                progress = ui.buttons("progress", start)
                wait_for(lambda: len(ui.since(start, "download-progress", label="main", file="endless.bin")) >= 3, 20,
                         what="the bar's figures")
                figures = [e.received for e in ui.since(start, "download-progress", label="main", file="endless.bin")]
                self.assertEqual(figures, sorted(figures))
                self.assertTrue(all(e.total == "-" for e in ui.since(start, "download-progress", label="main")))
                keep_shot(desktop, ui.window, "download-progress.png")

                ui.click_at(progress["cancel"])
                _, ended = program.wait_event(OUTCOMES, start=start)
                self.assertTrue(ended.matches("download-failed", label="main"), ended)
                program.wait_event("download-bar-gone", start=start, label="main")
                self.assertEqual(os.listdir(folder), [])
                self.assertTrue(endless.ended.wait(10), "the transfer went on")
                notice = [e.sentence for e in ui.since(start, "notice", label="main")]
                self.assertEqual(notice, [f"endless.bin could not be saved in {folder}: cancelled"])


PRINT_LOOP = "<script>setInterval(() => print(), 100);</script>"


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class PrintLoop(unittest.TestCase):
    def start(self, desktop, server):
        server.pages["/p.html"] = agent_page("print", BUTTON, head=PRINT_LOOP)
        program = self.enterContext(Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/p.html')}"]))
        server.run_js("return 1", timeout=60)
        return program, Ui(desktop, program)

    def close_box(self, desktop, window):
        """Where openbox draws the close button of `window`'s frame: the
        right end of its title bar."""
        tree = desktop.run(["xwininfo", "-tree", "-id", str(window)])
        frame = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
        info = desktop.run(["xwininfo", "-id", str(frame)])
        x, y, width = (int(re.search(rf"{field}:\s+(-?\d+)", info).group(1))
                       for field in ("Absolute upper-left X", "Absolute upper-left Y", "Width"))
        extents = desktop.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"])
        top = int(extents.split("=", 1)[1].split(",")[2])
        return f"{x + width - 10},{y + top // 2}"

    def test_without_a_click_no_dialog_and_alt_f4_closes(self):
        desktop = self.enterContext(Desktop())
        server = self.enterContext(PageServer())
        program, ui = self.start(desktop, server)
        wait_for(lambda: ui.since(0, "print", step=lambda s: s.startswith("refused")), 10,
                 what="the page's print() calls")
        time.sleep(3)
        self.assertEqual(ui.since(0, "print", step="dialog"), [])
        ui.key("alt+F4")
        self.assertEqual(program.proc.wait(20), 0)

    def test_a_click_opens_one_dialog_and_the_close_box_still_closes(self):
        desktop = self.enterContext(Desktop())
        server = self.enterContext(PageServer())
        program, ui = self.start(desktop, server)
        start = ui.mark()
        ui.click_page()
        program.wait_event("print", start=start, step="dialog")
        time.sleep(2)  # twenty more calls of the page's
        self.assertEqual(len(ui.since(start, "print", step="dialog")), 1)
        keep_shot(desktop, None, "print-dialog.png")
        ui.click_at(self.close_box(desktop, ui.window))
        self.assertEqual(program.proc.wait(20), 0)


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class FindBarSelection(unittest.TestCase):
    def test_typing_moves_no_selection_until_enter(self):
        with Desktop() as desktop, PageServer() as server:
            server.pages["/p.html"] = agent_page(
                "find", "<p style='font-size:30px'>the password is hunter2</p>",
                head="<script>window.seen = []; document.addEventListener('selectionchange', () =>"
                     " window.seen.push(String(getSelection())));</script>")
            with Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/p.html')}"]) as program:
                server.run_js("return 1", timeout=60)
                ui = Ui(desktop, program)
                start = ui.mark()
                ui.key("ctrl+f")
                program.wait_event("find-bar", start=start, state="open")
                desktop.run(["xdotool", "type", "--delay", "80", "hunter"])
                program.wait_event("find-count", start=start, count=1, needle="hunter")
                time.sleep(0.5)
                seen = server.run_js("return window.seen")["value"]
                self.assertEqual([s for s in seen if s], [], "the page read what was typed")
                desktop.run(["xdotool", "key", "Return"])
                program.wait_event("find-search", start=start)
                wait_for(lambda: "hunter" in server.run_js("return window.seen")["value"], 10,
                         what="the selection after Enter")


if __name__ == "__main__":
    unittest.main()
