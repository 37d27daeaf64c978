"""Hostile pages and planted files, in a real window (the test build): links
planted in the Downloads folder, a download cut off by the end of the
session, downloads a page or another site's frame starts on its own, an
address of the private scheme that carries markup, profile folders found
with wide modes, and the confinement of the engine's content process.

Every program here gets a private HOME whose user-dirs.dirs names its own
Downloads folder; pages come from loopback servers only.
"""

import http.server
import os
import signal
import stat
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux) and the helpers of the tests of profile/.
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "profile"))
from desktop_harness import Desktop, LoopbackServer, PageServer, Program, agent_page, live_processes, wait_for  # noqa: E402
from trace_vocabulary import event  # noqa: E402
from e2e_profile_test import FileServer, mode, profile_paths, use_downloads_folder  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
STAGING_PREFIX = ".harumona-partial-"
OUTCOMES = ("download-saved", "download-failed", "download-refused")
NO_SANDBOX_LINE = "without the sandbox"


def disposition(name):
    return "attachment; filename*=UTF-8''" + urllib.parse.quote(name, safe="")


def tree(folder):
    """Every path under `folder`, relative, with links not followed."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def links_in(folder):
    return sorted(n for n in os.listdir(folder) if os.path.islink(os.path.join(folder, n)))


def group_processes(pgid, prefix):
    """PIDs of the processes of group `pgid` whose name starts with `prefix`."""
    return [p.pid for p in live_processes() if p.pgid == pgid and p.comm.startswith(prefix)]


class DownloadDriver:
    """Starts downloads in the window of `program` and waits for their
    outcome in the trace."""

    def __init__(self, desktop, server, program):
        self.desktop, self.server, self.program = desktop, server, program

    def user_clicks_at(self, x, y):
        # Counted by the window before the page is told to do anything. A
        # click while a download's bar is going (it covers the top of the
        # page) is the bar's, not the page's: the user clicks again.
        def counted():
            start = self.program.mark()
            self.desktop.run(["xdotool", "mousemove", "--window", str(self.program.window_id()), str(x), str(y),
                              "click", "1"])
            try:
                self.program.wait_event("user-action", start=start, timeout=2)
                return True
            except TimeoutError:
                return False
        wait_for(counted, 20, interval=0, what="the window to count the click")

    def outcome(self, start, count=1, timeout=30):
        """The next `count` outcome events after trace event `start`."""
        found = []
        for _ in range(count):
            i, e = self.program.wait_event(OUTCOMES, start=start, timeout=timeout)
            found.append(e)
            start = i + 1
        return found if count > 1 else found[0]

    def page_downloads(self, href, channel="top", download=None):
        """The page on `channel` clicks a link from script (no gesture)
        once its answer is posted; the trace index to wait from."""
        attr = "" if download is None else f"a.download = {download!r};"
        start = self.program.mark()
        self.server.run_js("return 1", channel, then=f"var a = document.createElement('a'); a.href = {href!r};"
                                                    f"{attr} document.body.appendChild(a); a.click(); a.remove()")
        return start

    def link_over_page(self, href, channel="top"):
        """A link over the top half of the document on `channel`."""
        self.server.run_js(f"var a = document.createElement('a'); a.href = {href!r}; a.textContent = 'link';"
                           "a.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:50%;display:block;"
                           "z-index:2147483647;background:#eee';"
                           "a.addEventListener('click', () => setTimeout(() => a.remove(), 0));"
                           "document.body.appendChild(a);"
                           "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
                           "return 1", channel)


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class PlantedFilesAndNames(unittest.TestCase):
    """One program; each case starts downloads after the user acted in the
    window (a click where the page has nothing), as the user would."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.folder = use_downloads_folder(cls.desktop)
        os.makedirs(cls.folder)
        cls.server = cls.enterClassContext(PageServer())
        cls.files = cls.enterClassContext(FileServer())
        cls.server.pages["/p.html"] = agent_page("downloads")
        cls.program = cls.enterClassContext(
            Program(cls.desktop, AGENT_TEST, [f"--desktop-url={cls.server.url('/p.html')}"]))
        cls.server.run_js("return 1", timeout=60)
        cls.driver = DownloadDriver(cls.desktop, cls.server, cls.program)

    def download(self, name):
        self.driver.user_clicks_at(8, 8)
        start = self.driver.page_downloads(self.files.url("/file", disposition=disposition(name)))
        return self.driver.outcome(start)

    def saved_name(self, outcome):
        prefix = f"{self.folder}/"
        self.assertTrue(outcome.matches("download-saved", label="main", path=lambda p: p.startswith(prefix)), outcome)
        return outcome.path[len(prefix):]

    def test_planted_links_are_neither_followed_nor_replaced(self):
        home = self.desktop.home
        targets = {"id_key": b"the user's key\n", "bashrc": b"the user's shell setup\n"}
        for name, data in targets.items():
            with open(os.path.join(home, name), "wb") as f:
                f.write(data)
        planted = {
            "report.pdf.wkdownload": "../id_key",  # where the engine writes its partial file
            "notes.txt": "../bashrc",              # the name itself
            "gone.bin": "../missing",              # a link to nothing
        }
        for name, target in planted.items():
            os.symlink(target, os.path.join(self.folder, name))
        cases = (("report.pdf", "report.pdf"), ("notes.txt", "notes (1).txt"), ("gone.bin", "gone (1).bin"))
        for suggested, expected in cases:
            with self.subTest(suggested):
                saved = self.saved_name(self.download(suggested))
                self.assertEqual(saved, expected)
                path = os.path.join(self.folder, saved)
                st = os.lstat(path)
                self.assertTrue(stat.S_ISREG(st.st_mode), saved)
                self.assertEqual(st.st_mode & 0o111, 0)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), FileServer.BODY)
        for name, data in targets.items():
            with open(os.path.join(home, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertFalse(os.path.lexists(os.path.join(home, "missing")))
        self.assertEqual(links_in(self.folder), sorted(planted))
        self.assertEqual([p for p in tree(home) if p.endswith("~")], [], "a backup file was made")
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(STAGING_PREFIX)], [])

    def test_names_lose_invisible_characters_and_separators(self):
        # The engine itself makes some of these '_' before the program sees
        # the name; either way nothing invisible is left.
        cases = (
            ("zero\u200bwidth.txt", "zero_width.txt"),
            ("word\u2060joiner.txt", "word_joiner.txt"),
            ("\ufeffbom.txt", "_bom.txt"),
            ("photo.jpg\u2028\u2029.desktop", "photo.jpg  .desktop"),
            ("wide\u3000space.txt", "wide space.txt"),
            ("nb\u00a0space.txt", "nb space.txt"),
            ("mark\u200e.txt", "mark_.txt"),
            ("invoice\u202etxt.exe", "invoice_txt.exe"),
            ("partial.bin.wkdownload", "partial.bin_wkdownload"),
        )
        for suggested, expected in cases:
            with self.subTest(repr(suggested)):
                self.assertEqual(self.saved_name(self.download(suggested)), expected)


