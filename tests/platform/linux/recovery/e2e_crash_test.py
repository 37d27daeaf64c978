"""The window when the engine fails under it: the web process behind the
page killed or ended for its memory use comes back by itself, a page that
keeps stopping ends on the program's own message page, a download whose
server hangs up leaves the page alone, a page's "leave this page?" prompt
is asked once, and a run without a session bus leaves nothing behind.

Every server listens on the loopback interface.
"""

import http.server
import json
import os
import shutil
import signal
import socket
import socketserver
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from trace_vocabulary import event  # noqa: E402
from desktop_harness import Desktop, PageServer, Program, agent_page, live_processes, wait_for  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
BUILD_DIR = os.environ.get("HARUMONA_BUILD_DIR", tempfile.gettempdir())
LOAD_FAILURES = ("load-failure", "load-failure-kept", "load-failure-plain")


def processes():
    """(pid, comm, session id, parent pid) of every live process."""
    return [(p.pid, p.comm.decode("utf-8", "replace"), p.sid, p.ppid) for p in live_processes()]


def web_processes(program):
    """The pids of the program's web content processes (its session is its own)."""
    return [pid for pid, comm, sid, _ in processes() if sid == program.proc.pid and comm.startswith("WebKitWebProc")]


def kill_page(program):
    pids = wait_for(lambda: web_processes(program), 10, what="a web process")
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return pids


def message_page(program, start=0, timeout=30):
    i, page = program.wait_event("failure-page", timeout, start, label="main")
    return i, json.loads(page.probe)


