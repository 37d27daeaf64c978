#!/usr/bin/env bash
# The long soak of the activity collector: the real sampling thread with its
# sleep taken out runs 100,000 cycles while reader threads copy and
# serialise the history. First natively (the history stays at 1000 records
# and in order on every read; resident memory may grow by at most 1 MiB
# after warm-up), then the same run under Valgrind memcheck (nothing
# definitely lost, no memory error).
#
#   tools/soak-collector.sh                 100,000 cycles, 2 readers
#   tools/soak-collector.sh CYCLES READERS
#   JOBS=N tools/soak-collector.sh          build parallelism (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cycles=${1:-100000}
readers=${2:-2}
out=${HARUMONA_BUILD_ROOT:-$root/build}
dir=$out/linux

tools/install-deps.sh
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DHARUMONA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-2}" --target hm_collector_soak
soak=$dir/tests/soak/hm_collector_soak

printf '==== native: %s cycles, %s readers\n' "$cycles" "$readers"
"$soak" --cycles "$cycles" --readers "$readers" --max-growth-kib 1024

# Under Valgrind the resident memory printed is Valgrind's own: only the
# leak summary and the error count matter there.
printf '\n==== Valgrind memcheck: %s cycles, %s readers\n' "$cycles" "$readers"
valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=99 \
  "$soak" --cycles "$cycles" --readers "$readers"
