#!/usr/bin/env bash
# The long soak of the real program: under its own Xvfb and openbox, a page
# admitted with --desktop-url= calls the three activity commands in a loop
# while the sampler runs every 20 ms (the soak build, tests/soak). The
# program's resident memory is recorded every 10 s, and every failed call.
# Goals: no failed call, and less than 1 MiB of growth after the first
# minute; the script exits non-zero when one is missed.
#
#   tools/soak-program.sh            10 minutes
#   tools/soak-program.sh SECONDS
#   JOBS=N tools/soak-program.sh     build parallelism (default 2)
#
# The figures also go to build/linux/program-soak.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
out=${HARUMONA_BUILD_ROOT:-$root/build}
dir=$out/linux

case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac

tools/install-deps.sh
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DHARUMONA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-2}" --target harumona-agent-soak

PYTHONDONTWRITEBYTECODE=1 python3 "$root/tests/soak/program_soak.py" \
  --program "$dir/tests/soak/harumona-agent-soak" --seconds "$seconds" --warmup 60 --rss-every 10 \
  --max-growth-kib 1024 --report "$dir/program-soak.json"
