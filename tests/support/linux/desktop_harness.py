"""Shared pieces of the real-window tests: a private X display with a window
manager, a loopback page server whose pages take JavaScript from the test,
and the program under test with its trace.

Nothing here reaches beyond the loopback interface, and every process that
is started is stopped again, also when a test fails.
"""

import http.server
import json
import os
import queue
import select
import shutil
import signal
import socket
import socketserver
import subprocess
import tempfile
import threading
import time
import urllib.parse

from trace_vocabulary import TraceError, Vocabulary


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    """Polls `predicate` until it returns a true value; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def _stop(proc, grace=3.0):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def start_xvfb(size, *server_options):
    """Starts Xvfb on a free display (-displayfd); returns (process, ":N")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24",
         "-nolisten", "tcp", *server_options],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise TimeoutError("Xvfb did not report a display")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise RuntimeError("Xvfb exited before reporting a display")
            number += chunk
    except BaseException:
        _stop(xvfb)
        raise
    finally:
        os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def _kill_display_clients(display):
    """Kills every process started for `display`: without a session bus, GIO
    autolaunches one (and the engine an accessibility bus) that would
    outlive the display. Left over from many tests, they use up the user's
    inotify instances, and file monitors in later programs silently fail."""
    wanted = b"DISPLAY=" + display.encode()
    me = os.getpid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted not in f.read().split(b"\0"):
                    continue
            os.kill(int(entry), signal.SIGKILL)
        except OSError:  # gone already, or not ours to read
            pass


class ProcessInfo:
    """One live process as /proc/PID/stat has it."""

    def __init__(self, pid, comm, ppid, pgid, sid):
        self.pid, self.comm, self.ppid, self.pgid, self.sid = pid, comm, ppid, pgid, sid


