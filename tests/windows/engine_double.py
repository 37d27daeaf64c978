#!/usr/bin/env python3
"""The engine double (engine_double/), as the Wine tests use it.

A Python module and a command line. Everything runs under
tests/windows/wine-run.sh --host (or with WINEPREFIX set for a prefix whose
wineserver may start).

    import engine_double as ed
    rt = ed.install(dll, scenario="on http://harumona.localhost/*\\n  close\\n")
    ... start the program with `wine` ...
    log = ed.read_log(rt.log)
    log.assert_clean()                  # no leak, no wrong thread, no error
    log.assert_started_with("harumona://auth/callback?code=x")
    ed.uninstall(rt)

    engine_double.py install --dll DLL [--scope user|machine] [--version V]
                             [--scenario FILE]
        prints the runtime folder (Linux path) and the log file's path
    engine_double.py uninstall [--scope ...] [--version V]
    engine_double.py check-log LOG [--started-with URL] [--navigated URL ...]
        exits 1 with a reason unless the log is clean (and shows what is asked)

Install puts the DLL where the Evergreen runtime lives,
C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\<version>\\EBWebView\\x64\\
EmbeddedBrowserWebView.dll, and registers it for the stable channel: `pv`
under Software\\Microsoft\\EdgeUpdate\\Clients\\{GUID} and `EBWebView` (that
versioned folder) under ...\\ClientState\\{GUID}, per user (HKCU) or per machine
(HKLM, 32-bit view). A scenario (engine_double/scenario.hpp documents its
statements) goes beside the DLL as scenario.txt, and the double appends its log
to engine-double.log there: one JSON object a line, every process's lines after
its "process_start" line (with the command line) and ending with "exit", after
any "leak" lines, when the process ends normally.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
DEFAULT_VERSION = "120.0.2210.91"
APPLICATION = r"C:\Program Files (x86)\Microsoft\EdgeWebView\Application"

# Lines that mean the program broke the engine's contract or the scenario is wrong.
FAULTS = ("leak", "over_release", "wrong_thread", "scenario_error", "deferral_completed_twice", "foreign_response",
          "malformed_header")


def prefix():
    p = os.environ.get("WINEPREFIX")
    if not p:
        raise SystemExit("engine_double: WINEPREFIX is not set (run under wine-run.sh --host)")
    return p


def linux_path(windows_path):
    """C:\\x\\y in the current prefix as a Linux path."""
    drive, rest = windows_path[0].lower(), windows_path[2:].replace("\\", "/").lstrip("/")
    return os.path.join(prefix(), "drive_%s" % drive, rest)


def reg(*args):
    subprocess.run(["wine", "reg"] + list(args), check=True, capture_output=True)


class Runtime:
    def __init__(self, version, scope):
        self.version = version
        self.scope = scope
        self.windows_folder = APPLICATION + "\\" + version
        self.folder = linux_path(self.windows_folder)
        self.dll = os.path.join(self.folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll")
        self.log = os.path.join(self.folder, "EBWebView", "x64", "engine-double.log")
        self.scenario = os.path.join(self.folder, "EBWebView", "x64", "scenario.txt")

    def keys(self):
        root = "HKCU" if self.scope == "user" else "HKLM"
        view = [] if self.scope == "user" else ["/reg:32"]
        return (root + "\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + STABLE,
                root + "\\Software\\Microsoft\\EdgeUpdate\\ClientState\\" + STABLE, view)

    def set_scenario(self, text):
        with open(self.scenario, "w", encoding="utf-8") as f:
            f.write(text)

    def clear_log(self):
        if os.path.exists(self.log):
            os.remove(self.log)


def install(dll, scope="user", version=DEFAULT_VERSION, scenario=None):
    """Installs the double as the registered runtime of the current prefix."""
    rt = Runtime(version, scope)
    os.makedirs(os.path.dirname(rt.dll), exist_ok=True)
    shutil.copyfile(dll, rt.dll)
    clients, state, view = rt.keys()
    reg("add", clients, "/v", "pv", "/d", version, "/f", *view)
    reg("add", state, "/v", "EBWebView", "/d", rt.windows_folder, "/f", *view)
    rt.set_scenario(scenario or "")
    rt.clear_log()
    return rt


def uninstall(rt):
    clients, state, view = rt.keys()
    for key in (clients, state):
        subprocess.run(["wine", "reg", "delete", key, "/f"] + view, capture_output=True)
    shutil.rmtree(rt.folder, ignore_errors=True)


class Log:
    def __init__(self, events):
        self.events = events

    def of(self, name, /, **match):
        return [e for e in self.events if e["event"] == name and all(e.get(k) == v for k, v in match.items())]

    def first(self, name, /, **match):
        found = self.of(name, **match)
        if not found:
            raise AssertionError("the engine double logged no %r %r" % (name, match or ""))
        return found[0]

    def processes(self):
        """The log split per process, in order of their start."""
        split = {}
        for e in self.events:
            split.setdefault(e["pid"], []).append(e)
        return [Log(v) for v in split.values()]

    def faults(self):
        return [e for e in self.events if e["event"] in FAULTS]

    def assert_clean(self, allow_unimplemented=False):
        """Every process ended normally, released what it got, and broke no rule."""
        problems = self.faults()
        if not allow_unimplemented:
            problems += self.of("unimplemented")
        if problems:
            raise AssertionError("engine double: " + "; ".join(json.dumps(p) for p in problems))
        for p in self.processes():
            if not p.of("exit"):
                raise AssertionError("engine double: process %d did not end normally (no exit line)" %
                                     p.events[0]["pid"])

    def top_navigations(self):
        """URIs of the top-level documents, in order (NavigateToString as about:blank)."""
        return [e["uri"] for e in self.events if e["event"] in ("document", "navigation_failed")]

    def assert_started_with(self, url):
        """Some process was started with `url` as its one argument."""
        for p in self.of("process_start"):
            args = split_command_line(p["command_line"])
            if args[1:] == [url]:
                return p
        raise AssertionError("no process started with %r as its one argument; started: %r" %
                             (url, [p["command_line"] for p in self.of("process_start")]))


def split_command_line(line):
    """CommandLineToArgvW's rules, enough for quoted and plain arguments."""
    args, cur, quoted, have, i = [], "", False, False, 0
    while i < len(line):
        c = line[i]
        if c == "\\":
            n = 0
            while i < len(line) and line[i] == "\\":
                n += 1
                i += 1
            if i < len(line) and line[i] == '"':
                cur += "\\" * (n // 2)
                if n % 2:
                    cur += '"'
                    i += 1
                have = True
            else:
                cur += "\\" * n
            continue
        if c == '"':
            quoted = not quoted
            have = True
        elif c in " \t" and not quoted:
            if have or cur:
                args.append(cur)
            cur, have = "", False
        else:
            cur += c
        i += 1
    if have or cur:
        args.append(cur)
    return args


def read_log(path):
    events = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    events.append(json.loads(line))
    return Log(events)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    i = sub.add_parser("install")
    i.add_argument("--dll", required=True)
    i.add_argument("--scope", choices=["user", "machine"], default="user")
    i.add_argument("--version", default=DEFAULT_VERSION)
    i.add_argument("--scenario")
    u = sub.add_parser("uninstall")
    u.add_argument("--scope", choices=["user", "machine"], default="user")
    u.add_argument("--version", default=DEFAULT_VERSION)
    c = sub.add_parser("check-log")
    c.add_argument("log")
    c.add_argument("--started-with")
    c.add_argument("--navigated", action="append", default=[])
    args = parser.parse_args()
    if args.command == "install":
        text = open(args.scenario, encoding="utf-8").read() if args.scenario else None
        rt = install(args.dll, args.scope, args.version, text)
        print(rt.folder)
        print(rt.log)
    elif args.command == "uninstall":
        uninstall(Runtime(args.version, args.scope))
    else:
        log = read_log(args.log)
        try:
            log.assert_clean()
            if args.started_with:
                log.assert_started_with(args.started_with)
            for url in args.navigated:
                if url not in log.top_navigations():
                    raise AssertionError("no top-level document %r; documents: %r" % (url, log.top_navigations()))
        except AssertionError as e:
            print("FAIL: %s" % e)
            sys.exit(1)
        print("PASS")


if __name__ == "__main__":
    main()
