"""The program's trace as events: reads the declaration the program's
emitters are made from (src/platform/trace_events.json) and parses each
trace line into an event with named, typed fields. A line whose name is not
declared, or whose fields do not fit the declaration, is an error: the
program and its tests speak one vocabulary."""

import json
import os


# The matchers' own parameters (Program.wait_event, since, event): no field
# may be called so.
RESERVED = frozenset({"name", "timeout", "start", "end", "where"})


class TraceError(ValueError):
    """A trace line the declaration does not admit."""


def declaration_path():
    """HARUMONA_TRACE_EVENTS, else the declaration of the checkout this file
    is in."""
    path = os.environ.get("HARUMONA_TRACE_EVENTS")
    if path:
        return path
    folder = os.path.dirname(os.path.abspath(__file__))
    while True:
        candidate = os.path.join(folder, "src", "platform", "trace_events.json")
        if os.path.exists(candidate):
            return candidate
        parent = os.path.dirname(folder)
        if parent == folder:
            raise FileNotFoundError("no src/platform/trace_events.json above " + __file__)
        folder = parent


_ESCAPES = {"\\": "\\", "s": " ", "n": "\n", "r": "\r"}


def _unescape(text, line):
    if "\\" not in text:
        return text
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 == len(text) or text[i + 1] not in _ESCAPES:
                raise TraceError(f"bad escape in trace line {line!r}")
            out.append(_ESCAPES[text[i + 1]])
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


class Event:
    """One trace event: `name`, `fields` (a dict in declared order), the
    program's clock `stamp`, and the `line` it was read from. Fields read as
    attributes too (`event.label`)."""

    def __init__(self, name, fields, stamp=None, line=None):
        self.name = name
        self.fields = fields
        self.stamp = stamp
        self.line = line

    def __getattr__(self, key):
        try:
            return self.__dict__["fields"][key]
        except KeyError:
            raise AttributeError(key) from None

    def __getitem__(self, key):
        return self.fields[key]

    def matches(self, name, **want):
        """True for an event called `name` (or one of a tuple of names)
        whose fields equal each value of `want`; a callable value is a test
        of the field."""
        if self.name != name and not (isinstance(name, tuple) and self.name in name):
            return False
        for key, value in want.items():
            if key not in self.fields:
                raise TraceError(f"event {self.name!r} has no field {key!r} (it has {list(self.fields)})")
            have = self.fields[key]
            if not (value(have) if callable(value) else have == value):
                return False
        return True

    def __eq__(self, other):
        return isinstance(other, Event) and (self.name, self.fields) == (other.name, other.fields)

    def __repr__(self):
        return self.line if self.line is not None else f"{self.name} {self.fields}"


class Vocabulary:
    """The declared events, by name."""

    def __init__(self, path=None):
        with open(path or declaration_path(), encoding="utf-8") as f:
            declared = json.load(f)
        self.events = {e["name"]: e["fields"] for e in declared["events"]}
        for name, fields in self.events.items():
            taken = RESERVED.intersection(f["name"] for f in fields)
            if taken:
                raise TraceError(f"trace event {name!r}: field names {sorted(taken)} are the matchers' own")

    def check_names(self, name):
        """TraceError unless `name` (or each of a tuple of names) is
        declared: a test that waits for an event the program cannot tell
        would only time out."""
        for n in name if isinstance(name, tuple) else (name,):
            if n not in self.events:
                raise TraceError(f"no trace event {n!r} is declared")

    def parse(self, line, stamp=None):
        """The event `line` tells; TraceError if the declaration does not
        admit it."""
        name, space, rest = line.partition(" ")
        fields = self.events.get(name)
        if fields is None:
            raise TraceError(f"undeclared trace event {name!r} in {line!r}")
        if not fields:
            if space:
                raise TraceError(f"trace event {name!r} takes no fields: {line!r}")
            return Event(name, {}, stamp, line)
        if not space:
            raise TraceError(f"trace event {name!r} takes {len(fields)} fields, got none: {line!r}")
        text_last = fields[-1]["kind"] == "text"
        parts = rest.split(" ", len(fields) - 1) if text_last else rest.split(" ")
        if len(parts) != len(fields):
            raise TraceError(f"trace event {name!r} takes {len(fields)} fields, got {len(parts)}: {line!r}")
        values = {}
        for declared, raw in zip(fields, parts):
            if declared.get("keyed"):
                key = declared["name"] + "="
                if not raw.startswith(key):
                    raise TraceError(f"trace event {name!r}: field {key!r} expected, got {raw!r} in {line!r}")
                raw = raw[len(key):]
            values[declared["name"]] = self._value(declared["kind"], raw, line)
        return Event(name, values, stamp, line)

    @staticmethod
    def _value(kind, raw, line):
        if kind in ("word", "text"):
            return _unescape(raw, line)
        if kind == "number":
            if not raw.lstrip("-").isdigit():
                raise TraceError(f"not a number: {raw!r} in {line!r}")
            return int(raw)
        if kind == "flag":
            if raw not in ("0", "1"):
                raise TraceError(f"not a flag: {raw!r} in {line!r}")
            return raw == "1"
        raise TraceError(f"unknown field kind {kind!r}")


def event(name, **fields):
    """An event to compare with one read from a trace (all of its fields)."""
    return Event(name, fields)
