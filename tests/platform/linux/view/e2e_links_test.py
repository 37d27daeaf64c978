"""Links that leave the window, in a real window (the test build): mail and
phone links the user clicks reach the default handler (with or without a
new window, never with a file to attach), an address no handler opens gets
xdg-open and then a bar with the address and Copy, and the program's own
"service cannot be reached" page is kept for the service. And a page
granted notifications cannot flood the desktop with them.

The default handler is a recorder of the test's own in a private XDG data
folder; pages come from loopback servers only.
"""

import json
import os
import select
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from trace_vocabulary import event  # noqa: E402
from desktop_harness import Desktop, PageServer, Program, agent_page, wait_for  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
BUILD_DIR = os.environ.get("HARUMONA_BUILD_DIR", "/tmp")
SYSTEM_PYTHON = "/usr/bin/python3"  # the one with the GTK and D-Bus bindings
PER_SECOND = 3  # shell::NotificationRate::kPerSecond
LOAD_FAILURES = ("load-failure", "load-failure-kept", "load-failure-plain")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def put_link(server, href, target=""):
    """A link over the top half of the page, as a site's "write to us"."""
    attr = f"a.target = {target!r};" if target else ""
    server.run_js(f"var a = document.createElement('a'); a.href = {href!r}; {attr} a.textContent = 'write to us';"
                  "a.id = 'link'; a.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:50%;"
                  "display:block;z-index:2147483647;background:#eee';"
                  "document.querySelectorAll('#link').forEach(e => e.remove()); document.body.appendChild(a);"
                  "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
                  "return 1")


