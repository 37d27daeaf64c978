"""The window as a browser, in the test build: the find bar, reload, history
and print keys, the hovered link's address, where new windows and the
context menu's link item go, and closing a page that asks first.

The service is the page server's 127.0.0.1 origin (admitted through
--desktop-url); "another origin" is the same server under localhost. The
desktop's default handler of http, https, mailto and tel is a recorder.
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
from desktop_harness import Desktop, PageServer, Program, agent_page, wait_for  # noqa: E402
from trace_vocabulary import event  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")

# WebKitContextMenuAction values of the items a trimmed menu must not have.
OPEN_LINK_IN_NEW_WINDOW, OPEN_IMAGE_IN_NEW_WINDOW, OPEN_FRAME_IN_NEW_WINDOW = 2, 5, 9
INSPECT_ELEMENT = 31
SPELLING_GUESS = 21
DOWNLOAD_LINK_TO_DISK, COPY_LINK_TO_CLIPBOARD = 3, 4
GO_FORWARD, STOP, RELOAD = 11, 12, 13

BIG = "style='font-size:40px; display:block; margin:8px 0'"


def use_downloads_folder(desktop):
    folder = os.path.join(desktop.home, "Downloads")
    with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    return folder


class WindowDriver:
    """Real input to the program's window on `desktop`, and its trace."""

    def __init__(self, desktop, program, server):
        self.desktop, self.program, self.server = desktop, program, server
        self.window = program.window_id()

    def key(self, *keys):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.window)])
        self.desktop.run(["xdotool", "key", "--clearmodifiers", *keys])

    def point(self, element_id, channel="top"):
        return self.server.run_js(
            f"const r = document.getElementById({json.dumps(element_id)}).getBoundingClientRect();"
            "return [Math.round(r.left + 5), Math.round(r.top + r.height / 2)];", channel)["value"]

    def click(self, element_id, button=1, channel="top"):
        x, y = self.point(element_id, channel)
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.window), str(x), str(y),
                          "click", str(button)])

    def mark(self):
        return self.program.mark()

    def wait(self, name, start, timeout=20, **fields):
        return self.program.wait_event(name, timeout, start, **fields)[1]

    def since(self, start, name=None, **fields):
        return self.program.since(start, name, **fields)

    def windows(self):
        out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.proc.pid)],
                               check=False)
        return [int(w) for w in out.split()]


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class BrowserWindow(unittest.TestCase):
    """One program for the file; the cases leave the window on the service's
    start page."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.opened = cls.desktop.record_opened_urls()
        cls.downloads = use_downloads_folder(cls.desktop)
        cls.server = cls.enterClassContext(PageServer())
        s = cls.server
        cls.start = s.url("/app.html")
        cls.other = s.url("/elsewhere.html?from=blank", host="localhost")
        cls.other_plain = s.url("/elsewhere.html?from=plain", host="localhost")
        s.pages["/app.html"] = agent_page("app", body=(
            "<p id='text'>needle one, Needle two, and a third NEEDLE.</p>"
            "<textarea id='field' rows='1' cols='30' style='font-size:30px'></textarea>"
            f"<a id='report' href='/report.bin' {BIG}>a download</a>"
            f"<a id='other' target='_blank' href='{cls.other}' {BIG}>other origin, new window</a>"
            f"<a id='own' target='_blank' href='/own.html?via=blank' {BIG}>own page, new window</a>"
            f"<a id='export' target='_blank' href='/export.bin' {BIG}>download as, new window</a>"
            f"<a id='second' href='/second.html' {BIG}>second page</a>"
            f"<button id='opener' {BIG} onclick=\"var w = window.open(); w.location = '/own.html?via=script'\">"
            "open empty, then send</button>"
            f"<button id='open-url' {BIG} onclick=\"window.open('/own.html?via=open')\">open a page</button>"
            f"<a id='mail' href='mailto:someone@example.com' {BIG}>mail</a>"
            f"<a id='plain-other' href='{cls.other_plain}' {BIG}>other origin, this window</a>"
))
        s.pages["/second.html"] = agent_page("second")
        s.pages["/own.html"] = agent_page("own")
        s.pages["/elsewhere.html"] = agent_page("elsewhere")
        s.pages["/export.bin"] = "exported bytes\n"
        s.page_headers["/export.bin"] = {"Content-Disposition": 'attachment; filename="export.bin"'}
        s.pages["/report.bin"] = "report bytes\n"
        s.page_headers["/report.bin"] = {"Content-Disposition": 'attachment; filename="report.bin"'}
        cls.program = cls.enterClassContext(Program(cls.desktop, AGENT_TEST, [f"--desktop-url={cls.start}"]))
        cls.ui = WindowDriver(cls.desktop, cls.program, s)
        s.run_js("return 1", timeout=30)

    def setUp(self):
        # Each case starts on the service's page with the keyboard in the page.
        if self.server.run_js("return location.href")["value"] != self.start:
            mark = self.ui.mark()
            self.server.run_js("return 1", then=f"location.href = {json.dumps(self.start)}")
            self.ui.wait("finished", mark, label="main", address=self.start)
            self.server.run_js("return 1")
        self.ui.click("text")

    def opened_urls(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().splitlines()

    def requests_for(self, path):
        return sum(1 for r in list(self.server.requests) if r.split("?")[0] == path)

    # ---- keys ----------------------------------------------------------------

    def test_find_bar_counts_steps_and_closes(self):
        mark = self.ui.mark()
        self.ui.key("ctrl+f")
        self.ui.wait("find-bar", mark, state="open")
        self.desktop.run(["xdotool", "type", "--delay", "50", "needle"])
        self.ui.wait("find-count", mark, count=3, needle="needle")
        # Typing only counted; the first Enter selects the first match.
        self.assertEqual(self.ui.since(mark, "find-search"), [])
        self.desktop.run(["xdotool", "key", "Return"])
        self.ui.wait("find-search", mark)
        self.desktop.run(["xdotool", "key", "Return"])
        self.ui.wait("find-step", mark, direction="next")
        self.desktop.run(["xdotool", "key", "shift+Return"])
        self.ui.wait("find-step", mark, direction="previous")
        self.desktop.run(["xdotool", "type", "--delay", "50", "zz"])
        self.ui.wait("find-count", mark, count=0, needle="needlezz")
        mark = self.ui.mark()
        self.desktop.run(["xdotool", "key", "BackSpace", "BackSpace"])
        self.ui.wait("find-count", mark, count=3, needle="needle")
        self.desktop.run(["xdotool", "key", "Escape"])
        self.ui.wait("find-bar", mark, state="closed")
        # Opened again it counts the last text, selected, so what the user
        # types replaces it, as in a browser.
        mark = self.ui.mark()
        self.ui.key("ctrl+f")
        self.ui.wait("find-count", mark, count=3, needle="needle")
        self.desktop.run(["xdotool", "type", "--delay", "50", "third"])
        last = self.ui.wait("find-count", mark, needle=lambda n: n.endswith("third"))
        self.assertEqual(last, event("find-count", count=1, needle="third"))
        self.desktop.run(["xdotool", "key", "Escape"])
        self.ui.wait("find-bar", mark, state="closed")

    def test_a_page_that_takes_a_key_keeps_it(self):
        self.server.run_js("window.__taken = 0; addEventListener('keydown', (e) => {"
                           " if (e.ctrlKey && e.key === 'f') { e.preventDefault(); __taken++; } }); return 1")
        mark = self.ui.mark()
        self.ui.key("ctrl+f")
        wait_for(lambda: self.server.run_js("return __taken")["value"] == 1, 10, what="the page's own Ctrl+F")
        time.sleep(0.5)
        self.assertEqual(self.ui.since(mark, "find-bar", state="open"), [])

    def test_f5_and_ctrl_r_reload(self):
        for key in ("F5", "ctrl+r"):
            with self.subTest(key=key):
                before = self.requests_for("/app.html")
                mark = self.ui.mark()
                self.ui.key(key)
                self.ui.wait("finished", mark, label="main", address=self.start)
                self.assertEqual(self.requests_for("/app.html"), before + 1)
                self.server.run_js("return 1")
                self.ui.click("text")
                # The key press after a browser key reaches the page as usual.
                self.server.run_js("window.__keys = []; addEventListener('keydown', (e) => __keys.push(e.key));"
                                   "return 1")
                self.ui.key("a")
                wait_for(lambda: self.server.run_js("return __keys")["value"] == ["a"], 10,
                         what="the next key to reach the page")

    def test_alt_left_and_right_go_back_and_forward(self):
        mark = self.ui.mark()
        self.ui.click("second")
        second = self.server.url("/second.html")
        self.ui.wait("commit", mark, label="main", address=second)
        self.server.run_js("return 1")
        mark = self.ui.mark()
        self.ui.key("alt+Left")
        self.ui.wait("commit", mark, label="main", address=self.start)
        self.server.run_js("return 1")
        mark = self.ui.mark()
        self.ui.key("alt+Right")
        self.ui.wait("commit", mark, label="main", address=second)

    def test_ctrl_p_opens_the_print_dialog(self):
        mark = self.ui.mark()
        self.ui.key("ctrl+p")
        self.ui.wait("print-dialog", mark, step="open")
        dialog = wait_for(lambda: [w for w in self.ui.windows() if w != self.ui.window], 20,
                          what="the print dialog")[0]
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(dialog)])
        self.desktop.run(["xdotool", "key", "Escape"])
        self.ui.wait("print-dialog", mark, step="cancel")
        wait_for(lambda: self.ui.windows() == [self.ui.window], 10, what="the dialog to close")

    # ---- the hovered link -----------------------------------------------------

    def test_the_hovered_link_shows_its_address(self):
        mark = self.ui.mark()
        x, y = self.ui.point("other")
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.ui.window), str(x), str(y)])
        self.ui.wait("link-status", mark, address=self.other)
        x, y = self.ui.point("text")
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.ui.window), str(x), str(y)])
        self.ui.wait("link-status", mark, address="none")

    # ---- new windows ------------------------------------------------------------

    def test_a_link_to_another_origin_opens_in_the_default_handler(self):
        mark = self.ui.mark()
        self.ui.click("other")
        wait_for(lambda: self.opened_urls(), 15, what="the recorder")
        self.assertEqual(self.opened_urls(), [self.other])
        self.assertIn(event("new-window", route="default-handler", address=self.other, user=True),
                      self.ui.since(mark, "new-window"))
        self.assertEqual(self.server.run_js("return location.href")["value"], self.start)
        self.assertEqual(self.ui.windows(), [self.ui.window])
        os.remove(self.opened)

    def test_a_ctrl_shift_or_middle_click_asks_for_a_new_window(self):
        for how, press in (("ctrl", ["keydown", "ctrl", "click", "1", "keyup", "ctrl"]),
                           ("shift", ["keydown", "shift", "click", "1", "keyup", "shift"]),
                           ("middle", ["click", "2"])):
            with self.subTest(how):
                x, y = self.ui.point("plain-other")
                self.desktop.run(["xdotool", "mousemove", "--window", str(self.ui.window), str(x), str(y), *press])
                wait_for(lambda: self.opened_urls(), 15, what="the recorder")
                self.assertEqual(self.opened_urls(), [self.other_plain])
                self.assertEqual(self.server.run_js("return location.href")["value"], self.start)
                os.remove(self.opened)

    def test_the_services_own_new_windows_load_in_the_window(self):
        for element, address, followed in (("own", self.server.url("/own.html?via=blank"), False),
                                           ("open-url", self.server.url("/own.html?via=open"), False),
                                           ("opener", self.server.url("/own.html?via=script"), True)):
            with self.subTest(element):
                mark = self.ui.mark()
                self.ui.click(element)
                self.ui.wait("commit", mark, label="main", address=address)
                routes = self.ui.since(mark, "new-window")
                expected = [event("new-window", route="main", address=address, user=True)]
                if followed:  # opened empty, then sent there by the page
                    expected.insert(0, event("new-window", route="follow", address="", user=True))
                self.assertEqual(routes, expected)
                self.assertEqual(self.ui.windows(), [self.ui.window])
                self.server.run_js("return 1")
                self.setUp()
        self.assertFalse(self.opened_urls())

    def test_a_download_address_in_a_new_window_saves_the_file(self):
        mark = self.ui.mark()
        self.ui.click("export")
        saved = self.ui.wait("download-saved", mark, label="main")
        path = os.path.join(self.downloads, "export.bin")
        self.assertEqual(saved.path, path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"exported bytes\n")
        self.assertEqual(self.server.run_js("return location.href")["value"], self.start)

        # No notification service here: the window's bar says it. This
        # desktop has no program for folders, so "Show folder" cannot open
        # it, and the bar says so with the folder's path.
        self.ui.wait("notice", mark, label="main", sentence=f"export.bin was saved in {self.downloads}")
        geometry = self.desktop.run(["xdotool", "getwindowgeometry", str(self.ui.window)])
        width, height = (int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x"))
        mark = self.ui.mark()
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.ui.window), str(width - 110),
                          str(height - 25), "click", "1"])
        self.ui.wait("show-folder-failed", mark)
        self.ui.wait("notice", mark, label="main",
                     sentence=f"The folder could not be opened. It is at {self.downloads}")
        self.assertFalse(self.opened_urls())

    def test_a_window_the_user_did_not_ask_for_opens_nothing(self):
        target = self.server.url("/own.html?via=timer")
        other = self.server.url("/elsewhere.html?via=timer", host="localhost")
        mark = self.ui.mark()
        opened = self.server.run_js(
            f"const a = window.open({json.dumps(target)}); const b = window.open({json.dumps(other)});"
            "const c = window.open(); return [a === null, b === null, c === null]")
        self.assertEqual(opened, {"ok": True, "value": [True, True, True]})
        time.sleep(1.5)
        self.assertFalse([e for e in self.ui.since(mark) if "via=timer" in e.line or e.name == "new-window"])
        self.assertFalse(self.opened_urls())
        self.assertFalse(any("via=timer" in r for r in self.server.requests))

    # ---- the context menu -------------------------------------------------------

    def menu_on(self, element_id):
        mark = self.ui.mark()
        self.ui.click(element_id, button=3)
        items = self.ui.wait("context-menu", mark).items.split()
        for absent in (OPEN_LINK_IN_NEW_WINDOW, OPEN_IMAGE_IN_NEW_WINDOW, OPEN_FRAME_IN_NEW_WINDOW,
                       INSPECT_ELEMENT):
            self.assertNotIn(str(absent), items)
        return items

    def test_the_context_menus_link_item_follows_the_routing(self):
        with self.subTest("another origin: the default handler"):
            items = self.menu_on("other")
            self.assertEqual(items, ["open-link", "download-link", str(COPY_LINK_TO_CLIPBOARD)])
            time.sleep(0.5)
            self.desktop.run(["xdotool", "key", "Down", "Return"])
            wait_for(lambda: self.opened_urls(), 15, what="the recorder")
            self.assertEqual(self.opened_urls(), [self.other])
            self.assertEqual(self.server.run_js("return location.href")["value"], self.start)
            os.remove(self.opened)
        with self.subTest("the service: the window"):
            items = self.menu_on("second")
            self.assertEqual(items[0], "open-link", items)
            time.sleep(0.5)
            mark = self.ui.mark()
            self.desktop.run(["xdotool", "key", "Down", "Return"])
            self.ui.wait("commit", mark, label="main", address=self.server.url('/second.html'))
        self.setUp()
        with self.subTest("the service's download address: the user's choice saves the file"):
            items = self.menu_on("report")
            self.assertEqual(items[0], "open-link", items)
            time.sleep(0.5)
            mark = self.ui.mark()
            self.desktop.run(["xdotool", "key", "Down", "Return"])
            path = os.path.join(self.downloads, "report.bin")
            ended = self.ui.wait(("download-saved", "download-refused", "download-failed"), mark)
            self.assertEqual(ended, event("download-saved", label="main", path=path))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"report bytes\n")
            self.assertEqual(self.server.run_js("return location.href")["value"], self.start)
        self.setUp()
        with self.subTest("the service's download address, Download Linked File: the user's own, saved"):
            os.remove(os.path.join(self.downloads, "report.bin"))
            items = self.menu_on("report")
            self.assertEqual(items[1], "download-link", items)
            time.sleep(0.5)
            mark = self.ui.mark()
            self.desktop.run(["xdotool", "key", "Down", "Down", "Return"])
            self.ui.wait("context-menu-download", mark)
            path = os.path.join(self.downloads, "report.bin")
            ended = self.ui.wait(("download-saved", "download-refused", "download-failed"), mark)
            self.assertEqual(ended, event("download-saved", label="main", path=path))
            self.assertEqual(self.server.run_js("return location.href")["value"], self.start)
        with self.subTest("no link: no link item, and nothing that would do nothing"):
            items = self.menu_on("text")
            self.desktop.run(["xdotool", "key", "Escape"])
            self.assertNotIn("open-link", items)
            self.assertIn(str(RELOAD), items)
            # Loaded, and just sent here by the page: no Stop, no Forward.
            self.assertNotIn(str(STOP), items)
            self.assertNotIn(str(GO_FORWARD), items)
        with self.subTest("mailto: opens in the mail program, is not downloaded"):
            items = self.menu_on("mail")
            self.desktop.run(["xdotool", "key", "Escape"])
            self.assertEqual(items, ["open-link", str(COPY_LINK_TO_CLIPBOARD)])

    def test_text_fields_are_spell_checked(self):
        # The user's languages; this desktop's locale (C) names none, so
        # American English. A misspelt word's menu offers the checker's guesses.
        self.ui.click("field")
        self.desktop.run(["xdotool", "type", "--delay", "30", "helo "])
        time.sleep(0.5)
        items = self.menu_on("field")  # on the word, at the field's left
        self.desktop.run(["xdotool", "key", "Escape"])
        self.assertIn(str(SPELLING_GUESS), items)


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class ClosingAsksThePage(unittest.TestCase):
    ASKS = ("<script>addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });"
            "</script>")

    def start(self, desktop, server, head=""):
        server.pages["/page.html"] = agent_page("page", body=f"<p id='text' {BIG}>unsaved work</p>", head=head)
        program = self.enterContext(Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/page.html')}"]))
        ui = WindowDriver(desktop, program, server)
        server.run_js("return 1", timeout=30)
        ui.click("text")  # the engine asks only for a page the user has used
        return program, ui

    def test_a_page_without_a_handler_closes_at_once(self):
        desktop = self.enterContext(Desktop())
        server = self.enterContext(PageServer())
        program, ui = self.start(desktop, server)
        # The page's own window.close() closes nothing: only the user does.
        server.run_js("return 1", then="window.close()")
        time.sleep(1)
        self.assertIsNone(program.proc.poll())
        began = time.monotonic()
        ui.key("alt+F4")
        self.assertEqual(program.proc.wait(20), 0)
        self.assertLess(time.monotonic() - began, 5)

    def test_a_page_that_asks_gets_the_engines_dialog(self):
        # The engine's "leave this page?" dialog is drawn in the view, with
        # "Leave Page" focused: Esc stays, Enter leaves.
        desktop = self.enterContext(Desktop())
        server = self.enterContext(PageServer())
        program, ui = self.start(desktop, server, head=self.ASKS)
        with self.subTest("stay"):
            mark = ui.mark()
            ui.key("alt+F4")
            ui.wait("close", mark, step="asked")
            time.sleep(1.5)
            self.assertIsNone(program.proc.poll(), "closed without asking")
            ui.key("Escape")
            time.sleep(1.5)
            self.assertIsNone(program.proc.poll())
            self.assertEqual(ui.since(mark, "close", step="agreed"), [])
            self.assertEqual(server.run_js("return document.getElementById('text').textContent")["value"],
                             "unsaved work")
        with self.subTest("leave"):
            mark = ui.mark()
            ui.key("alt+F4")
            ui.wait("close", mark, step="asked")
            time.sleep(1)
            ui.key("Return")
            self.assertEqual(program.proc.wait(20), 0)
            self.assertTrue(ui.since(mark, "close", step="agreed"))

    def test_after_staying_and_using_the_page_its_window_close_closes_nothing(self):
        desktop = self.enterContext(Desktop())
        server = self.enterContext(PageServer())
        # Asks while window.ask is set: the page's own close is then let go
        # by its handler, and only the window decides.
        program, ui = self.start(desktop, server, head=(
            "<script>window.ask = true; addEventListener('beforeunload', (e) => {"
            " if (window.ask) { e.preventDefault(); e.returnValue = ''; } });</script>"))
        mark = ui.mark()
        ui.key("alt+F4")
        ui.wait("close", mark, step="asked")
        time.sleep(1)
        ui.key("Escape")
        time.sleep(1)
        ui.click("text")
        server.run_js("window.ask = false; return 1", then="window.close()")
        time.sleep(1.5)
        self.assertIsNone(program.proc.poll(), "the page closed the window the user stayed in")
        self.assertEqual(ui.since(mark, "close", step="agreed"), [])


if __name__ == "__main__":
    unittest.main()
