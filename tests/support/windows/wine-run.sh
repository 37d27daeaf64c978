#!/usr/bin/env bash
# Runs a Windows test executable under Wine, headless.
#
#   wine-run.sh --prefix DIR [--host] [--transient-server] COMMAND [ARGS...]
#
# Without --host, COMMAND is a Windows executable run with `wine`. With
# --host, COMMAND is a Linux program (a test driver) that gets the same
# environment (WINEPREFIX, DISPLAY, WINEDEBUG) and starts `wine` itself.
#
# One Wine prefix is kept per build tree (DIR, created on first use: Wine's
# first start takes several seconds, later ones well under one). Runs that
# share it are serialised with a lock, since they would share one wineserver
# and so one notion of foreground window and last input. Every run gets its
# own Xvfb (a free display through -displayfd) and openbox, and everything
# it started is stopped on exit, also on failure.
#
# --transient-server leaves out the resident wineserver (see below), for
# drivers that wait with `wineserver -w` for everything they started to end
# and then read the registry files the server writes when it exits.
#
# Exit status: the command's; 1 when Wine or Xvfb is missing (a missing tool
# is a failure, never a skip).
set -uo pipefail

prefix=""
host=0
resident=1
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --host) host=1; shift ;;
    --transient-server) resident=0; shift ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || [ $# -eq 0 ]; then
  echo "usage: wine-run.sh --prefix DIR [--host] [--transient-server] COMMAND [ARGS...]" >&2
  exit 2
fi
for tool in wine wineserver Xvfb flock; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: '$tool' is not installed; Windows tests need wine64, wine and xvfb (tools/install-deps.sh)" >&2
    exit 1
  fi
done

mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: their installers would pop up dialogs on first start, and
# nothing here needs .NET or the built-in HTML engine. No menu builder: it
# would write desktop entries into the home folder. Entries are separated by
# ";" (a "," joins names that share one setting).
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY

exec 9>"$prefix.lock"
flock 9

workdir=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
xvfb_pid=""
wm_pid=""
cleanup() {
  # wineserver -k ends every process of the prefix, so no stray test window
  # outlives its X server or holds the prefix for the next run.
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkfifo "$workdir/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset \
  3>"$workdir/displayfd" >"$workdir/xvfb.log" 2>&1 9>&- &
xvfb_pid=$!
display=""
read -r -t 20 display <"$workdir/displayfd"
if [ -z "$display" ]; then
  echo "wine-run.sh: Xvfb did not start:" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 9>&- &
  wm_pid=$!
fi

if [ ! -f "$prefix/.harumona-ready-v2" ]; then
  wineboot -i >"$workdir/wineboot.log" 2>&1 9>&-
  # All windows in one virtual desktop: a fixed 1920x1080 screen of Wine's
  # own (room for the 1280x800 window), where Wine alone decides the
  # foreground window and input into that X window counts as input for
  # GetLastInputInfo.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1920x1080 /f >/dev/null 2>&1
  # A crashing test must fail, not wait for someone to close a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
  if [ ! -f "$prefix/system.reg" ]; then
    echo "wine-run.sh: creating the Wine prefix $prefix failed:" >&2
    cat "$workdir/wineboot.log" >&2
    exit 1
  fi
  touch "$prefix/.harumona-ready-v2"
fi

# Start the prefix's background processes (services, devices, the desktop)
# with none of the test's pipes: they outlive the Wine process that starts
# them, and a driver reading a program's output to its end would wait for
# them until the run ends. -p keeps the wineserver, and so them, up for the
# whole run instead of restarting them with some later process's pipes.
if [ "$resident" -eq 1 ]; then
  wineserver -p 9>&-
  wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
fi

if [ "$host" -eq 1 ]; then
  "$@" 9>&-
else
  wine "$@" 9>&-
fi
status=$?
exit "$status"
