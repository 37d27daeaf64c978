#!/usr/bin/env bash
# Builds the program and runs it.
#
#   tools/run.sh            the demo: a local stand-in for the hosted page
#                           (examples/demo) on 127.0.0.1, opened with
#                           --desktop-url=, so the program works with no
#                           hosted service reachable
#   tools/run.sh --remote   plainly, against the real hosted service
#
# With a display (DISPLAY set) the window opens there and the command ends
# when it is closed. Without one, the program runs on a private Xvfb with
# openbox; the command waits until the demo shows data (the first activity
# sample is taken 30 s after start), saves a screenshot, prints its path
# and stops everything it started.
#
#   JOBS=N        build parallelism (default 2)
#   SCREENSHOT=P  where the headless run saves its screenshot
#   SNAPSHOTS=N   how many stored snapshots the headless demo waits for (1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=demo
case "${1:-}" in
  "") ;;
  --remote) mode=remote ;;
  *) echo "usage: tools/run.sh [--remote]" >&2; exit 2 ;;
esac
build=$root/build/linux
screenshot=${SCREENSHOT:-$root/build/run-screenshot.png}

tools/install-deps.sh
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "${JOBS:-2}" --target harumona-agent
program=$(find "$build/src" -name harumona-agent -type f -perm -u+x | head -n 1)
[ -n "$program" ] || { echo "run.sh: harumona-agent was not built" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  # Stop in reverse order of starting, each by its own process id.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

args=()
if [ "$mode" = demo ]; then
  python3 -u examples/demo_server.py >"$work/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^serving ' "$work/server.log" && break
    sleep 0.1
  done
  url=$(sed -n 's/^serving //p' "$work/server.log")
  [ -n "$url" ] || { echo "run.sh: the demo server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
  echo "demo page: $url"
  args+=("--desktop-url=$url")
fi

if [ -n "${DISPLAY:-}" ]; then
  status=0
  "$program" "${args[@]}" || status=$?
  exit "$status"
fi

# ---- no display: a private one, a window manager, and a screenshot ----------
Xvfb -displayfd 1 -screen 0 1400x900x24 -nolisten tcp >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export HOME=${HOME:-$work}
# The desktop entry, installed into a scratch prefix, so that the foreground
# application (the program's own window) is shown by its name.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
export XDG_DATA_DIRS="$work/prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
export PATH="$work/prefix/bin:$PATH"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
echo "running on a private display $DISPLAY (no DISPLAY was set)"

"$program" "${args[@]}" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)

# Demo: until the page shows SNAPSHOTS stored snapshots (30 s each, plus
# 30 s of margin). Remote: a fixed moment for the page to load.
if [ "$mode" = demo ]; then
  want=${SNAPSHOTS:-1}
  shown=0
  for _ in $(seq $(( (want * 30 + 30) * 10 ))); do
    n=$(sed -n 's/.*history=\([0-9]*\).*/\1/p' "$work/server.log" | tail -n 1)
    if [ "${n:-0}" -ge "$want" ]; then shown=1; break; fi
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep '^demo ' "$work/server.log" | tail -n 1 || true
  # The page reports what it has put in its document, which the engine
  # paints on a later frame, and the window reaches the X server later
  # still: a screenshot taken at once shows the previous state. Two of the
  # page's one-second refreshes later the screen shows what was reported.
  [ "$shown" = 1 ] && sleep 2
else
  sleep 10
fi
kill -0 "$program_pid" 2>/dev/null || { echo "run.sh: the program ended early:" >&2; cat "$work/program.log" >&2; exit 1; }

window=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1 || true)
mkdir -p "$(dirname "$screenshot")"
import -window "${window:-root}" "$screenshot"
echo "screenshot: $screenshot"