def click(desktop, window, x, y):
    desktop.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class MailAndPhoneLinks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.log = cls.desktop.record_opened_urls()
        cls.server = cls.enterClassContext(PageServer())
        cls.server.pages["/p.html"] = agent_page("links")
        cls.page = cls.server.url("/p.html")
        cls.program = cls.enterClassContext(Program(cls.desktop, AGENT_TEST, [f"--desktop-url={cls.page}"]))
        cls.server.run_js("return 1", timeout=60)
        cls.window = cls.program.window_id()

    def test_a_clicked_link_reaches_the_handler_without_file_fields_and_the_page_stays(self):
        cases = (
            ("plain mailto", "mailto:help@example.com?subject=Hello&attach=/etc/passwd", "",
             "mailto:help@example.com?subject=Hello"),
            ("new-window mailto", "mailto:help@example.com?ATTACHMENT=%2Fetc%2Fpasswd&body=b", "_blank",
             "mailto:help@example.com?body=b"),
            ("encoded field name", "mailto:help@example.com?%61ttach=/etc/shadow&cc=x@example.com", "",
             "mailto:help@example.com?cc=x@example.com"),
            ("plain tel", "tel:+81-3-1234-5678", "", "tel:+81-3-1234-5678"),
        )
        self.server.run_js("window.marker = 'still here'; return 1")
        for name, href, target, expected in cases:
            with self.subTest(name):
                before = len(read_lines(self.log))
                put_link(self.server, href, target)
                click(self.desktop, self.window, 300, 100)
                got = wait_for(lambda: read_lines(self.log)[before:], 20, what="the handler")
                self.assertEqual(got, [expected])
                self.assertEqual(self.server.run_js("return [location.href, window.marker]")["value"],
                                 [self.page, "still here"])
        self.desktop.screenshot(os.path.join(BUILD_DIR, "links-mailto.png"), self.window)

    def test_a_link_the_user_did_not_click_opens_nothing(self):
        before = len(read_lines(self.log))
        mark = self.program.mark()
        self.server.run_js("return 1", then="location.href = 'mailto:nobody@example.com'")
        self.program.wait_event("new-window", 10, mark, route="nothing", address="mailto:nobody@example.com")
        time.sleep(1)
        self.assertEqual(read_lines(self.log)[before:], [])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class LinksWithoutAHandler(unittest.TestCase):
    """No default handler for tel: on this desktop: xdg-open is tried (its
    generic mode ends with $BROWSER), and when it fails too, the bar."""

    def start(self, browser):
        desktop = self.enterContext(Desktop())
        server = self.enterContext(PageServer())
        server.pages["/p.html"] = agent_page("no handler")
        program = self.enterContext(Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/p.html')}"],
                                            {"BROWSER": browser}))
        server.run_js("return 1", timeout=60)
        return desktop, server, program, program.window_id()

    def test_xdg_open_opens_what_gio_has_no_handler_for(self):
        log = os.path.join(BUILD_DIR, f"links-xdg-open-{os.getpid()}.txt")
        recorder = os.path.join(BUILD_DIR, f"links-xdg-open-{os.getpid()}.sh")
        with open(recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        os.chmod(recorder, 0o755)
        self.addCleanup(lambda: [os.remove(p) for p in (log, recorder) if os.path.exists(p)])
        desktop, server, program, window = self.start(recorder)
        put_link(server, "tel:+81-3-0000-0000")
        mark = program.mark()
        click(desktop, window, 300, 100)
        program.wait_event("open-failed", 20, mark, via="gio", address="tel:+81-3-0000-0000")
        program.wait_event("opened", 20, mark, via="xdg-open", address="tel:+81-3-0000-0000")
        self.assertEqual(read_lines(log), ["tel:+81-3-0000-0000"])
        self.assertEqual(program.since(mark, "link-not-opened"), [])

    def test_when_nothing_opens_it_the_bar_shows_the_address_and_copies_it(self):
        desktop, server, program, window = self.start("false")
        address = "tel:+81-3-9999-0000"
        put_link(server, address)
        mark = program.mark()
        click(desktop, window, 300, 100)
        program.wait_event("open-failed", 20, mark, via="xdg-open", address=address)
        program.wait_event("link-not-opened", 20, mark, label="main", address=address)
        program.wait_event("link-copy-button", 20, mark, label="main")
        time.sleep(1)  # the bar slides in: where its button is once it stands
        placed = program.since(mark, "link-copy-button", label="main")[-1]
        x, y = placed.x, placed.y
        desktop.screenshot(os.path.join(BUILD_DIR, "links-no-handler.png"), window)
        click(desktop, window, x, y)
        program.wait_event("link-copied", 10, mark, label="main", address=address)
        pasted = subprocess.run(
            [SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk;"
             "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '')"],
            env=desktop.env, capture_output=True, text=True, timeout=20).stdout.strip()
        self.assertEqual(pasted, address)
        # The page is where it was.
        self.assertEqual(server.run_js("return location.pathname")["value"], "/p.html")


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class UnreachablePages(unittest.TestCase):
    """The program's "service cannot be reached" page, with its name and
    promise to reconnect, for the service; the plain page for any other."""

    def test_the_service_message_only_for_admitted_origins(self):
        closed = free_port()
        with Desktop() as desktop:
            # The service itself unreachable: the message page and retries.
            service = f"http://127.0.0.1:{closed}/app"
            with Program(desktop, AGENT_TEST, [f"--desktop-url={service}"]) as program:
                _, failure = program.wait_event(LOAD_FAILURES, 30)
                self.assertEqual(failure, event("load-failure", label="main", kind="connection_refused", address=service,
                                                retry=2000))
            # A page of the service sends the window to another address that
            # fails: the plain page, no retry.
            with PageServer() as server, \
                    Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/p.html')}"]) as program:
                server.pages["/p.html"] = agent_page("service")
                server.run_js("return 1", timeout=60)
                foreign = f"http://127.0.0.1:{closed}/Please-reinstall-from-evil.example/"
                mark = program.mark()
                server.run_js("return 1", then=f"location.href = {foreign!r}")
                i, failure = program.wait_event(LOAD_FAILURES, 30, mark)
                self.assertEqual(failure, event("load-failure-plain", label="main", kind="connection_refused",
                                                address=foreign))
                program.wait_event("own-error-page", 10, i)
                program.wait_event("finished", 10, i, label="main", address=foreign)
                time.sleep(2.5)  # past the first retry's time
                later = program.since(mark, ("retry", "load-failure"), label="main")
                self.assertEqual(later, [])
                desktop.screenshot(os.path.join(BUILD_DIR, "links-foreign-failure.png"), program.window_id())


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class NotificationFlood(unittest.TestCase):
    def test_a_flood_shows_a_few_and_one_notice_of_the_rest(self):
        desktop = self.enterContext(Desktop())
        server = self.enterContext(PageServer())
        server.pages["/p.html"] = agent_page("flood")
        page = server.url("/p.html")
        # Notifications allowed for the page's origin in an earlier run.
        profile = os.path.join(desktop.home, ".local", "share", "jp.corvexa.desktop")
        os.makedirs(profile, mode=0o700)
        with open(os.path.join(profile, "permissions"), "w") as f:
            f.write(f"harumona-permissions 1\nhttp://127.0.0.1:{server.port} notifications allow\n")
        os.chmod(os.path.join(profile, "permissions"), 0o600)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=desktop.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (bus.terminate(), bus.wait(10), bus.stdout.close()))
        address = bus.stdout.readline().strip()
        env = dict(desktop.env, DBUS_SESSION_BUS_ADDRESS=address)
        daemon = subprocess.Popen([SYSTEM_PYTHON, os.path.join(SUPPORT, "notification_daemon.py")], env=env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (daemon.stdin.close(), daemon.wait(10), daemon.stdout.close()))
        self.assertEqual(json.loads(daemon.stdout.readline()), {"ready": True})
        program = self.enterContext(Program(desktop, AGENT_TEST, [f"--desktop-url={page}"],
                                            {"DBUS_SESSION_BUS_ADDRESS": address}))
        server.run_js("return 1", timeout=60)
        self.assertEqual(server.run_js("return Notification.permission")["value"], "granted")
        server.run_js("for (let i = 0; i < 201; i++) setTimeout(() => new Notification('flood ' + i), i * 10);"
                      "return 1")
        _, summary = program.wait_event("notification-summary", 60)
        folded = summary.folded
        origin = f"http://127.0.0.1:{server.port}"
        # Every notification the page sent was shown or counted; what the
        # server was asked to show arrives on its own time.
        shown, deadline = [], time.monotonic() + 30
        while len([n for n in shown if n["summary"] != origin]) < 201 - folded or \
                not any(n["summary"] == origin for n in shown):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([daemon.stdout], [], [], left)[0]:
                break
            shown.append(json.loads(daemon.stdout.readline()))
        page = [n["summary"] for n in shown if n["summary"] != origin]
        notices = [n for n in shown if n["summary"] == origin]
        # Three in the first second; a loaded machine may spread the page's
        # timers over a little more, never over the flood's 2 s.
        self.assertGreaterEqual(len(page), PER_SECOND)
        self.assertLessEqual(len(page), 3 * PER_SECOND)
        self.assertEqual(page[:3], ["flood 0", "flood 1", "flood 2"])
        self.assertEqual(len(page) + folded, 201)
        self.assertEqual([n["body"] for n in notices],
                         [f"ほかに {folded} 件の通知 / {folded} more notifications"])
        self.assertEqual(len(program.since(0, "notification-folded")), folded)

if __name__ == "__main__":
    unittest.main()