class SlowServer(LoopbackServer):
    """/slow announces a large attachment, sends a first part and then holds
    the connection until the test ends."""

    FIRST = b"x" * 65536

    def __init__(self):
        self.stop = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", 'attachment; filename="slow.bin"')
                self.send_header("Content-Length", str(100 * 1024 * 1024))
                self.end_headers()
                self.wfile.write(SlowServer.FIRST)
                self.wfile.flush()
                server.stop.wait(120)

        super().__init__(Handler)

    def __exit__(self, *exc):
        self.stop.set()
        super().__exit__(*exc)


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class SessionEnd(unittest.TestCase):
    def test_a_download_cut_off_by_sigterm_leaves_no_partial_file_after_the_next_start(self):
        with Desktop() as desktop, PageServer() as server, SlowServer() as slow:
            folder = use_downloads_folder(desktop)
            os.makedirs(folder)
            # The user's own things, some named like the program's folders.
            elsewhere = os.path.join(desktop.home, "projects")
            os.makedirs(elsewhere)
            with open(os.path.join(elsewhere, "plan.txt"), "w") as f:
                f.write("plan")
            with open(os.path.join(folder, "keep.txt"), "w") as f:
                f.write("keep")
            with open(os.path.join(folder, STAGING_PREFIX + "file"), "w") as f:
                f.write("a file of that name")
            os.symlink(elsewhere, os.path.join(folder, STAGING_PREFIX + "link"))
            mine = sorted(os.listdir(folder))
            server.pages["/p.html"] = agent_page("p")
            args = [f"--desktop-url={server.url('/p.html')}"]

            with Program(desktop, AGENT_TEST, args) as program:
                server.run_js("return 1", timeout=60)
                driver = DownloadDriver(desktop, server, program)
                driver.user_clicks_at(8, 8)
                driver.page_downloads(f"http://127.0.0.1:{slow.port}/slow")

                def partial():
                    return [p for p in tree(folder) if p.startswith(STAGING_PREFIX) and "/" in p
                            and os.path.getsize(os.path.join(folder, p)) > 0]
                wait_for(partial, 30, what="the first bytes of the download")
                # The session ends: every process of the program gets SIGTERM.
                os.killpg(program.proc.pid, signal.SIGTERM)
                program.proc.wait(20)
            self.assertNotEqual(sorted(os.listdir(folder)), mine, "the cut-off download left nothing to clean up")

            with Program(desktop, AGENT_TEST, args):
                server.run_js("return 1", timeout=60)
                self.assertEqual(sorted(os.listdir(folder)), mine)
            self.assertFalse([p for p in tree(folder) if "slow" in p])
            with open(os.path.join(elsewhere, "plan.txt")) as f:
                self.assertEqual(f.read(), "plan")


