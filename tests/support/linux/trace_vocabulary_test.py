"""The trace vocabulary's two halves against each other: the lines the
emitters made from the declaration write (trace_events_emit.cpp) parse
back into the events told, fields with spaces, line breaks and
backslashes included; and lines the declaration does not admit fail."""

import os
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trace_vocabulary import TraceError, Vocabulary, event  # noqa: E402

EMITTER = os.environ.get("HARUMONA_TRACE_EMITTER", "")

# What trace_events_emit.cpp tells, in order.
EMITTED = [
    event("user-action"),
    event("find-count", count=3, needle="needle"),
    event("find-count", count=0, needle="two words  and a double space"),
    event("commit", label="main", address="https://example.com/a?b=c%20d", back=2),
    event("commit", label="a label", address="", back=0),
    event("new-window", route="follow", address="", user=True),
    event("notification-shown", title="line one\nline two \\ back"),
    event("download-progress", label="main", file="my file.bin", received=1024, total="-"),
    event("open-failed", via="gio", address="tel:+81", reason="Operation not supported: no handler"),
    event("window", label="main", xid=4194307),
    event("web-process-responsive", label="main", responsive=False),
    event("context-menu", items=""),
    event("failure-page", label="main", probe='{"text":"a\\nb","q":"\\"x\\""}'),
    event("link-copy-button", label="main", x=-5, y=12),
]

# Lines as they are on the wire, and what they read as.
PARSED = [
    ("find-count 3 needle", event("find-count", count=3, needle="needle")),
    ("find-count 1 a b", event("find-count", count=1, needle="a b")),
    ("commit main about:blank back=0", event("commit", label="main", address="about:blank", back=0)),
    ("hang-buttons main wait=10,20 reload=?", event("hang-buttons", label="main", wait="10,20", reload="?")),
    ("download-progress main a\\sb.bin 5 -", event("download-progress", label="main", file="a b.bin", received=5,
                                                  total="-")),
    ("notice main The file\\nwas saved", event("notice", label="main", sentence="The file\nwas saved")),
    ("show-folder-failed ", event("show-folder-failed", reason="")),
]

# Lines the declaration does not admit.
REFUSED = [
    ("an undeclared name", "find-counted 3 needle"),
    ("a field too few", "commit main about:blank"),
    ("a field too many", "focus main extra"),
    ("fields on an event without any", "user-action now"),
    ("no fields where some are due", "focus"),
    ("a missing key", "commit main about:blank 0"),
    ("the wrong key", "commit main about:blank front=0"),
    ("not a number", "find-count three needle"),
    ("not a flag", "web-process-responsive main yes"),
    ("an unknown escape", "focus ma\\xin"),
    ("a lone backslash at the end", "focus main\\"),
    ("a raw space in a word", "navigate main http://a b"),
]


class TraceVocabulary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vocabulary = Vocabulary()

    def test_what_the_emitters_write_reads_back_as_told(self):
        self.assertTrue(EMITTER and os.path.exists(EMITTER), "HARUMONA_TRACE_EMITTER names no program")
        out = subprocess.run([EMITTER], capture_output=True, check=True).stdout.decode("utf-8")
        lines = out.split("\n")
        self.assertEqual(lines[-1], "")  # every event ends its line
        parsed = [self.vocabulary.parse(line) for line in lines[:-1]]
        self.assertEqual(parsed, EMITTED)
        # One line per event: no field's line break reached the wire.
        self.assertEqual(len(lines) - 1, len(EMITTED))

    def test_lines_read_as_their_events(self):
        for line, expected in PARSED:
            with self.subTest(line=line):
                self.assertEqual(self.vocabulary.parse(line), expected)

    def test_lines_the_declaration_does_not_admit_fail(self):
        for what, line in REFUSED:
            with self.subTest(what):
                with self.assertRaises(TraceError):
                    self.vocabulary.parse(line)

    def test_waiting_for_an_undeclared_event_is_an_error(self):
        self.vocabulary.check_names(("focus", "commit"))
        for name in ("new-window follow ", ("focus", "focused")):
            with self.subTest(name=name):
                with self.assertRaises(TraceError):
                    self.vocabulary.check_names(name)

    def test_a_field_the_event_lacks_is_an_error_not_a_mismatch(self):
        found = self.vocabulary.parse("focus main")
        self.assertTrue(found.matches("focus", label="main"))
        self.assertFalse(found.matches("focus", label="other"))
        with self.assertRaises(TraceError):
            found.matches("focus", address="main")


if __name__ == "__main__":
    unittest.main()
