#!/usr/bin/env python3
"""The Windows installer under Wine, each case in a fresh prefix. Run under
tests/support/windows/wine-run.sh --host, which provides WINEPREFIX and DISPLAY.

    wine_installer_test.py per-user|per-machine|missing-runtime-message
        --installer SETUP.EXE --tool PKG_TOOL.EXE --artifacts DIR

per-user      silent install, every file, shortcut and key; the registered
              command started the way the shell starts it; reinstall;
              upgrade of an install in another folder; uninstall keeps what
              it did not make; silent uninstall leaves nothing behind
per-machine   /AllUsers: Program Files and HKLM; the system resolves the
              protocol and ShellExecuteW starts the installed program with
              the link; silent uninstall leaves nothing behind
missing-runtime-message
              interactive install: the WebView2 message when the runtime is
              missing, none when it is there; the install completes either way
update        version A (a test build whose update settings come from the
              environment) installed per user; a loopback server offers
              manifests signed with the test's own key: forged, lower, the
              same, a wrong digest, a short download, a hanging or garbage
              server change nothing and show nothing; a good one for B shows
              the bar, "Later" hides it, "Restart to update" installs B,
              which runs with the protocol still registered
"""
import argparse
import hashlib
import http.server
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "windows"))
import engine_double  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "linux"))
from trace_vocabulary import Vocabulary  # noqa: E402

PRODUCT = "ハルモナAIエージェント"
EXE = "harumona-agent.exe"
URL = "harumona://auth/callback?code=x"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\jp.corvexa.desktop"
PROTOCOL_KEY = r"Software\Classes\harumona"
COMMAND_KEY = PROTOCOL_KEY + r"\shell\open\command"
RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
WEBVIEW2_URL = "https://developer.microsoft.com/microsoft-edge/webview2/"
# The message box's own words (the installer's progress line names the
# runtime too).
MISSING_RUNTIME = "which was not found on this computer"
LOCAL_ROOT = "http://harumona.localhost/"
START_PAGE = LOCAL_ROOT + "index.html"
# The start page asks the program for its current deep link, the way the
# page object does; 2 s later the user closes the window, so the program ends
# by itself and the double's log is complete.
SCENARIO = ("on %s\n"
            "  post top {\"id\":1,\"cmd\":\"plugin:deep-link|get_current\",\"args\":\"{}\"}\n"
            "  wait 2000\n  close\n"
            "on *\n  wait 2000\n  close\n") % START_PAGE
# Marks of this product in the registry files; non-ASCII is written there
# as \x escapes.
REGISTRY_MARKS = ["harumona", "jp.corvexa", "".join("\\x%04x" % ord(c) if ord(c) > 127 else c for c in PRODUCT)]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)
    return condition


def stop(message):
    print("FAIL: " + message)
    sys.exit(1)


