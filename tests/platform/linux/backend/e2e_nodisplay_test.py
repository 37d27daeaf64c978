"""Without a display the shell cannot be built: one line on standard error
and exit status 101."""

import os
import subprocess
import unittest

AGENT = os.environ.get("HARUMONA_AGENT", "")


@unittest.skipUnless(AGENT and os.path.exists(AGENT), "HARUMONA_AGENT is not set")
class NoDisplay(unittest.TestCase):
    def test_fails_with_one_line_and_status_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([AGENT], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 101)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith("running the application failed: "), lines[0])


if __name__ == "__main__":
    unittest.main()
