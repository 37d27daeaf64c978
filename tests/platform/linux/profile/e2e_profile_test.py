"""The web view's profile and downloads in a real window (the test build):
the sign-in cookie and local storage across a normal close and a kill, the
modes of the profile's files, the start on an unusable profile folder, and
downloads into the user's Downloads folder.

Every program here gets a private HOME whose user-dirs.dirs names its own
Downloads folder; pages come from loopback servers only.
"""

import base64
import gzip
import http.server
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from desktop_harness import Desktop, LoopbackServer, PageServer, Program, agent_page, wait_for  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
IDENTIFIER = "jp.corvexa.desktop"
FALLBACK_LINE = "cannot be used"


def profile_paths(env):
    data = os.path.join(env["XDG_DATA_HOME"], IDENTIFIER)
    return data, os.path.join(env["XDG_CACHE_HOME"], IDENTIFIER), os.path.join(data, "cookies.sqlite")


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def use_downloads_folder(desktop):
    folder = os.path.join(desktop.home, "Downloads")
    with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    return folder


def close_window(desktop, program):
    window = program.window_id()
    desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
    desktop.run(["xdotool", "key", "alt+F4"])  # openbox's Close
    return program.proc.wait(20)


def first_cookie_header(server, path, since):
    """The Cookie header of the first request for `path` after `since` requests."""
    found = wait_for(lambda: next(((p, c) for p, c in server.cookies[since:]
                                   if urllib.parse.urlsplit(p).path == path), None), 30,
                     what=f"a request for {path}")
    return found[1] or ""


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class SignInSurvives(unittest.TestCase):
    def test_persistent_cookie_and_storage_survive_a_close_and_a_kill(self):
        with Desktop() as desktop, PageServer() as server:
            server.pages["/login.html"] = agent_page("login")
            server.page_headers["/login.html"] = {"Set-Cookie": "sid=abc123; Max-Age=86400; Path=/; HttpOnly"}
            server.pages["/app.html"] = agent_page("app")
            data, cache, cookies = profile_paths(desktop.env)

            # 1: sign in, a session cookie and a stored item; a normal close.
            with Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/login.html')}"]) as program:
                set_up = ("document.cookie = 'session=1; Path=/';"
                          "localStorage.setItem('kept', 'yes'); return document.cookie")
                self.assertEqual(server.run_js(set_up, timeout=60), {"ok": True, "value": "session=1"})
                self.assertEqual(close_window(desktop, program), 0)
            for path, expected in ((data, 0o700), (cache, 0o700), (cookies, 0o600)):
                with self.subTest(path=path):
                    self.assertEqual(mode(path), expected)
            self.assertTrue(stat.S_ISREG(os.lstat(cookies).st_mode))

            # 2: the first request signs in; the session cookie is gone. A
            # cookie set by script, then a kill a second later.
            since = len(server.cookies)
            with Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/app.html')}"]) as program:
                header = first_cookie_header(server, "/app.html", since)
                self.assertIn("sid=abc123", header)
                self.assertNotIn("session=", header)
                self.assertEqual(server.run_js("return localStorage.getItem('kept')", timeout=60)["value"], "yes")
                server.run_js("document.cookie = 'late=1; Max-Age=86400; Path=/'; return 1")
                time.sleep(1)
                program.proc.send_signal(signal.SIGKILL)
                self.assertEqual(program.proc.wait(10), -signal.SIGKILL)

            # 3: both persistent cookies are sent, the stored item is there.
            since = len(server.cookies)
            with Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/app.html')}"]) as program:
                header = first_cookie_header(server, "/app.html", since)
                self.assertIn("sid=abc123", header)
                self.assertIn("late=1", header)
                self.assertEqual(server.run_js("return localStorage.getItem('kept')", timeout=60)["value"], "yes")
                self.assertNotIn(FALLBACK_LINE, program.stderr_text())
            self.assertEqual(mode(cookies), 0o600)


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class UnusableProfileFolder(unittest.TestCase):
    def assert_starts_in_memory(self, desktop, server, run_as=(), extra_env=None):
        """Starts the program, checks that the page works and that stderr
        has exactly one line about the folder; returns that line."""
        server.pages["/p.html"] = agent_page("p")
        server.page_headers["/p.html"] = {"Set-Cookie": "sid=abc123; Max-Age=86400; Path=/"}
        args = [*run_as, AGENT_TEST, f"--desktop-url={server.url('/p.html')}"]
        with Program(desktop, args[0], args[1:], extra_env) as program:
            self.assertEqual(server.run_js("return document.cookie.length >= 0", timeout=60)["value"], True)
            self.assertIsNone(program.proc.poll())
            lines = [l for l in program.stderr_text().splitlines() if FALLBACK_LINE in l]
        self.assertEqual(len(lines), 1, program.stderr_text())
        self.assertIn("in memory", lines[0])
        return lines[0]

    def test_a_file_where_the_folder_should_be(self):
        with Desktop() as desktop, PageServer() as server:
            data, _, _ = profile_paths(desktop.env)
            with open(data, "w") as f:
                f.write("the user's own file")
            line = self.assert_starts_in_memory(desktop, server)
            self.assertIn(data, line)
            with open(data) as f:
                self.assertEqual(f.read(), "the user's own file")  # not replaced, not moved

    def test_an_unusable_cache_folder_keeps_nothing_in_the_data_folder(self):
        # The line on stderr means the run is in memory: the data folder,
        # usable itself, gets no cookie store and no engine data.
        with Desktop() as desktop, PageServer() as server:
            data, cache, cookies = profile_paths(desktop.env)
            with open(cache, "w") as f:
                f.write("the user's own file")
            line = self.assert_starts_in_memory(desktop, server)
            self.assertIn(cache, line)
            self.assertEqual(os.listdir(data) if os.path.isdir(data) else [], [])

    def test_a_read_only_home(self):
        with Desktop() as desktop, PageServer() as server:
            # A home of its own that its owner cannot write. Root ignores
            # file modes, so as root the program runs as "nobody".
            home = tempfile.mkdtemp(prefix="hm-e2e-rohome-")
            runtime = tempfile.mkdtemp(prefix="hm-e2e-rorun-")
            try:
                run_as = ()
                if os.geteuid() == 0:
                    for path in (home, runtime):
                        os.chown(path, 65534, 65534)
                    run_as = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
                os.chmod(home, 0o555)
                env = {"HOME": home, "XDG_RUNTIME_DIR": runtime}
                for key in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
                    env[key] = ""
                line = self.assert_starts_in_memory(desktop, server, run_as, env)
                self.assertIn(home, line)
                self.assertEqual(os.listdir(home), [])
            finally:
                os.chmod(home, 0o755)
                shutil.rmtree(home, ignore_errors=True)
                shutil.rmtree(runtime, ignore_errors=True)