class Wine:
    def __init__(self, args):
        self.args = args
        self.prefix = os.environ["WINEPREFIX"]
        # What the host's desktop would get from Wine (menu entries for
        # shortcuts) goes to a scratch home, checked to stay empty.
        self.scratch = tempfile.mkdtemp(prefix="wine-installer-home.")
        self.env = dict(os.environ)
        self.env["XDG_DATA_HOME"] = os.path.join(self.scratch, "data")
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.scratch, "config")
        # No menu builder (it would write desktop entries for the shortcut
        # into the home folder), no Mono or Gecko. Separated by ";": with ","
        # the whole list is one entry and the builder still runs.
        self.env["WINEDLLOVERRIDES"] = "mscoree=;mshtml=;winemenubuilder.exe=d"

    def run(self, argv, **kw):
        return subprocess.run(["wine"] + argv, env=self.env, capture_output=True, text=True, **kw)

    def wait_idle(self):
        # The uninstaller runs from a copy in the temporary folder and the
        # started copy outlives the one that was started: wait for all.
        subprocess.run(["wineserver", "-w"], env=self.env, check=True)

    def tool(self, *argv):
        out = self.run([self.args.tool] + list(argv), timeout=120)
        line = out.stdout.strip().splitlines()[-1] if out.stdout.strip() else ""
        try:
            return json.loads(line)
        except ValueError:
            stop("pkg_tool %s answered %r (stderr %r)" % (argv, out.stdout, out.stderr))

    def start(self, *argv):
        """A started program, observed: (its answer, the tool process still
        holding it; close its stdin to end both)."""
        proc = subprocess.Popen(["wine", self.args.tool] + list(argv), env=self.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
        line = proc.stdout.readline()
        try:
            return json.loads(line), proc
        except ValueError:
            proc.kill()
            stop("pkg_tool %s answered %r" % (argv, line))

    def unix(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        return os.path.join(self.prefix, "drive_" + drive.lower(), *[p for p in rest.split("\\") if p])

    def windows_path(self, unix_path):
        return subprocess.run(["winepath", "-w", unix_path], env=self.env, capture_output=True, text=True,
                              check=True).stdout.strip()

    def install(self, *options):
        # A command line as typed, not argv: /D= takes the rest of the line
        # unquoted, spaces and all.
        line = '"%s" %s' % (self.windows_path(self.args.installer), " ".join(options))
        status = self.tool("run-wait", line)
        self.wait_idle()
        check(status.get("status") == 0, "%s: %r" % (line, status))

    def uninstall(self, root):
        entry = self.tool("reg", root, UNINSTALL_KEY)
        if not check(entry is not None, "no uninstall entry under " + root):
            return
        # The quiet command as the system's programs list would start it.
        status = self.tool("run-wait", entry["values"]["QuietUninstallString"][1])
        self.wait_idle()
        check(status.get("status") == 0, "quiet uninstall: %r" % status)
        # The uninstaller's running copy in the temporary folder goes at the
        # next restart; this is Wine's.
        self.run(["wineboot", "-r"], check=True)
        self.wait_idle()

    def state(self):
        """Every file and folder of the prefix's drive, and which registry
        files mention the product."""
        files = set()
        drive = os.path.join(self.prefix, "drive_c")
        for dirpath, dirnames, filenames in os.walk(drive):
            for name in dirnames + filenames:
                files.add(os.path.relpath(os.path.join(dirpath, name), drive))
        marks = {}
        for reg in ("system.reg", "user.reg", "userdef.reg"):
            path = os.path.join(self.prefix, reg)
            if os.path.exists(path):
                text = open(path, encoding="utf-8", errors="replace").read().lower()
                marks[reg] = [m for m in REGISTRY_MARKS if m.lower() in text]
        return files, marks

    def check_scratch_home_empty(self):
        left = [os.path.join(d, f) for d, _, fs in os.walk(self.scratch) for f in fs]
        check(not left, "Wine wrote outside the prefix: %s" % left)


def expected_state(wine, root, install_dir, programs):
    exe = install_dir + "\\" + EXE
    uninstaller = install_dir + "\\uninstall.exe"
    sodium = install_dir + "\\libsodium.dll"
    sizes = [os.path.getsize(wine.unix(p)) for p in (exe, sodium, uninstaller) if os.path.exists(wine.unix(p))]
    protocol = {"values": {"": ["REG_SZ", "URL:harumona"], "URL Protocol": ["REG_SZ", ""]},
                "keys": {"DefaultIcon": {"values": {"": ["REG_SZ", exe + ",0"]}, "keys": {}},
                         "shell": {"values": {}, "keys": {"open": {"values": {}, "keys": {"command": {
                             "values": {"": ["REG_SZ", '"%s" "%%1"' % exe]}, "keys": {}}}}}}}}
    entry = {"values": {
        "DisplayName": ["REG_SZ", PRODUCT],
        "DisplayVersion": ["REG_SZ", "0.1.0"],
        "Publisher": ["REG_SZ", "Corvexa Inc."],
        "DisplayIcon": ["REG_SZ", exe + ",0"],
        "InstallLocation": ["REG_SZ", install_dir],
        "UninstallString": ["REG_SZ", '"%s"' % uninstaller],
        "QuietUninstallString": ["REG_SZ", '"%s" /S' % uninstaller],
        "NoModify": ["REG_DWORD", 1],
        "NoRepair": ["REG_DWORD", 1],
        "EstimatedSize": ["REG_DWORD", sum(math.ceil(s / 1024) for s in sizes)],
    }, "keys": {}}
    return {"exe": exe, "uninstaller": uninstaller, "shortcut": programs + "\\" + PRODUCT + ".lnk",
            "protocol": protocol, "entry": entry, "root": root}


def check_installed(wine, want):
    """The files, the shortcut and every key, and nothing under the other
    root."""
    with open(wine.unix(want["exe"]), "rb") as f, open(wine.args.app, "rb") as g:
        check(f.read() == g.read(), "the installed program is not the built one")
    check(os.path.isfile(wine.unix(want["uninstaller"])), "no uninstaller")
    install_dir = os.path.dirname(wine.unix(want["exe"]))
    check(sorted(os.listdir(install_dir)) == sorted([EXE, "libsodium.dll", "uninstall.exe"]),
          "install folder holds %s" % os.listdir(install_dir))
    link = wine.tool("link", want["shortcut"])
    check(link.get("target", "").lower() == want["exe"].lower() and link.get("arguments") == "",
          "shortcut %s: %r" % (want["shortcut"], link))
    check(wine.tool("reg", want["root"], PROTOCOL_KEY) == want["protocol"],
          "protocol key: %r" % wine.tool("reg", want["root"], PROTOCOL_KEY))
    entry = wine.tool("reg", want["root"], UNINSTALL_KEY)
    # The installer measures the folder in whole KiB, rounding each of its
    # files its own way; allow that.
    got_size = entry and entry["values"].get("EstimatedSize", [None, 0])[1]
    check(entry is not None and abs(got_size - want["entry"]["values"]["EstimatedSize"][1]) <= 3,
          "EstimatedSize %r, want about %r" % (got_size, want["entry"]["values"]["EstimatedSize"][1]))
    if entry:
        entry["values"]["EstimatedSize"] = want["entry"]["values"]["EstimatedSize"]
    check(entry == want["entry"], "uninstall entry: %r" % entry)
    other = "HKLM" if want["root"] == "HKCU" else "HKCU"
    for key in (PROTOCOL_KEY, UNINSTALL_KEY):
        check(wine.tool("reg", other, key) is None, "%s\\%s exists too" % (other, key))


def check_started(wine, started, want, how):
    """The started process is the installed program, with the link as its one
    argument."""
    check(started.get("image", "").lower() == want["exe"].lower(), "%s started %r" % (how, started))
    check(started.get("argv", [None])[1:] == [URL], "%s: arguments %r" % (how, started.get("argv")))
    check(started.get("running"), "%s: the program had ended already" % how)
    print("%s: %s" % (how, json.dumps(started, ensure_ascii=False)))


def install_double(wine, scope):
    """The engine double as the prefix's WebView2 runtime: the started
    program runs in it, and it logs what the program did."""
    runtime = engine_double.install(wine.args.double, scope=scope, scenario=SCENARIO)
    wine.wait_idle()
    return runtime


def check_program_ran(wine, runtime, holder, how):
    """The started program, seen from the engine it ran in: started with the
    link as its one argument, showed its pages and ended normally when its
    window was closed."""
    deadline = time.monotonic() + 90
    log = engine_double.read_log(runtime.log)
    while not log.of("exit") and time.monotonic() < deadline:
        time.sleep(0.5)
        log = engine_double.read_log(runtime.log)
    holder.stdin.close()
    holder.wait(timeout=60)
    wine.wait_idle()
    pages = log.top_navigations()
    print("%s, in the engine double: started %r, documents %r" %
          (how, [e["command_line"] for e in log.of("process_start")], pages))
    try:
        log.assert_clean()
        log.assert_started_with(URL)
    except AssertionError as e:
        check(False, "%s: %s" % (how, e))
    check(len(log.of("process_start")) == 1, "%s: %d processes" % (how, len(log.of("process_start"))))
    # A link that starts the program is recorded as its current link and not
    # acted on: the window shows the start page and nothing else.
    check(pages == [START_PAGE], "%s: documents %r, want only the start page" % (how, pages))
    replies = [json.loads(e["message"]) for e in log.of("posted_to_frame", frame="top")]
    print("%s: the program answered %r" % (how, replies))
    check({"id": 1, "ok": True, "value": [URL]} in replies,
          "%s: the program's current link is not the link it was started with: %r" % (how, replies))
    runtime.clear_log()


def program_data(wine, folders):
    """The web view's profile folder that the program itself makes, for the
    user who ran it, when it runs (cookies, the signed-in session). Not the
    installer's: an uninstall leaves users' data alone."""
    return os.path.relpath(wine.unix(folders["LocalAppData"] + "\\jp.corvexa.desktop"),
                           os.path.join(wine.prefix, "drive_c"))


def check_nothing_left(wine, before, allowed_new=()):
    files, marks = wine.state()
    new = sorted(f for f in files - before[0]
                 if not any(f == a or f.startswith(a + os.sep) for a in allowed_new))
    check(not new, "left behind: %s" % new)
    check(not (before[0] - files), "removed what was there before: %s" % sorted(before[0] - files))
    check(marks == before[1], "registry still mentions the product: %r (before: %r)" % (marks, before[1]))


def per_user(wine):
    folders = wine.tool("folders")
    default_dir = folders["LocalAppData"] + "\\Programs\\" + PRODUCT
    runtime = install_double(wine, "user")
    before = wine.state()
    check(not any(before[1].values()), "a fresh prefix already mentions the product: %r" % before[1])
    # %LOCALAPPDATA%\Programs is the shell's folder for per-user programs;
    # the first such install makes it, and it is not this product's to remove.
    programs_folder = os.path.relpath(wine.unix(folders["LocalAppData"] + "\\Programs"),
                                      os.path.join(wine.prefix, "drive_c"))

    wine.install("/S")
    want = expected_state(wine, "HKCU", default_dir, folders["Programs"])
    check_installed(wine, want)

    # The per-user protocol as the shell would start it: HKCU's classes are
    # not part of Wine's HKEY_CLASSES_ROOT, so the shell there cannot.
    started, holder = wine.start("run-command", "HKCU", COMMAND_KEY, URL)
    check_started(wine, started, want, "registered command")
    check_program_ran(wine, runtime, holder, "registered command")

    # Reinstall over the install: the same state.
    wine.install("/S")
    check_installed(wine, want)

    wine.uninstall("HKCU")
    check_nothing_left(wine, before, allowed_new=[programs_folder, program_data(wine, folders)])

    # An install in a folder of the user's choice, then an upgrade without
    # /D=: it goes to the same folder, and no second copy appears.
    custom_dir = "C:\\Apps\\Harumona Agent"
    wine.install("/S", "/D=" + custom_dir)
    wine.install("/S")
    want = expected_state(wine, "HKCU", custom_dir, folders["Programs"])
    check_installed(wine, want)
    check(not os.path.exists(wine.unix(default_dir)), "the upgrade installed a second copy in the default folder")

    # What the uninstaller did not make stays: a file in the install folder,
    # and the protocol once another program has taken it over.
    foreign = os.path.join(wine.unix(custom_dir), "notes.txt")
    with open(foreign, "w") as f:
        f.write("the user's\n")
    other_command = '"C:\\Other\\other.exe" "%1"'
    wine.run(["reg", "add", "HKCU\\" + COMMAND_KEY, "/ve", "/d", other_command, "/f"], check=True)
    wine.uninstall("HKCU")
    check(os.path.isfile(foreign), "the uninstaller removed a file it did not make")
    check(sorted(os.listdir(wine.unix(custom_dir))) == ["notes.txt"],
          "left in the custom folder: %s" % os.listdir(wine.unix(custom_dir)))
    proto = wine.tool("reg", "HKCU", PROTOCOL_KEY)
    check(proto is not None and proto["keys"]["shell"]["keys"]["open"]["keys"]["command"]["values"][""][1] ==
          other_command, "the uninstaller removed the protocol another program had taken over: %r" % proto)
    check(wine.tool("reg", "HKCU", UNINSTALL_KEY) is None, "uninstall entry left")
    check(not os.path.exists(wine.unix(want["shortcut"])), "shortcut left")

    wine.run(["reg", "delete", "HKCU\\" + PROTOCOL_KEY, "/f"], check=True)
    os.remove(foreign)
    os.rmdir(wine.unix(custom_dir))
    os.rmdir(wine.unix("C:\\Apps"))
    wine.wait_idle()
    check_nothing_left(wine, before, allowed_new=[programs_folder, program_data(wine, folders)])


def per_machine(wine):
    folders = wine.tool("folders")
    runtime = install_double(wine, "machine")
    before = wine.state()
    check(not any(before[1].values()), "a fresh prefix already mentions the product: %r" % before[1])

    wine.install("/S", "/AllUsers")
    want = expected_state(wine, "HKLM", folders["ProgramFiles"] + "\\" + PRODUCT, folders["CommonPrograms"])
    check_installed(wine, want)

    # Resolved by the system, not read from the registry text.
    resolved = wine.tool("assoc", "harumona")
    print("AssocQueryStringW: %s" % json.dumps(resolved, ensure_ascii=False))
    check(resolved.get("command") == '"%s" "%%1"' % want["exe"], "the system resolves %r" % resolved)
    check((resolved.get("executable") or "").lower() == want["exe"].lower(), "the system resolves %r" % resolved)

    started, holder = wine.start("shell-open", URL)
    check_started(wine, started, want, "ShellExecuteExW")
    check_program_ran(wine, runtime, holder, "ShellExecuteExW")

    wine.uninstall("HKLM")
    check_nothing_left(wine, before, allowed_new=[program_data(wine, folders)])


def missing_runtime_message(wine):
    folders = wine.tool("folders")
    wine.run(["reg", "delete", RUNTIME_KEY, "/f"])

    def interactive_install(runtime_present):
        setup = subprocess.Popen(["wine", wine.args.installer], env=wine.env)
        # Two Wine programs starting at the same moment on a fresh wineserver
        # can deadlock while the desktop is being set up: let the installer's
        # start finish first.
        time.sleep(3)
        try:
            page = wine.tool("click", "Setup will install", "&Install")
            check("title" in page, "no directory page: %r" % page)
            if runtime_present:
                done = wine.tool("click", "Click Finish", "&Finish", MISSING_RUNTIME)
                check("title" in done, "with the runtime present: %r" % done)
            else:
                box = wine.tool("click", MISSING_RUNTIME, "-")
                print("message: %s" % json.dumps(box, ensure_ascii=False))
                text = " ".join(box.get("texts", []))
                for part in ["Microsoft Edge WebView2 runtime", "The installation continues",
                             WEBVIEW2_URL]:
                    check(part in text, "the message does not say %r: %r" % (part, text))
                shot = os.path.join(wine.args.artifacts, "installer-missing-runtime.png")
                subprocess.run(["import", "-window", "root", shot], env=wine.env)
                print("screenshot: " + shot)
                check("title" in wine.tool("click", MISSING_RUNTIME, "OK"), "the message has no OK button")
                done = wine.tool("click", "Click Finish", "&Finish")
                check("title" in done, "no finish page after the message: %r" % done)
            check(setup.wait(timeout=120) == 0, "the interactive install failed: %r" % setup.returncode)
        finally:
            if setup.poll() is None:
                setup.kill()
        wine.wait_idle()
        check_installed(wine, expected_state(wine, "HKCU", folders["LocalAppData"] + "\\Programs\\" + PRODUCT,
                                             folders["Programs"]))

    interactive_install(runtime_present=False)
    wine.run(["reg", "add", RUNTIME_KEY, "/v", "pv", "/d", "120.0.2210.91", "/f"], check=True)
    interactive_install(runtime_present=True)


class UpdateServer:
    """A loopback HTTP server that answers each path as the current plan
    says: bytes, a hang (the connection held open, no answer) or garbage."""

    def __init__(self):
        self.plan = {}
        self.requests = []
        self.release = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                kind, body = server.plan.get(self.path, ("status", 404))
                if kind == "hang":
                    server.release.wait(60)
                    return
                if kind == "status":
                    self.send_error(body)
                    return
                if kind == "short":
                    # Says the full length, sends part and hangs up.
                    full, sent = body
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(full)))
                    self.end_headers()
                    self.wfile.write(full[:sent])
                    self.close_connection = True
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.release.set()
        self.httpd.shutdown()


