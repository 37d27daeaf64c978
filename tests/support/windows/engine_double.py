#!/usr/bin/env python3
"""The engine double (engine_double/), as the Wine tests use it.

A Python module and a command line. Everything runs under
tests/support/windows/wine-run.sh --host (or with WINEPREFIX set for a prefix whose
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
    engine_double.py uninstall [--version V]
    engine_double.py scenario startup-link
        prints STARTUP_LINK_SCENARIO (below)
    engine_double.py check-log LOG [--started-with URL] [--current-link URL]
                               [--navigated URL ...]
        exits 1 with a reason unless the log is clean (and shows what is asked)

Install puts the DLL where the Evergreen runtime lives,
C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\<version>\\EBWebView\\x64\\
EmbeddedBrowserWebView.dll, and registers it for the stable channel: `pv`
under Software\\Microsoft\\EdgeUpdate\\Clients\\{GUID} and `EBWebView` (that
versioned folder) under ...\\ClientState\\{GUID}, per user (HKCU) or per machine
(HKLM, 32-bit view); any earlier registration of the double is removed first. A scenario (engine_double/scenario.hpp documents its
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
          "malformed_header", "foreign_new_window", "new_window_already_navigated")


def prefix():
    p = os.environ.get("WINEPREFIX")
    if not p:
        raise SystemExit("engine_double: WINEPREFIX is not set (run under wine-run.sh --host)")
    return p


def linux_path(windows_path):
    """C:\\x\\y in the current prefix as a Linux path."""
    drive, rest = windows_path[0].lower(), windows_path[2:].replace("\\", "/").lstrip("/")
    return os.path.join(prefix(), "drive_%s" % drive, rest)


def regedit(lines):
    """Applies registry changes in one Wine process (each start is slow)."""
    path = linux_path(r"C:\windows\temp\engine-double.reg")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-16") as f:
        f.write("Windows Registry Editor Version 5.00\r\n\r\n" + "\r\n".join(lines) + "\r\n")
    subprocess.run(["wine", "regedit", "/S", r"C:\windows\temp\engine-double.reg"], check=True, capture_output=True,
                   timeout=120)
    os.remove(path)


def reg_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


# Where each scope keeps the registration; per machine, the 32-bit view that
# the loaders read.
KEY_ROOTS = {"user": r"HKEY_CURRENT_USER\Software", "machine": r"HKEY_LOCAL_MACHINE\Software\Wow6432Node"}


def deletions():
    return ["[-%s\\Microsoft\\EdgeUpdate\\%s\\%s]" % (root, kind, STABLE)
            for root in KEY_ROOTS.values() for kind in ("Clients", "ClientState")]


class Runtime:
    def __init__(self, version, scope):
        self.version = version
        self.scope = scope
        self.windows_folder = APPLICATION + "\\" + version
        self.folder = linux_path(self.windows_folder)
        self.dll = os.path.join(self.folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll")
        self.log = os.path.join(self.folder, "EBWebView", "x64", "engine-double.log")
        self.scenario = os.path.join(self.folder, "EBWebView", "x64", "scenario.txt")

    def registration(self):
        root = KEY_ROOTS[self.scope]
        return ["[%s\\Microsoft\\EdgeUpdate\\Clients\\%s]" % (root, STABLE), '"pv"=' + reg_string(self.version), "",
                "[%s\\Microsoft\\EdgeUpdate\\ClientState\\%s]" % (root, STABLE),
                '"EBWebView"=' + reg_string(self.windows_folder), ""]

    def set_scenario(self, text):
        with open(self.scenario, "w", encoding="utf-8") as f:
            f.write(text)

    def clear_log(self):
        if os.path.exists(self.log):
            os.remove(self.log)


def start_prefix_services():
    """The first Wine process of a run starts the prefix's desktop and
    services, which outlive it and inherit its standard streams; started
    here with no pipes, they cannot keep a later captured run waiting."""
    subprocess.run(["wine", "cmd", "/c", "ver"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def install(dll, scope="user", version=DEFAULT_VERSION, scenario=None):
    """Installs the double as the only registered runtime of the current prefix."""
    rt = Runtime(version, scope)
    os.makedirs(os.path.dirname(rt.dll), exist_ok=True)
    shutil.copyfile(dll, rt.dll)
    regedit(deletions() + [""] + rt.registration())
    rt.set_scenario(scenario or "")
    rt.clear_log()
    return rt


def uninstall_registration(rt=None):
    """Removes every registration of the double (the folder stays, e.g. for a fixed-version runtime)."""
    regedit(deletions())


def uninstall(rt):
    uninstall_registration(rt)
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

    def current_link(self):
        """What the program answered to STARTUP_LINK_SCENARIO's question (per
        process, the last): the link it recorded at start-up, or None."""
        for e in reversed(self.of("posted_to_frame")):
            reply = json.loads(e["message"])
            if reply.get("id") == 1 and reply.get("ok") is True:
                value = reply["value"]
                return value[0] if isinstance(value, list) and value else value
        raise AssertionError("the program answered no plugin:deep-link|get_current request")

    def assert_started_with(self, url):
        """Some process was started with `url` as its one argument."""
        for p in self.of("process_start"):
            args = split_command_line(p["command_line"])
            if args[1:] == [url]:
                return p
        raise AssertionError("no process started with %r as its one argument; started: %r" %
                             (url, [p["command_line"] for p in self.of("process_start")]))


# A start that shows which link the program took at start-up: its start page
# asks the program's own record (the page command plugin:deep-link|get_current,
# open to the local start page), then the window is closed. Log.current_link()
# reads the answer.
STARTUP_LINK_SCENARIO = """on http://harumona.localhost/*
  post top {"id":1,"cmd":"plugin:deep-link|get_current","args":"{}"}
  wait 300
  close
"""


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
    sc = sub.add_parser("scenario")
    sc.add_argument("name", choices=["startup-link"])
    c = sub.add_parser("check-log")
    c.add_argument("log")
    c.add_argument("--started-with")
    c.add_argument("--current-link")
    c.add_argument("--navigated", action="append", default=[])
    args = parser.parse_args()
    if args.command == "install":
        text = open(args.scenario, encoding="utf-8").read() if args.scenario else None
        rt = install(args.dll, args.scope, args.version, text)
        print(rt.folder)
        print(rt.log)
    elif args.command == "uninstall":
        uninstall(Runtime(args.version, args.scope))
    elif args.command == "scenario":
        sys.stdout.write(STARTUP_LINK_SCENARIO)
    else:
        log = read_log(args.log)
        try:
            log.assert_clean()
            if args.started_with:
                log.assert_started_with(args.started_with)
            if args.current_link and log.current_link() != args.current_link:
                raise AssertionError("the program took %r as its start-up link" % log.current_link())
            for url in args.navigated:
                if url not in log.top_navigations():
                    raise AssertionError("no top-level document %r; documents: %r" % (url, log.top_navigations()))
        except AssertionError as e:
            print("FAIL: %s" % e)
            sys.exit(1)
        print("PASS")


if __name__ == "__main__":
    main()
