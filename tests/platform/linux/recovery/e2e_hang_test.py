"""A page that stops responding, in a real window: a script that never ends
shows the program's bar after a few seconds, Reload brings the page back
through the crash recovery, Wait leaves the page to finish, and a page busy
for a moment shows nothing.

Every server listens on the loopback interface.
"""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The shared harnesses (tests/support/linux).
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "linux")
sys.path.insert(0, SUPPORT)
from desktop_harness import Desktop, PageServer, Program, agent_page  # noqa: E402

AGENT_TEST = os.environ.get("HARUMONA_AGENT_TEST", "")
BUILD_DIR = os.environ.get("HARUMONA_BUILD_DIR", tempfile.gettempdir())


def busy_for(ms):
    """Page script that keeps the page's thread busy for `ms` ms (forever for None)."""
    if ms is None:
        return "for (;;) {}"
    return f"const t = Date.now(); while (Date.now() - t < {ms}) {{}}"


@unittest.skipUnless(AGENT_TEST and os.path.exists(AGENT_TEST), "HARUMONA_AGENT_TEST is not set")
class HungPage(unittest.TestCase):
    def setUp(self):
        self.server = self.enterContext(PageServer())
        self.server.pages["/app.html"] = agent_page("the app")
        self.desktop = self.enterContext(Desktop())
        self.url = self.server.url("/app.html")
        self.program = self.enterContext(Program(self.desktop, AGENT_TEST, [f"--desktop-url={self.url}"]))
        self.assertEqual(self.server.run_js("return document.title", timeout=60)["value"], "the app")

    def hang(self, ms):
        """Starts the page's busy spell; the trace index it started at."""
        mark = self.program.mark()
        self.server.run_js("return 1", then=busy_for(ms))
        return mark

    def buttons(self, mark):
        """Where the bar's buttons are on the screen, once it shows."""
        i, _ = self.program.wait_event("hang-bar", 20, mark, label="main", state="shown")
        _, placed = self.program.wait_event("hang-buttons", 10, i, label="main")
        return {name: tuple(int(v) for v in placed[name].split(",")) for name in ("wait", "reload")}

    def press(self, point):
        self.desktop.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"])

    def report_responsive_property(self, mark):
        # What the view's own responsiveness property did meanwhile.
        changes = self.program.since(mark, "web-process-responsive")
        print(f"is-web-process-responsive while hung: {changes or 'unchanged'}", file=sys.stderr)

    def test_a_page_that_loops_forever_shows_the_bar_and_reload_brings_it_back(self):
        mark = self.hang(None)
        started = time.monotonic()
        buttons = self.buttons(mark)
        shown_after = time.monotonic() - started
        self.assertGreaterEqual(shown_after, 2.5)
        shot = os.path.join(BUILD_DIR, "hang-bar.png")
        self.desktop.screenshot(shot, self.program.window_id())
        print(f"bar shown after {shown_after:.1f} s; screenshot {shot}", file=sys.stderr)
        self.press(buttons["reload"])
        self.program.wait_event("hang-bar", 10, mark, label="main", state="reload")
        self.program.wait_event("engine-end", 20, mark, label="main", why="unresponsive", address=self.url,
                                action="reload")
        # The page is back, answering, and the bar is gone.
        self.assertEqual(self.server.run_js("return document.title", timeout=30)["value"], "the app")
        self.report_responsive_property(mark)
        later = self.program.mark()
        time.sleep(4)
        self.assertEqual(self.program.since(later, "hang-bar", label="main", state="shown"), [])

    def test_wait_keeps_the_page_which_answers_once_it_is_done(self):
        mark = self.hang(7000)
        buttons = self.buttons(mark)
        self.press(buttons["wait"])
        self.program.wait_event("hang-bar", 10, mark, label="main", state="wait")
        # The same document answers once its script is done: nothing reloaded.
        self.assertEqual(self.server.run_js("return document.title", timeout=30)["value"], "the app")
        self.assertEqual(self.program.since(mark, ("engine-end", "commit")), [])
        self.assertEqual(len(self.program.since(mark, "hang-bar", label="main", state="shown")), 1)

    def test_a_page_busy_for_a_moment_shows_nothing(self):
        mark = self.hang(1500)
        time.sleep(5)
        self.assertEqual(self.server.run_js("return document.title", timeout=10)["value"], "the app")
        self.assertEqual(self.program.since(mark, "hang-bar"), [])


if __name__ == "__main__":
    unittest.main()