class FileServer(LoopbackServer):
    """Loopback server for the downloads: /file?name=&type=&disposition=
    answers with BODY; /packed?disposition= with PACKED, gzip-encoded;
    /aborted announces more than it sends and hangs up."""

    BODY = bytes(range(256)) * 64
    # Bytes that do not compress: encoded, the answer is longer than the
    # file it carries.
    PACKED = random.Random(7).randbytes(16384)

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
                if url.path == "/aborted":
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Disposition", 'attachment; filename="aborted.bin"')
                    self.send_header("Content-Length", str(10 * 1024 * 1024))
                    self.end_headers()
                    self.wfile.write(FileServer.BODY)
                    self.wfile.flush()
                    time.sleep(0.5)
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                body = FileServer.BODY
                self.send_response(200)
                self.send_header("Content-Type", q.get("type", "application/octet-stream"))
                if "disposition" in q:
                    self.send_header("Content-Disposition", q["disposition"])
                if url.path == "/packed":
                    body = gzip.compress(FileServer.PACKED, mtime=0)
                    self.send_header("Content-Encoding", "gzip")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        super().__init__(Handler)

    def url(self, path, **query):
        return f"http://127.0.0.1:{self.port}{path}?{urllib.parse.urlencode(query)}"


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class Downloads(unittest.TestCase):
    """One program for the class; each case starts downloads from the page
    and waits for the trace event of each outcome."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.folder = use_downloads_folder(cls.desktop)
        cls.opened = cls._record_opened_files()
        cls.server = cls.enterClassContext(PageServer())
        cls.files = cls.enterClassContext(FileServer())
        cls.server.pages["/p.html"] = agent_page("downloads")
        cls.server.pages["/plain.html"] = "shown as a page"
        cls.program = cls.enterClassContext(
            Program(cls.desktop, AGENT_TEST, [f"--desktop-url={cls.server.url('/p.html')}"]))
        cls.server.run_js("return 1", timeout=60)


    @classmethod
    def _record_opened_files(cls):
        """Makes a recorder the default application of the downloaded types
        and of folders; returns the file it appends each opened URI to."""
        log = os.path.join(cls.desktop.home, "opened-files.txt")
        script = os.path.join(cls.desktop.home, "record-file.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        os.chmod(script, 0o755)
        types = ("application/octet-stream", "text/plain", "application/x-harumona-test", "inode/directory")
        cls.desktop.add_desktop_entry("file-recorder.desktop",
                                      "[Desktop Entry]\nType=Application\nName=File recorder\n"
                                      f"Exec={script} %u\nNoDisplay=true\nMimeType={';'.join(types)};\n")
        with open(os.path.join(cls.desktop.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}=file-recorder.desktop\n" for t in types))
        return log

    def user_acts(self):
        """A click on the page's left edge, below where the download bars and
        notices sit and where nothing is: the user acting in the
        window, after which the page may start one download on its own
        again. Clicked again until the window has counted it."""
        for _ in range(3):
            start = self.program.mark()
            self.desktop.run(["xdotool", "mousemove", "--window", str(self.program.window_id()), "8", "300",
                              "click", "1"])
            try:
                self.program.wait_event("user-action", timeout=5, start=start)
                return
            except TimeoutError:
                continue
        self.fail("the window never counted the click")

    def download(self, start_js):
        """Runs `start_js` in the page after the user acted in the window;
        the trace event of the outcome."""
        self.user_acts()
        start = self.program.mark()
        # After the answer: a link that turns into a download first starts
        # a navigation, which cancels the page's pending fetches.
        self.server.run_js("return 1", then=start_js)
        at, found = self.program.wait_event(
            ("download-saved", "download-failed", "download-buttons"), start=start,
            where=lambda e: e.name != "download-buttons" or e.row == "asking")
        if found.name == "download-buttons":
            # A download the page started on its own whose length is not
            # known (an encoded answer) asks first: the user saves it.
            save = found.save.split(",")
            self.desktop.run(["xdotool", "mousemove", save[0], save[1], "click", "1"])
            _, found = self.program.wait_event(("download-saved", "download-failed"), start=at + 1)
        return found

    def user_clicks(self, href, download=None, channel="top"):
        """Puts a link over the top half of the page on `channel` and clicks
        it with the pointer, as the user would; the trace event of the
        outcome."""
        attr = "" if download is None else f"a.download = {download!r};"
        self.server.run_js(f"var a = document.createElement('a'); a.href = {href!r}; {attr}"
                           "a.textContent = 'link'; a.style.cssText = 'position:fixed;left:0;top:0;width:100%;"
                           "height:50%;display:block;z-index:2147483647;background:#eee';"
                           "a.addEventListener('click', () => setTimeout(() => a.remove(), 0));"
                           "document.body.appendChild(a);"
                           "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
                           "return 1", channel)
        start = self.program.mark()
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.program.window_id()), "200", "100",
                          "click", "1"])
        _, found = self.program.wait_event(("download-saved", "download-failed", "download-refused"), start=start)
        return found

    def click(self, href, download=None):
        attr = "" if download is None else f"a.download = {download!r};"
        return self.download(f"var a = document.createElement('a'); a.href = {href!r}; {attr}"
                             "document.body.appendChild(a); a.click(); a.remove()")

    def saved_path(self, outcome):
        self.assertTrue(outcome.matches("download-saved", label="main"), outcome)
        path = outcome.path
        self.assertEqual(os.path.dirname(path), self.folder)
        st = os.lstat(path)
        self.assertTrue(stat.S_ISREG(st.st_mode), path)
        self.assertEqual(st.st_mode & 0o111, 0, "a download must not be executable")
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_attachments_and_unshowable_types_land_with_their_bytes(self):
        cases = (
            ("attachment", self.files.url("/file", disposition='attachment; filename="report.bin"'), "report.bin"),
            ("attachment of a showable type", self.files.url("/file", type="text/plain",
                                                             disposition='attachment; filename="notes.txt"'),
             "notes.txt"),
            ("a type the view cannot show", self.files.url("/export.dat", type="application/x-harumona-test"),
             "export.dat"),
            # Its declared length is the encoded one: fewer bytes decoded is
            # no connection cut short.
            ("a gzip-encoded answer longer than its file",
             self.files.url("/packed", disposition='attachment; filename="packed.bin"'), "packed.bin"),
        )
        for what, url, name in cases:
            with self.subTest(what):
                path = self.saved_path(self.click(url))
                self.assertEqual(os.path.basename(path), name)
                self.assertEqual(self.read(path), FileServer.PACKED if name == "packed.bin" else FileServer.BODY)

    def test_blob_data_and_download_attribute(self):
        blob = ("var b = new Blob([new Uint8Array([0, 1, 2, 255, 10, 13])], {type: 'application/octet-stream'});"
                "var a = document.createElement('a'); a.href = URL.createObjectURL(b); a.download = 'blob.bin';"
                "document.body.appendChild(a); a.click(); a.remove()")
        path = self.saved_path(self.download(blob))
        self.assertEqual((os.path.basename(path), self.read(path)), ("blob.bin", bytes([0, 1, 2, 255, 10, 13])))

        # A data: address tells no origin: the user's click downloads it.
        data_url = "data:application/octet-stream;base64," + base64.b64encode(b"data bytes\x00").decode()
        path = self.saved_path(self.user_clicks(data_url, download="from-data.bin"))
        self.assertEqual((os.path.basename(path), self.read(path)), ("from-data.bin", b"data bytes\x00"))

        # <a download> on a page the view could show saves it instead
        # (same origin: the engine ignores the name for another origin's).
        path = self.saved_path(self.click("/plain.html", download="shown.txt"))
        self.assertEqual((os.path.basename(path), self.read(path)), ("shown.txt", b"shown as a page"))

    def test_same_name_again_is_numbered_and_the_first_file_stays(self):
        url = self.files.url("/file", disposition='attachment; filename="twice.bin"')
        first = self.saved_path(self.click(url))
        with open(first, "ab") as f:
            f.write(b"the user's edit")
        second = self.saved_path(self.click(url))
        third = self.saved_path(self.click(url))
        self.assertEqual([os.path.basename(p) for p in (first, second, third)],
                         ["twice.bin", "twice (1).bin", "twice (2).bin"])
        self.assertEqual(self.read(first), FileServer.BODY + b"the user's edit")
        self.assertEqual(self.read(third), FileServer.BODY)

    def test_unsafe_suggested_names_stay_plain_files_in_the_folder(self):
        outside = set(os.listdir(self.desktop.home))
        cases = (
            ('attachment; filename="../../escape.bin"', "escape.bin"),
            ('attachment; filename=".hidden"', "hidden"),
            ("attachment; filename*=UTF-8''..%2F.evil%0A.sh", None),
        )
        for disposition, name in cases:
            with self.subTest(disposition):
                path = self.saved_path(self.click(self.files.url("/file", disposition=disposition)))
                base = os.path.basename(path)
                if name is not None:
                    self.assertEqual(base, name)
                self.assertFalse(base.startswith("."), base)
                self.assertFalse(any(ord(c) < 0x20 for c in base), repr(base))
        with self.subTest("<a download> with folder parts"):
            blob = ("var a = document.createElement('a');"
                    "a.href = URL.createObjectURL(new Blob(['x'])); a.download = '../.profile';"
                    "document.body.appendChild(a); a.click(); a.remove()")
            base = os.path.basename(self.saved_path(self.download(blob)))
            self.assertFalse(base.startswith("."), base)
        self.assertEqual(set(os.listdir(self.desktop.home)), outside)

    def test_an_aborted_download_leaves_no_file(self):
        before = set(os.listdir(self.folder)) if os.path.isdir(self.folder) else set()
        outcome = self.click(self.files.url("/aborted"))
        self.assertTrue(outcome.matches("download-failed", label="main"), outcome)
        wait_for(lambda: set(os.listdir(self.folder)) == before, 10, what="the partial file to go")

    def test_the_window_says_where_each_download_went_and_opens_nothing(self):
        # No notification service runs here (no session bus), so the
        # window's own bar says it.
        # Each notice is picked by its file: an earlier test's last notice
        # may come in after this test began.
        start = self.program.mark()
        self.click(self.files.url("/aborted"))
        _, notice = self.program.wait_event("notice", start=start, label="main",
                                            sentence=lambda s: s.startswith("aborted.bin "))
        self.assertTrue(notice.sentence.startswith(f"aborted.bin could not be saved in {self.folder}: "), notice)
        start = self.program.mark()
        path = self.saved_path(self.click(self.files.url("/file", disposition='attachment; filename="told.bin"')))
        _, notice = self.program.wait_event("notice", start=start, label="main",
                                            sentence=lambda s: s.startswith("told.bin "))
        self.assertEqual(notice.sentence, f"told.bin was saved in {self.folder}")
        time.sleep(1)
        self.assertFalse(os.path.exists(self.opened), "a downloaded file was opened")

        # The bar's "Show folder" button, at the right end of the bar along
        # the bottom of the window, opens the folder and nothing in it.
        window = self.program.window_id()
        geometry = self.desktop.run(["xdotool", "getwindowgeometry", str(window)])
        width, height = (int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x"))
        self.desktop.run(["xdotool", "mousemove", "--window", str(window), str(width - 110), str(height - 25),
                          "click", "1"])
        self.program.wait_event("show-folder", start=start, folder=self.folder)
        wait_for(lambda: os.path.exists(self.opened), 10, what="the folder to be opened")
        with open(self.opened) as f:
            opened = f.read().splitlines()
        # GIO hands a local folder to the handler as a path or a file: URI.
        self.assertEqual([urllib.parse.unquote(o.removeprefix("file://")) for o in opened], [self.folder])
        self.assertTrue(os.path.exists(path))

if __name__ == "__main__":
    unittest.main()
