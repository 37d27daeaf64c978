#!/usr/bin/env python3
"""Wine checks that need the Linux side: input through the X server, a
screenshot, a program's exit status and standard error. Run under
tests/support/windows/wine-run.sh --host, which provides WINEPREFIX and DISPLAY.

    run_wine_checks.py idle --tool WINE_TOOL
    run_wine_checks.py missing-runtime --app EXE --tool WINE_TOOL --screenshot OUT.png
    run_wine_checks.py missing-runtime --pv-only ...
        the same with only a version registered (`pv`), no runtime folder
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
STATE_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def need(tool):
    if shutil.which(tool) is None:
        print("FAIL: '%s' is not installed (tools/install-deps.sh)" % tool)
        sys.exit(1)


def check_idle(args):
    need("xdotool")
    tool = subprocess.Popen(["wine", args.tool, "idle-window"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    try:
        if tool.stdout.readline().strip() != "ready":
            fail("the idle window did not start")

        def idle_ms():
            tool.stdin.write("idle\n")
            tool.stdin.flush()
            line = tool.stdout.readline().strip()
            if not line.isdigit():
                fail("idle probe answered %r" % line)
            return int(line)

        # No input for 2.5 s: at least that much idle time (the tick counter
        # has ~16 ms steps).
        time.sleep(2.5)
        before = idle_ms()
        print("idle after 2.5 s without input: %d ms" % before)
        if before < 2400:
            fail("idle time %d ms, expected at least 2400" % before)
        # Input into the Wine desktop resets it.
        subprocess.run(["xdotool", "mousemove", "400", "300"], check=True)
        subprocess.run(["xdotool", "mousemove", "420", "320"], check=True)
        subprocess.run(["xdotool", "key", "shift"], check=True)
        time.sleep(0.3)
        after = idle_ms()
        print("idle right after input: %d ms" % after)
        if after >= 1500 or after >= before:
            fail("idle time %d ms after input, expected below 1500" % after)
    finally:
        try:
            tool.stdin.write("quit\n")
            tool.stdin.flush()
        except BrokenPipeError:
            pass
        tool.wait(timeout=30)
    print("PASS")


def run_app_expecting_fatal(app, extra_check=None, timeout=90):
    proc = subprocess.Popen(["wine", app], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if extra_check:
        extra_check(proc)
    out, err = proc.communicate(timeout=timeout)
    lines = [l for l in err.splitlines() if l.strip()]
    print("exit status %d, standard error: %r" % (proc.returncode, err))
    if proc.returncode != 101:
        fail("exit status %d, expected 101" % proc.returncode)
    if len(lines) != 1:
        fail("expected one line on standard error, got %d" % len(lines))
    if out.strip():
        fail("unexpected standard output %r" % out)
    return lines[0]


def check_missing_runtime(args):
    need("xdotool")
    need("import")
    # No runtime at all, also none an earlier test's engine double left.
    for key in (RUNTIME_KEY, STATE_KEY):
        for view in ([], ["/reg:32"]):
            subprocess.run(["wine", "reg", "delete", key, "/f"] + view, capture_output=True)
            subprocess.run(["wine", "reg", "delete", key.replace("HKCU", "HKLM", 1), "/f"] + view,
                           capture_output=True)
    if args.pv_only:
        # A version alone names no runtime folder: still no usable runtime.
        subprocess.run(["wine", "reg", "add", RUNTIME_KEY, "/v", "pv", "/d", "120.0.2210.91", "/f"], check=True,
                       capture_output=True)

    def dialog(proc):
        # Two Wine programs starting at the same moment on a fresh wineserver
        # can deadlock while the desktop is being set up; let the program's
        # start finish first.
        time.sleep(3)
        seen = subprocess.run(["wine", args.tool, "wait-window", "Error", "runtime was not found"], capture_output=True, text=True,
                              timeout=60)
        print(seen.stdout)
        if seen.returncode != 0:
            proc.kill()
            fail("no dialog titled 'Error' appeared")
        text = seen.stdout
        for part in ["WebView2 runtime was not found", "Please install",
                     "https://developer.microsoft.com/microsoft-edge/webview2/", "another user account"]:
            if part not in text:
                proc.kill()
                fail("the dialog does not say %r" % part)
        time.sleep(1.0)  # let it finish painting
        subprocess.run(["import", "-window", "root", args.screenshot], check=True)
        print("screenshot: " + args.screenshot)
        if proc.poll() is not None:
            fail("the program ended while its dialog was up")
        # Close it the way a user would: the dialog has the focus, Return
        # presses its OK button.
        subprocess.run(["xdotool", "key", "Return"], check=True)

    try:
        line = run_app_expecting_fatal(args.app, dialog)
    finally:
        subprocess.run(["wine", "reg", "delete", RUNTIME_KEY, "/f"], capture_output=True)
    if "WebView2" not in line:
        fail("the fatal line does not name the missing runtime: %r" % line)
    print("PASS")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["idle", "missing-runtime"])
    parser.add_argument("--pv-only", action="store_true")
    parser.add_argument("--tool")
    parser.add_argument("--app")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ or "WINEPREFIX" not in os.environ:
        fail("run under tests/support/windows/wine-run.sh --host")
    {"idle": check_idle, "missing-runtime": check_missing_runtime}[args.check](args)


if __name__ == "__main__":
    main()