def signed_manifest(key, version, url, installer):
    body = json.dumps({"version": version, "url": url, "size": len(installer),
                       "sha256": hashlib.sha256(installer).hexdigest()}, separators=(",", ":"))
    return json.dumps({"manifest": body, "signature": key.sign(body.encode()).hex()}).encode()


def update(wine):
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
    from cryptography.hazmat.primitives import serialization

    args = wine.args
    version_a, version_b = "0.1.0", args.version_b
    folders = wine.tool("folders")
    install_dir = folders["LocalAppData"] + "\\Programs\\" + PRODUCT
    updates = wine.unix(folders["LocalAppData"] + "\\jp.corvexa.desktop\\Updates")
    runtime = install_double(wine, "user")
    wine.install("/S")
    exe = wine.unix(install_dir + "\\" + EXE)
    installer_a = open(args.installer, "rb").read()
    installer_b = open(args.installer_b, "rb").read()

    key = Ed25519PrivateKey.generate()
    other_key = Ed25519PrivateKey.generate()
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()
    server = UpdateServer()
    # Beside the prefix, not in the scratch home (checked to stay empty).
    log_dir = tempfile.mkdtemp(prefix="wine-update-log.")
    log_path = os.path.join(log_dir, "updates.log")
    env = dict(wine.env)
    env.update({"HARUMONA_TEST_UPDATE_MANIFEST": server.origin + "/manifest.json",
                "HARUMONA_TEST_UPDATE_ORIGIN": server.origin, "HARUMONA_TEST_UPDATE_KEY": public,
                "HARUMONA_TEST_UPDATE_LOG": wine.windows_path(log_dir) + "\\updates.log"})
    setup_url = server.origin + "/setup.exe"

    vocabulary = Vocabulary()

    def log_lines():
        return open(log_path, encoding="utf-8").read().splitlines() if os.path.exists(log_path) else []

    def log_events():
        """(the running version, the event) of each line: "<version> <event>"."""
        found = []
        for line in log_lines():
            version, _, told = line.partition(" ")
            found.append((version, vocabulary.parse(told)))  # an undeclared event fails the test
        return found

    def wait_for_event(running, names, timeout=90, **fields):
        """The last event called one of `names` (a name or a tuple) that
        the `running` version told, with `fields`; None when none came in
        time."""
        vocabulary.check_names(names)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [e for v, e in log_events() if v == running and e.matches(names, **fields)]
            if found:
                return found[-1]
            time.sleep(0.3)
        return None

    def installed_version():
        entry = wine.tool("reg", "HKCU", UNINSTALL_KEY)
        return entry and entry["values"]["DisplayVersion"][1]

    def close_program(proc, how):
        started = time.monotonic()
        wine.tool("close", PRODUCT)
        try:
            status = proc.wait(timeout=60) if proc else None
        except subprocess.TimeoutExpired:
            proc.kill()
            status = "still running"
        wine.wait_idle()
        check(status in (0, None), "%s: the program ended with %r" % (how, status))
        print("%s: closed in %.1f s" % (how, time.monotonic() - started))

    def start_a():
        if os.path.exists(log_path):
            os.remove(log_path)
        server.requests.clear()
        return subprocess.Popen(["wine", exe], env=env, stdin=subprocess.DEVNULL)

    def nothing_happened(how):
        check(not wine.tool("has", "Restart to update")["shown"], "%s: the bar shows" % how)
        left = os.listdir(updates) if os.path.isdir(updates) else []
        check(not left, "%s: the update folder holds %s" % (how, left))
        check(open(exe, "rb").read() == open(args.app, "rb").read(), "%s: the installed program changed" % how)
        check(installed_version() == version_a, "%s: installed version %r" % (how, installed_version()))

    lower = signed_manifest(key, "0.0.9", setup_url, installer_b)
    # (case, manifest plan, installer plan, the updater's verdict)
    cases = [
        ("bad signature", ("bytes", signed_manifest(other_key, version_b, setup_url, installer_b)),
         ("bytes", installer_b), "refused"),
        ("lower version", ("bytes", lower), ("bytes", installer_b), "refused"),
        ("same version", ("bytes", signed_manifest(key, version_a, setup_url, installer_a)), ("bytes", installer_a),
         "refused"),
        ("wrong SHA-256", ("bytes", signed_manifest(key, version_b, setup_url, installer_b)),
         ("bytes", installer_b[:-1] + bytes([installer_b[-1] ^ 1])), "discarded"),
        ("short download", ("bytes", signed_manifest(key, version_b, setup_url, installer_b)),
         ("short", (installer_b, len(installer_b) // 2)), "discarded"),
        ("hanging server", ("hang", None), ("status", 404), "failed"),
        ("garbage", ("bytes", os.urandom(3000)), ("status", 404), "refused"),
    ]
    for how, manifest_plan, installer_plan, verdict in cases:
        server.plan = {"/manifest.json": manifest_plan, "/setup.exe": installer_plan}
        proc = start_a()
        # A server that never answers: under Wine the failure is not reported
        # within the wait (Wine's WinHTTP keeps the call waiting past its
        # bounds); what matters is that nothing shows and the window closes.
        optional = verdict == "failed"
        verdicts = ("update-offered", "update-refused", "update-discarded", "update-failed")
        said = wait_for_event(version_a, verdicts, 30 if optional else 90)
        print("%s: %s (requests %s)" % (how, said, server.requests))
        check((optional and said is None) or (said is not None and said.name == "update-" + verdict),
              "%s: the updater said %r" % (how, said))
        downloads = server.requests.count("/setup.exe")
        check(downloads == (1 if verdict == "discarded" else 0), "%s: %d downloads" % (how, downloads))
        nothing_happened(how)
        close_program(proc, how)
        nothing_happened(how + ", after the program ended")
        # One check per interval: the failed one is not repeated at once.
        check(server.requests.count("/manifest.json") == 1, "%s: manifest asked %r" % (how, server.requests))

    good = signed_manifest(key, version_b, setup_url, installer_b)
    server.plan = {"/manifest.json": ("bytes", good), "/setup.exe": ("bytes", installer_b)}

    # Later: the bar goes away, nothing is installed.
    proc = start_a()
    check(wait_for_event(version_a, "update-offered", version=version_b) is not None,
          "no offer of %s: %r" % (version_b, log_lines()))
    bar = wine.tool("click", "Restart to update", "Later")
    print("the bar: %s" % json.dumps(bar, ensure_ascii=False))
    check("Version %s is ready to install." % version_b in bar.get("texts", []), "the bar says %r" % bar)
    check(wait_for_event(version_a, "update-later", 30) is not None, "Later was not taken: %r" % log_lines())
    time.sleep(1)
    check(not wine.tool("has", "Restart to update")["shown"], "the bar still shows after Later")
    close_program(proc, "later")
    check(installed_version() == version_a, "Later installed %r" % installed_version())

    # Restart to update: A closes, B is installed and started.
    proc = start_a()
    check(wait_for_event(version_a, "update-offered", version=version_b) is not None,
          "no offer of %s: %r" % (version_b, log_lines()))
    shot = os.path.join(args.artifacts, "update-bar.png")
    subprocess.run(["import", "-window", "root", shot], env=wine.env)
    print("screenshot: " + shot)
    wine.tool("click", "Restart to update", "Restart to update")
    try:
        status = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = "still running"
    check(status == 0, "A ended with %r after Restart to update" % status)
    # B checks the same manifest once it runs: the same version, refused.
    b_said = wait_for_event(version_b, ("update-offered", "update-refused", "update-discarded", "update-failed"), 120)
    print("B: %s" % b_said)
    check(b_said is not None and b_said.name == "update-refused", "B did not run its check: %r" % log_lines())
    check(installed_version() == version_b, "installed version %r after the update" % installed_version())
    check(open(exe, "rb").read() == open(args.app_b, "rb").read(), "the installed program is not B")
    want = expected_state(wine, "HKCU", install_dir, folders["Programs"])
    check(wine.tool("reg", "HKCU", PROTOCOL_KEY) == want["protocol"], "protocol key after the update: %r" %
          wine.tool("reg", "HKCU", PROTOCOL_KEY))
    link = wine.tool("link", want["shortcut"])
    check(link.get("target", "").lower() == want["exe"].lower(), "shortcut after the update: %r" % link)
    check(sorted(os.listdir(os.path.dirname(exe))) == sorted([EXE, "libsodium.dll", "uninstall.exe"]),
          "install folder holds %s" % os.listdir(os.path.dirname(exe)))
    left = os.listdir(updates) if os.path.isdir(updates) else []
    check(not left, "the update folder still holds %s once B runs" % left)
    close_program(None, "B")
    log = engine_double.read_log(runtime.log)
    starts = log.of("process_start")
    print("in the engine double: %d starts" % len(starts))
    try:
        log.assert_clean()
    except AssertionError as e:
        check(False, str(e))
    server.stop()
    shutil.rmtree(log_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["per-user", "per-machine", "missing-runtime-message", "update"])
    parser.add_argument("--installer-b", help="update: the installer of version B")
    parser.add_argument("--app-b", help="update: version B's program")
    parser.add_argument("--version-b", help="update: version B")
    parser.add_argument("--installer", required=True)
    parser.add_argument("--app", required=True, help="the built program, to compare with the installed one")
    parser.add_argument("--tool", required=True)
    parser.add_argument("--double", required=True, help="the engine double's DLL")
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ or "WINEPREFIX" not in os.environ:
        stop("run under tests/support/windows/wine-run.sh --host")
    wine = Wine(args)
    try:
        {"per-user": per_user, "per-machine": per_machine, "missing-runtime-message": missing_runtime_message,
         "update": update}[args.case](wine)
        wine.check_scratch_home_empty()
    finally:
        shutil.rmtree(wine.scratch, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("PASS")


if __name__ == "__main__":
    main()