def live_processes():
    """Every process that is not a zombie; `comm` as bytes."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The name may hold spaces and parentheses: it ends at the last ")".
        comm = stat[stat.index(b"(") + 1:stat.rindex(b")")]
        fields = stat[stat.rindex(b")") + 2:].split()
        if fields[0] != b"Z":
            found.append(ProcessInfo(int(entry), comm, int(fields[1]), int(fields[2]), int(fields[3])))
    return found


class Desktop:
    """Xvfb on a free display (-displayfd) plus openbox, with a private HOME
    and XDG folders so that desktop entries and default handlers seen by the
    program are the test's own. `window_manager=False` leaves openbox out
    (then nothing sets _NET_ACTIVE_WINDOW); `server_options` go to Xvfb."""

    def __init__(self, width=1600, height=1000, data_dirs=(), window_manager=True, server_options=()):
        self.size = (width, height)
        self.data_dirs = list(data_dirs)
        self.window_manager = window_manager
        self.server_options = list(server_options)
        self.xvfb = None
        self.wm = None
        self.display = None
        self.home = None
        self.env = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        self.home = tempfile.mkdtemp(prefix="hm-e2e-home-")
        self.xvfb, self.display = start_xvfb(self.size, "-noreset", *self.server_options)

        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "WAYLAND", "DBUS_SESSION"))}
        env.update({
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            # Our folders first, so the test's desktop entries and default
            # handlers win; the system's stay for GSettings schemas and the
            # engine's own data.
            "XDG_DATA_DIRS": ":".join([*self.data_dirs, "/usr/local/share", "/usr/share"]),
            "XDG_CONFIG_DIRS": os.path.join(self.home, "system-config"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "LANG": env.get("LANG", "C.UTF-8") or "C.UTF-8",
        })
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(env[key], mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(env["XDG_DATA_HOME"], "applications"), exist_ok=True)
        self.env = env
        if not self.window_manager:
            return
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # openbox announces itself by setting _NET_SUPPORTING_WM_CHECK on the root.
        wait_for(lambda: "window id" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False), 20, what="openbox")

    def close(self):
        if self.display:
            _kill_display_clients(self.display)
        _stop(self.wm)
        _stop(self.xvfb)
        self.wm = self.xvfb = None
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)
            self.home = None

    def run(self, args, check=True, timeout=20):
        """Runs an X client (xdotool, xprop...) on this display; its stdout."""
        done = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"{args} failed: {done.stderr.strip()}")
        return done.stdout

    def spawn(self, args, **kw):
        return subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, **kw)

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out.isdigit() else None

    def add_desktop_entry(self, file_id, text):
        path = os.path.join(self.env["XDG_DATA_HOME"], "applications", file_id)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def record_opened_urls(self):
        """Makes a recorder the default handler of http, https, mailto and
        tel links; returns the file it appends each opened URL to."""
        log = os.path.join(self.home, "opened-urls.txt")
        script = os.path.join(self.home, "record-url.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        os.chmod(script, 0o755)
        self.add_desktop_entry("url-recorder.desktop",
                               "[Desktop Entry]\nType=Application\nName=URL recorder\n"
                               f"Exec={script} %u\nNoDisplay=true\n"
                               "MimeType=x-scheme-handler/http;x-scheme-handler/https;"
                               "x-scheme-handler/mailto;x-scheme-handler/tel;\n")
        schemes = ("http", "https", "mailto", "tel")
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for scheme in schemes:
                f.write(f"x-scheme-handler/{scheme}=url-recorder.desktop\n")
        return log

    def screenshot(self, path, window=None):
        self.run(["import", "-window", str(window) if window else "root", path])


AGENT_JS = r"""
(function () {
  // The channel: the page's ?ch=, else the script's own (for frames whose
  // address has no query: data: and srcdoc documents).
  var own = document.currentScript ? new URL(document.currentScript.src).searchParams.get('ch') : null;
  var channel = new URLSearchParams(location.search).get('ch') || own || 'top';
  var base = %(base)s;
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  var stringify = JSON.stringify;  // the test's code may take JSON away from the page
  function post(id, body) {
    return fetch(base + '/_agent/result?ch=' + encodeURIComponent(channel) + '&id=' + id,
                 { method: 'POST', body: stringify(body) });
  }
  async function loop() {
    for (;;) {
      var r;
      try {
        r = await fetch(base + '/_agent/next?ch=' + encodeURIComponent(channel), { cache: 'no-store' });
      } catch (e) {
        await new Promise(function (ok) { setTimeout(ok, 200); });
        continue;
      }
      if (r.status === 204) continue;
      var task = await r.json();
      var body;
      try {
        body = { ok: true, value: await new AsyncFunction(task.code)() };
      } catch (e) {
        body = { ok: false, error: e instanceof Error ? ('Error: ' + e.message) : e };
      }
      try { await post(task.id, body); } catch (e) { /* the test went away */ }
      // Only now: a navigation started earlier would cancel the post.
      if (task.then) new AsyncFunction(task.then)().catch(function () {});
    }
  }
  loop();
})();
"""


def _peer_open(sock):
    """False once the peer has closed its end: a read would see the end of
    the stream (or a reset) rather than block."""
    try:
        return sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) != b""
    except BlockingIOError:
        return True
    except OSError:
        return False


class LoopbackServer:
    """A threaded HTTP server for `handler` (a BaseHTTPRequestHandler class)
    on a free loopback port, serving while it is entered."""

    def __init__(self, handler):
        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                pass  # a page that went away mid-request (the window closed)

        self.httpd = Server(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


class PageServer(LoopbackServer):
    """A loopback HTTP server for test pages. Pages that include
    /_agent.js poll it for JavaScript to run and post the results back, each
    under its channel name (the `ch` query parameter)."""

    def __init__(self):
        self.pages = {}
        self.page_headers = {}  # path -> extra response headers
        self.requests = []
        self.cookies = []  # (path, Cookie header or None) of each GET
        self._tasks = {}
        self._results = {}
        self._next_id = 1
        self._lock = threading.Lock()
        self._seen = threading.Condition(self._lock)
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, body=b"", ctype="text/plain", extra=None):
                self.send_response(status)
                for name, value in (extra or {}).items():
                    self.send_header(name, value)
                # Test pages in sandboxed frames have an opaque origin.
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(url.query)
                with server._lock:
                    server.requests.append(self.path)
                    server.cookies.append((self.path, self.headers.get("Cookie")))
                    server._seen.notify_all()
                if url.path == "/_agent/next":
                    task = server._take_task(query.get("ch", ["top"])[0], 1.0,
                                             lambda: _peer_open(self.connection))
                    if task is None:
                        return self._send(204)
                    return self._send(200, json.dumps(task).encode(), "application/json")
                if url.path == "/_agent.js":
                    host = self.headers.get("Host", "")
                    js = AGENT_JS % {"base": json.dumps("http://" + host)}
                    return self._send(200, js.encode(), "text/javascript")
                page = server.pages.get(url.path)
                if page is None:
                    return self._send(404, b"not found")
                ctype = "text/javascript" if url.path.endswith(".js") else "text/html; charset=utf-8"
                return self._send(200, page.encode(), ctype, server.page_headers.get(url.path))

            def do_POST(self):
                url = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(url.query)
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if url.path == "/_agent/result":
                    server._put_result(query.get("ch", ["top"])[0], int(query["id"][0]), json.loads(body))
                    return self._send(204)
                if url.path == "/_report":  # pages that cannot run the agent (strict policies)
                    server._put_result("report:" + query.get("ch", [""])[0], 0, json.loads(body))
                    return self._send(204)
                return self._send(404)

        super().__init__(Handler)

    def url(self, path, host="127.0.0.1"):
        return f"http://{host}:{self.port}{path}"

    def _take_task(self, channel, wait, peer_open):
        deadline = time.monotonic() + wait
        with self._lock:
            while not self._tasks.get(channel):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._seen.wait(left)
            # A poll may outlive its page: a page that navigated away or a
            # program that was closed or killed leaves its last poll waiting
            # here. Its task stays queued for the next live page.
            if not peer_open():
                return None
            return self._tasks[channel].pop(0)

    def _put_result(self, channel, task_id, body):
        with self._lock:
            self._results[(channel, task_id)] = body
            self._seen.notify_all()

    def run_js(self, code, channel="top", timeout=20, then=None):
        """Runs the body of an async function in the page on `channel`;
        returns {"ok": True, "value": ...} or {"ok": False, "error": ...}.
        `then` runs in the page once the answer is posted: for code that
        leaves the page (navigations, downloads), which would cancel it."""
        with self._lock:
            task_id = self._next_id
            self._next_id += 1
            task = {"id": task_id, "code": code}
            if then is not None:
                task["then"] = then
            self._tasks.setdefault(channel, []).append(task)
            self._seen.notify_all()
            deadline = time.monotonic() + timeout
            while (channel, task_id) not in self._results:
                left = deadline - time.monotonic()
                if left <= 0:
                    # Drop the task so a page that shows up later does not run it.
                    pending = self._tasks.get(channel, [])
                    self._tasks[channel] = [t for t in pending if t["id"] != task_id]
                    raise TimeoutError(f"no page on channel {channel!r} answered within {timeout} s")
                self._seen.wait(left)
            return self._results.pop((channel, task_id))

    def wait_report(self, channel, timeout=20):
        """The body a page POSTed to /_report?ch=`channel`."""
        key = ("report:" + channel, 0)
        with self._lock:
            deadline = time.monotonic() + timeout
            while key not in self._results:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no report on channel {channel!r} within {timeout} s")
                self._seen.wait(left)
            return self._results.pop(key)

    def invoke(self, command, args=None, channel="top", timeout=20):
        """Calls the page-command channel from the page on `channel`."""
        call = f"return await window.__HARUMONA_INTERNALS__.invoke({json.dumps(command)}"
        call += f", {json.dumps(args)});" if args is not None else ");"
        return self.run_js(call, channel, timeout)

    def wait_request(self, predicate, timeout=20):
        def found():
            with self._lock:
                return next((r for r in self.requests if predicate(r)), None)
        return wait_for(found, timeout, what="a request to the page server")


class Program:
    """The program under test on a Desktop, with its test-build trace read
    on a pipe as events of the declared vocabulary (trace_vocabulary.py): a
    line the declaration does not admit fails the test that waits on the
    trace, and the test at its end."""

    vocabulary = None  # read once, on the first program

    def __init__(self, desktop, executable, args=(), extra_env=None):
        if Program.vocabulary is None:
            Program.vocabulary = Vocabulary()
        self.desktop = desktop
        self.events = []
        self.trace_errors = []
        self._cond = threading.Condition()
        read_end, write_end = os.pipe()
        env = dict(desktop.env)
        env["HARUMONA_TEST_TRACE_FD"] = str(write_end)
        env.update(extra_env or {})
        self.started = time.monotonic()
        # A file, not a pipe: the engine may write warnings, and a full pipe
        # nobody reads would stall the program.
        self.stderr_path = tempfile.mktemp(prefix="hm-e2e-stderr-", dir=desktop.home)
        self._stderr = open(self.stderr_path, "wb")
        # A session of its own, so that the engine's helper processes can be
        # waited for by group: they outlive the program by a moment.
        self.proc = subprocess.Popen([executable, *args], env=env, pass_fds=(write_end,), cwd=desktop.home,
                                     stdout=subprocess.DEVNULL, stderr=self._stderr,
                                     start_new_session=True)
        os.close(write_end)
        self._reader = threading.Thread(target=self._read, args=(read_end,), daemon=True)
        self._reader.start()

    def _read(self, fd):
        with os.fdopen(fd, "rb") as f:
            for raw in f:
                # "<the program's CLOCK_MONOTONIC seconds> <event>"
                stamp, _, line = raw.decode("utf-8", "replace").rstrip("\n").partition(" ")
                with self._cond:
                    try:
                        self.events.append(self.vocabulary.parse(line, float(stamp)))
                    except (TraceError, ValueError) as e:
                        self.trace_errors.append(str(e))
                    self._cond.notify_all()

    def _check_trace(self):
        if self.trace_errors:
            raise TraceError("the trace broke its declaration: " + "; ".join(self.trace_errors))

    def mark(self):
        """Where the events seen from now on start."""
        with self._cond:
            return len(self.events)

    def wait_event(self, name, timeout=30, start=0, where=None, **fields):
        """The index and event of the first event from `start` on called
        `name` (or one of a tuple of names) whose fields match `fields`
        (values, or tests of a value) and that `where` accepts."""
        self.vocabulary.check_names(name)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                self._check_trace()
                for i in range(start, len(self.events)):
                    e = self.events[i]
                    if e.matches(name, **fields) and (where is None or where(e)):
                        return i, e
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None and not self._reader.is_alive():
                    raise TimeoutError(f"no {name} event matched {fields}; trace so far: {self.events}")
                self._cond.wait(min(left, 0.5))

    def since(self, start, name=None, end=None, **fields):
        """The events from `start` (up to `end`), only those called `name`
        with `fields` if given."""
        if name is not None:
            self.vocabulary.check_names(name)
        with self._cond:
            self._check_trace()
            chosen = self.events[start:end]
        return [e for e in chosen if name is None or e.matches(name, **fields)]

    def window_id(self, timeout=30):
        _, event = self.wait_event("window", timeout, label="main")
        return event.xid

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._wait_group_gone()
        self._stderr.close()

    def _wait_group_gone(self, timeout=10):
        """Waits until the engine's web and network processes of the
        program's group have ended, then kills what is left of the group (a
        D-Bus launcher GIO may have started): a page left running would keep
        talking to the next test's server."""
        def members():
            return [p.comm for p in live_processes() if p.pgid == self.proc.pid]
        try:
            wait_for(lambda: not any(c.startswith(b"WebKit") for c in members()), timeout,
                     what="the engine's processes to end")
        finally:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        if exc[0] is None:
            self._check_trace()


def agent_page(title, body="", head=""):
    """A test page that runs the test's JavaScript (see PageServer)."""
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title>{head}"
            f"<script src='/_agent.js'></script></head><body>{body}</body></html>")