def click(desktop, window, point):
    x, y = point
    desktop.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class KilledPage(unittest.TestCase):
    def setUp(self):
        self.server = self.enterContext(PageServer())
        self.server.pages["/login.html"] = agent_page("signed in")
        self.server.page_headers["/login.html"] = {"Set-Cookie": "sid=abc123; Max-Age=86400; Path=/"}
        self.server.pages["/app.html"] = agent_page("the app")
        self.desktop = self.enterContext(Desktop())

    def start(self, *extra_env):
        program = self.enterContext(Program(self.desktop, AGENT_TEST, [f"--desktop-url={self.server.url('/login.html')}"],
                                            dict(extra_env)))
        # Sign in, then go to the page that the kills hit.
        self.assertEqual(self.server.run_js("return document.title")["value"], "signed in")
        self.server.run_js("return 1", then="location.href = '/app.html'")
        self.url = self.server.url("/app.html")
        program.wait_event("finished", label="main", address=self.url)
        return program

    def test_a_killed_page_loads_again_by_itself_signed_in(self):
        program = self.start()
        _, commit = program.wait_event("commit", label="main", address=self.url)
        before = len(self.server.cookies)
        mark = program.mark()
        killed_at = time.monotonic()
        kill_page(program)
        i, ended = program.wait_event("engine-end", 10, mark, label="main")
        self.assertEqual(ended, event("engine-end", label="main", why="crashed", address=self.url, action="reload"))
        j, again = program.wait_event("commit", 10, i, label="main", address=self.url)
        self.assertEqual(again, commit)  # in place: the same history
        program.wait_event("finished", 10, j, label="main", address=self.url)
        self.assertLess(time.monotonic() - killed_at, 5)
        self.assertEqual(self.server.run_js("return document.title")["value"], "the app")
        self.assertTrue(self.server.invoke("get_idle_time")["ok"])
        self.assertIn(("/app.html", "sid=abc123"), self.server.cookies[before:])
        self.assertEqual(program.since(mark, "failure-page"), [])

    def test_four_kills_in_a_minute_end_on_the_message_page_and_retry_brings_it_back(self):
        program = self.start()
        window = program.window_id()
        mark = program.mark()
        for n in range(3):
            kill_page(program)
            i, ended = program.wait_event("engine-end", 10, mark, label="main")
            self.assertEqual(ended, event("engine-end", label="main", why="crashed", address=self.url, action="reload"), n)
            mark, _ = program.wait_event("finished", 10, i, label="main", address=self.url)
            self.assertEqual(self.server.run_js("return document.title")["value"], "the app")
        requests = len(self.server.requests)
        kill_page(program)
        i, ended = program.wait_event("engine-end", 10, mark, label="main")
        self.assertEqual(ended, event("engine-end", label="main", why="crashed", address=self.url, action="message"))
        _, page = message_page(program, i)
        for part in ("ページが予期せず停止しました", "The page stopped unexpectedly", self.url,
                     "ページがクラッシュしました / The page crashed", "Retry"):
            self.assertIn(part, page["text"])
        self.assertEqual(page["links"], [self.url])
        self.assertEqual(page["origin"], "null")
        self.assertTrue(page["call"].startswith("rejected: "), page["call"])
        time.sleep(3)  # nothing reloads by itself
        self.desktop.screenshot(os.path.join(BUILD_DIR, "crash-message.png"), window)
        # (a poll the killed page had sent may still arrive)
        self.assertEqual([r for r in self.server.requests[requests:] if not r.startswith("/_agent")], [])

        mark = program.mark()
        click(self.desktop, window, page["button"])
        program.wait_event("finished", 10, mark, label="main", address=self.url)
        self.assertEqual(self.server.run_js("return document.title")["value"], "the app")
        self.assertTrue(self.server.invoke("get_idle_time")["ok"])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class MemoryLimit(unittest.TestCase):
    def test_a_page_past_the_memory_limit_is_reloaded_then_stopped(self):
        with PageServer() as server, Desktop() as desktop:
            # Takes 50 MB more every tenth of a second, touching all of it.
            server.pages["/hog.html"] = agent_page("hog", head="""<script>
              const kept = [];
              setInterval(() => kept.push(new Uint8Array(50 * 1024 * 1024).fill(1)), 100);
            </script>""")
            url = server.url("/hog.html")
            with Program(desktop, AGENT_TEST, [f"--desktop-url={url}"],
                         {"HARUMONA_TEST_WEB_MEMORY_LIMIT_MB": "600"}) as program:
                ends = []
                mark = 0
                while len(ends) < 4:
                    mark, ended = program.wait_event("engine-end", 30, mark, label="main")
                    ends.append((ended.why, ended.address, ended.action))
                    mark += 1
                self.assertEqual(ends, [("out_of_memory", url, "reload")] * 3 + [("out_of_memory", url, "message")])
                _, page = message_page(program, mark)
                self.assertIn("メモリが不足したためページが停止しました / The page ran out of memory", page["text"])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Site:
    """A loopback server on a port of the test's choosing, so the same site
    can go away and come back. `pages` maps a path to a page; `handle(handler)`
    may answer a request itself first (true when it did)."""

    def __init__(self, port, pages, handle=None):
        self.requests = []
        site = self

        # HTTP/1.0: no connection outlives its request, so a closed site is gone.
        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                site.requests.append(self.path)
                if handle is not None and handle(self):
                    return
                body = pages.get(self.path, "not found").encode()
                self.send_response(200 if self.path in pages else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        class Threaded(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                pass

        self.httpd = Threaded(("127.0.0.1", port), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def window_size(desktop, window):
    out = desktop.run(["xdotool", "getwindowgeometry", "--shell", str(window)])
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


LEAVING_PAGE = """<!doctype html><meta charset='utf-8'><title>editing</title><body style='margin:0'>
<a href='/next.html' style='display:block;width:400px;height:200px;background:#ccc'>next</a>
<script>addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });</script>"""


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class LeavePrompt(unittest.TestCase):
    def test_one_prompt_then_the_message_page_then_recovery(self):
        port = free_port()
        pages = {"/leave.html": LEAVING_PAGE, "/next.html": "<!doctype html><title>next</title>next"}
        site = Site(port, pages)
        url, next_url = f"http://127.0.0.1:{port}/leave.html", f"http://127.0.0.1:{port}/next.html"
        try:
            with Desktop() as desktop, Program(desktop, AGENT_TEST, [f"--desktop-url={url}"]) as program:
                window = program.window_id()
                program.wait_event("finished", label="main", address=url)
                time.sleep(0.5)
                # A click in the page: the engine only lets a page ask once the user has used it.
                desktop.run(["xdotool", "mousemove", "--window", str(window), "600", "500", "click", "1"])
                time.sleep(0.3)
                site.close()
                site = None
                mark = program.mark()
                desktop.run(["xdotool", "mousemove", "--window", str(window), "100", "100", "click", "1"])
                i, _ = program.wait_event("leave-prompt", 10, mark, label="main", choice="asked")
                # The engine's own prompt, centred: "Leave Page" is its right button.
                width, height = window_size(desktop, window)
                time.sleep(0.3)
                desktop.run(["xdotool", "mousemove", "--window", str(window),
                             str(width // 2 + 88), str(height // 2 + 57), "click", "1"])
                j, _ = program.wait_event("load-failure",
                                         10, i, label="main", kind="connection_refused", address=next_url)
                program.wait_event("commit", 10, j, label="main", address=next_url)
                # The retries fail too, without asking; then the site is back.
                program.wait_event("load-failure", 10, j, label="main", retry=4000)
                site = Site(port, pages)
                program.wait_event("recovered", 10, j, label="main", address=next_url)
                prompts = program.since(mark, "leave-prompt")
                self.assertEqual(prompts[0], event("leave-prompt", label="main", choice="asked"))
                self.assertNotIn(event("leave-prompt", label="main", choice="asked"), prompts[1:])
        finally:
            if site is not None:
                site.close()


FILE_BODY = b"report contents\n" * 64
LINK_PAGE = ("<!doctype html><meta charset='utf-8'><title>the app</title><body style='margin:0'>"
             "<a href='/report.bin' style='display:block;width:400px;height:200px;background:#ccc'>report</a>")


def send_file_headers(handler, protocol):
    """The headers of /report.bin as an attachment with its whole length
    declared, on a connection that closes after it."""
    handler.protocol_version = protocol
    handler.close_connection = True
    handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    handler.send_header("Content-Disposition", "attachment; filename=report.bin")
    handler.send_header("Content-Length", str(len(FILE_BODY)))
    handler.end_headers()


class FileServer:
    """Answers /report.bin as an attachment; while `hang_up` is set it sends
    the headers and closes the connection before the first body byte."""

    def __init__(self):
        self.hang_up = True

    def __call__(self, handler):
        if handler.path != "/report.bin":
            return False
        # HTTP/1.1, where the declared length makes the early end a failure.
        send_file_headers(handler, "HTTP/1.1")
        if self.hang_up:
            handler.wfile.flush()
            handler.connection.shutdown(socket.SHUT_RDWR)
        else:
            handler.wfile.write(FILE_BODY)
        return True


class HalfFileServer:
    """Answers /report.bin over HTTP/1.0 with its whole length declared,
    sends half of it and closes: the engine ends such a body without an
    error."""

    def __call__(self, handler):
        if handler.path != "/report.bin":
            return False
        send_file_headers(handler, "HTTP/1.0")
        handler.wfile.write(FILE_BODY[: len(FILE_BODY) // 2])
        handler.wfile.flush()
        handler.connection.shutdown(socket.SHUT_RDWR)
        return True


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class DownloadCutShort(unittest.TestCase):
    def saved(self, desktop):
        path = os.path.join(desktop.home, "report.bin")
        if not os.path.exists(path):
            return False
        with open(path, "rb") as f:
            return f.read() == FILE_BODY

    def test_the_page_stays_the_failure_is_told_and_a_later_click_saves_the_file(self):
        files = FileServer()
        port = free_port()
        site = Site(port, {"/app.html": LINK_PAGE}, files)
        url, file_url = f"http://127.0.0.1:{port}/app.html", f"http://127.0.0.1:{port}/report.bin"
        try:
            with Desktop() as desktop, Program(desktop, AGENT_TEST, [f"--desktop-url={url}"]) as program:
                window = program.window_id()
                mark, _ = program.wait_event("finished", label="main", address=url)
                time.sleep(0.5)
                click(desktop, window, (100, 100))
                i, failure = program.wait_event(LOAD_FAILURES, 10, mark)
                self.assertEqual(failure, event("load-failure-kept", label="main", kind="connection_reset",
                                                address=file_url))
                _, notice = program.wait_event("notice", 10, i, label="main")
                self.assertIn("A download failed", notice.sentence)
                self.assertIn(file_url, notice.sentence)
                time.sleep(2.5)  # past the first retry step: nothing is retried, nothing replaced
                later = program.since(mark + 1, ("commit", "retry", "failure-page", "load-failure"))
                self.assertEqual(later, [])
                self.assertEqual(site.requests.count("/report.bin"), 1)

                files.hang_up = False
                mark = program.mark()
                click(desktop, window, (100, 100))
                program.wait_event("download-saved", 10, mark, label="main")
                self.assertTrue(self.saved(desktop))
                self.assertEqual(program.since(mark, "commit"), [])
        finally:
            site.close()

    def test_a_body_shorter_than_declared_is_a_failed_download_and_leaves_no_file(self):
        port = free_port()
        site = Site(port, {"/app.html": LINK_PAGE}, HalfFileServer())
        url = f"http://127.0.0.1:{port}/app.html"
        try:
            with Desktop() as desktop, Program(desktop, AGENT_TEST, [f"--desktop-url={url}"]) as program:
                window = program.window_id()
                mark, _ = program.wait_event("finished", label="main", address=url)
                time.sleep(0.5)
                click(desktop, window, (100, 100))
                _, ended = program.wait_event(("download-saved", "download-failed"), 15, mark)
                self.assertTrue(ended.matches("download-failed", label="main"), ended)
                _, notice = program.wait_event("notice", 10, mark, label="main")
                self.assertIn("the connection ended before the whole file arrived", notice.sentence)
                self.assertFalse(os.path.exists(os.path.join(desktop.home, "report.bin")))
                self.assertFalse([n for n in os.listdir(desktop.home) if n.startswith(".harumona-partial-")])
        finally:
            site.close()

    def test_a_retry_that_becomes_a_download_ends_the_recovery_on_the_page(self):
        files = FileServer()
        files.hang_up = False
        port = free_port()
        site = Site(port, {"/app.html": LINK_PAGE}, files)
        url, file_url = f"http://127.0.0.1:{port}/app.html", f"http://127.0.0.1:{port}/report.bin"
        try:
            with Desktop() as desktop, Program(desktop, AGENT_TEST, [f"--desktop-url={url}"]) as program:
                window = program.window_id()
                program.wait_event("finished", label="main", address=url)
                time.sleep(0.5)
                # The site is down when the link is followed: the message page.
                site.close()
                site = None
                mark = program.mark()
                click(desktop, window, (100, 100))
                i, failure = program.wait_event("load-failure", 10, mark, label="main")
                self.assertEqual(failure, event("load-failure", label="main", kind="connection_refused", address=file_url,
                                                retry=2000))
                program.wait_event("commit", 10, i, label="main", address=file_url)
                site = Site(port, {"/app.html": LINK_PAGE}, files)
                j, _ = program.wait_event("recovered-by-download", 10, i, label="main", address=file_url)
                program.wait_event("commit", 10, j, label="main", address=url)  # back on the page
                program.wait_event("download-saved", 10, j, label="main")
                self.assertTrue(self.saved(desktop))
                time.sleep(4.5)  # past the next retry step: nothing more
                self.assertEqual(program.since(j, ("retry", "load-failure")), [])
                self.assertEqual(site.requests.count("/report.bin"), 1)
        finally:
            if site is not None:
                site.close()


def tagged_processes(tag):
    """Pids of live processes whose environment holds `tag` (inherited from
    the program: what it started, and what those started)."""
    found = []
    needle = tag.encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle in f.read():
                    with open(f"/proc/{entry}/comm", "rb") as c:
                        found.append((int(entry), c.read().strip().decode()))
        except OSError:
            continue
    return found


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class NoSessionBus(unittest.TestCase):
    def test_a_run_without_a_session_bus_leaves_no_process_behind(self):
        # What GIO autolaunches where no bus is announced: without it this
        # run could not show the fault.
        self.assertTrue(shutil.which("dbus-launch"), "dbus-launch (dbus-x11) is not installed")
        with PageServer() as server, Desktop() as desktop:
            server.pages["/p.html"] = agent_page("p")
            env = {k: v for k, v in desktop.env.items() if k not in ("NO_AT_BRIDGE", "GTK_A11Y")}
            desktop.env = env  # as a desktop session without a bus starts it
            tag = f"HM_E2E_RUN={os.getpid()}-{time.monotonic_ns()}"
            name, _, value = tag.partition("=")
            program = Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/p.html')}"], {name: value})
            try:
                self.assertNotIn("DBUS_SESSION_BUS_ADDRESS", env)
                self.assertTrue(server.invoke("get_idle_time")["ok"])
                # What the page uses that may want a bus: a download's notice.
                started = tagged_processes(tag)
                program.proc.send_signal(signal.SIGTERM)
                program.proc.wait(10)
                # The engine's own helpers end a moment after the program.
                try:
                    wait_for(lambda: not tagged_processes(tag), 10, what="the program's processes to end")
                except TimeoutError:
                    self.fail(f"left behind: {tagged_processes(tag)} (running before the exit: {started})")
            finally:
                for pid, _ in tagged_processes(tag):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                program.close()


if __name__ == "__main__":
    unittest.main()