FRAME_STYLE = "position:fixed;left:0;top:0;width:100%;height:60%;border:0"


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class DriveByDownloads(unittest.TestCase):
    """The admitted page (127.0.0.1) holds a frame of another site
    (localhost, another origin) over its top part."""

    def test_frames_of_other_sites_and_repeated_downloads_need_the_user(self):
        with Desktop() as desktop, PageServer() as server, FileServer() as files:
            folder = use_downloads_folder(desktop)
            frame_src = server.url("/frame.html?ch=frame", host="localhost")
            frame_origin = f"http://localhost:{server.port}"
            server.pages["/top.html"] = agent_page("top", f"<iframe src='{frame_src}' style='{FRAME_STYLE}'></iframe>")
            server.pages["/frame.html"] = agent_page("frame")
            with Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/top.html')}"]) as program:
                server.run_js("return 1", timeout=60)
                server.run_js("return 1", "frame", timeout=60)
                driver = DownloadDriver(desktop, server, program)
                driver.user_clicks_at(8, 8)  # the user acted (on the frame, where it has nothing)

                # The frame, on its own: three links clicked from timers and a
                # file it made itself.
                start = program.mark()
                clicks = "".join(
                    f"setTimeout(() => {{ var a = document.createElement('a'); a.href = {files.url('/file', disposition=disposition(f'drive-by-{n}.bin'))!r};"
                    f" document.body.appendChild(a); a.click(); a.remove(); }}, {n * 1500});" for n in range(3))
                blob = ("setTimeout(() => { var a = document.createElement('a');"
                        " a.href = URL.createObjectURL(new Blob(['made here'])); a.download = 'made.bin';"
                        " document.body.appendChild(a); a.click(); a.remove(); }, 4500);")
                server.run_js("return 1", "frame", then=clicks + blob)
                refused = driver.outcome(start, count=4)
                for e in refused:
                    self.assertTrue(e.matches("download-refused", label="main"), e)
                # Said once, in the notice; the later ones only counted.
                wait_for(lambda: len(program.since(start, "notice-folded", label="main")) >= 3,
                         10, what="the three folded refusals")
                notices = [e.sentence for e in program.since(start, "notice", label="main")]
                self.assertEqual(notices, [f"A download of http://127.0.0.1:{files.port}/file from "
                                           f"{frame_origin} was refused: a frame of another site started it "
                                           "without a click"])
                self.assertEqual(os.listdir(folder) if os.path.isdir(folder) else [], [])

                # The user clicks the frame's link: that one is saved.
                driver.link_over_page(files.url("/file", disposition=disposition("clicked.bin")), "frame")
                start = program.mark()
                driver.user_clicks_at(200, 100)
                self.assertEqual(driver.outcome(start), event("download-saved", label="main", path=f"{folder}/clicked.bin"))

                # That click bought that one: the page's own right after it is refused.
                start = driver.page_downloads(files.url("/file", disposition=disposition("own-0.bin")))
                self.assertTrue(driver.outcome(start).matches("download-refused", label="main"))

                # The page's own: the first on its own is saved, the second refused.
                driver.user_clicks_at(8, 8)
                start = driver.page_downloads(files.url("/file", disposition=disposition("own-1.bin")))
                self.assertEqual(driver.outcome(start), event("download-saved", label="main", path=f"{folder}/own-1.bin"))
                start = driver.page_downloads(files.url("/file", disposition=disposition("own-2.bin")))
                self.assertTrue(driver.outcome(start).matches("download-refused", label="main"))
                _, notice = program.wait_event("notice", start=start, label="main",
                                               sentence=lambda s: s.startswith("A download of "))
                self.assertEqual(notice.sentence, f"A download of http://127.0.0.1:{files.port}/file from "
                                         f"http://127.0.0.1:{server.port} was refused: the page started another "
                                         "download without a new click")
                self.assertEqual(sorted(os.listdir(folder)), ["clicked.bin", "own-1.bin"])

                # The user acts again: the page may start one more.
                driver.user_clicks_at(8, 8)
                start = driver.page_downloads(files.url("/file", disposition=disposition("own-3.bin")))
                self.assertEqual(driver.outcome(start), event("download-saved", label="main", path=f"{folder}/own-3.bin"))


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class EngineErrorPages(unittest.TestCase):
    def test_an_address_of_the_private_scheme_with_markup_runs_nothing(self):
        with Desktop() as desktop, PageServer() as server:
            server.pages["/p.html"] = agent_page("p")
            beacon = server.url("/beacon")
            markup = (f"harumona-app:<svg/onload=fetch('{beacon}-script')>"
                      f"<img src='{beacon}-image'><script>fetch('{beacon}-tag')</script>")
            with Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/p.html')}"]) as program:
                server.run_js("return 1", timeout=60)
                start = program.mark()
                server.run_js("return 1", then=f"location.href = {markup!r}")
                i, _ = program.wait_event("own-error-page", start=start)
                program.wait_event("finished", start=i, label="main")
                time.sleep(2)  # a script or an image would have reached the server by now
                self.assertEqual([r for r in server.requests if r.startswith("/beacon")], [])


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class ProfileFoldersFoundOpen(unittest.TestCase):
    def test_folders_and_cookie_file_made_beforehand_are_narrowed(self):
        with Desktop() as desktop, PageServer() as server:
            data, cache, cookies = profile_paths(desktop.env)
            for path in (data, cache):
                os.makedirs(path)
                os.chmod(path, 0o755)
            with open(cookies, "wb"):
                pass
            os.chmod(cookies, 0o644)
            server.pages["/p.html"] = agent_page("p")
            with Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/p.html')}"]):
                server.run_js("localStorage.setItem('a', 'b'); return 1", timeout=60)
            for path, expected in ((data, 0o700), (cache, 0o700), (cookies, 0o600)):
                with self.subTest(path=path):
                    self.assertEqual(mode(path), expected)


def web_processes(program):
    return wait_for(lambda: group_processes(program.proc.pid, b"WebKitWebProces"), 30,
                    what="the engine's web process")


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class ContentSandbox(unittest.TestCase):
    def test_the_web_process_has_its_own_mounts_and_no_view_of_home(self):
        with Desktop() as desktop, PageServer() as server:
            secret = os.path.join(desktop.home, "secret.txt")
            with open(secret, "w") as f:
                f.write("not for pages")
            server.pages["/p.html"] = agent_page("p")
            with Program(desktop, AGENT_TEST, [f"--desktop-url={server.url('/p.html')}"]) as program:
                server.run_js("return 1", timeout=60)
                ours = os.readlink(f"/proc/{program.proc.pid}/ns/mnt")
                for pid in web_processes(program):
                    with self.subTest(pid=pid):
                        self.assertNotEqual(os.readlink(f"/proc/{pid}/ns/mnt"), ours)
                        root = f"/proc/{pid}/root"
                        self.assertTrue(os.path.isdir(root + "/usr/lib"), "the process's view of files")
                        self.assertFalse(os.path.exists(root + secret))
                self.assertNotIn(NO_SANDBOX_LINE, program.stderr_text())

    def test_without_a_working_bubblewrap_it_runs_unconfined_and_says_so_before_loading(self):
        # Bubblewrap made to fail in a mount namespace of the test's own
        # (with a user namespace where the test is not root).
        user = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
        wrapper = ["unshare", *user, "--mount", "--propagation", "private", "--", "sh", "-c",
                   'mount --bind /bin/false /usr/bin/bwrap && exec "$0" "$@"', AGENT_TEST]
        with Desktop() as desktop, PageServer() as server:
            server.pages["/p.html"] = agent_page("p")
            with Program(desktop, wrapper[0], [*wrapper[1:], f"--desktop-url={server.url('/p.html')}"]) as program:
                self.assertEqual(server.run_js("return 1 + 1", timeout=60)["value"], 2)
                lines = [l for l in program.stderr_text().splitlines() if NO_SANDBOX_LINE in l]
                self.assertEqual(len(lines), 1, program.stderr_text())
                # The window's lasting bar is up before the page starts loading.
                trace = program.since(0)
                bar = program.wait_event("no-sandbox-bar", 1, label="main")[0]
                first_load = program.wait_event("started", 1, label="main")[0]
                self.assertLess(bar, first_load, trace[:first_load + 1])
                shot = os.path.join(desktop.home, "no-sandbox.png")
                desktop.screenshot(shot, program.window_id())
                if os.environ.get("HARUMONA_KEEP_SHOTS"):
                    import shutil
                    shutil.copy(shot, os.environ["HARUMONA_KEEP_SHOTS"])
                ours = os.readlink(f"/proc/{program.proc.pid}/ns/mnt")
                for pid in web_processes(program):
                    self.assertEqual(os.readlink(f"/proc/{pid}/ns/mnt"), ours)


if __name__ == "__main__":
    unittest.main()
