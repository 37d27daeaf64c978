#!/usr/bin/env bash
# Longer fuzzing than the test command's smoke run: builds the fuzz variant
# the way tools/test.sh does, then runs every fuzz target registered there
# (CTest label "fuzz") for the given time each, one after the other.
#
#   tools/fuzz-long.sh            600 seconds per target
#   tools/fuzz-long.sh 3600       an hour per target
#   JOBS=2 tools/fuzz-long.sh     build parallelism (default: number of cores)
#
# New inputs go to each target's work corpus in the build tree, so a later
# run starts where this one stopped; crash inputs go to build/fuzz/artifacts.
# Prints the executions per target and in total; exits non-zero if any
# target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
jobs=${JOBS:-$(nproc)}
out=${HARUMONA_BUILD_ROOT:-$root/build}
dir=$out/fuzz

case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac

cmake -S "$root" -B "$dir" -G Ninja -DHARUMONA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHARUMONA_PLATFORM=none -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHARUMONA_FUZZ=ON -DHARUMONA_BUILD_TESTS=OFF -DHARUMONA_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"

# The registered smoke commands say where each target and its corpora are;
# reading them keeps this script free of any per-target knowledge. They are
# read from the fuzz folder's own test file, which exists whether or not the
# top level enables testing.
mapfile -t commands < <(ctest --test-dir "$dir/fuzz" -L fuzz --show-only=json-v1 | python3 -c '
import json, shlex, sys
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    exe = [a for a in cmd if a.startswith("-max_total_time=")]
    if exe:
        print(t["name"] + "\t" + shlex.join(cmd))
')
if [ ${#commands[@]} -eq 0 ]; then
  echo "no fuzz targets registered in $dir" >&2
  exit 1
fi

artifacts=$dir/artifacts
mkdir -p "$artifacts"
total=0
failed=()
for entry in "${commands[@]}"; do
  name=${entry%%$'\t'*}
  eval "cmd=(${entry#*$'\t'})"
  args=()
  for a in "${cmd[@]}"; do
    case $a in
      -max_total_time=*) args+=("-max_total_time=$seconds") ;;
      *) args+=("$a") ;;
    esac
  done
  # The work corpus folder is made by a CTest fixture in the smoke run.
  for a in "${args[@]}"; do
    case $a in "$dir"/*.corpus) mkdir -p "$a" ;; esac
  done
  log=$dir/$name.long.log
  printf '==== %s: %s s\n' "$name" "$seconds"
  status=0
  "${args[@]}" -artifact_prefix="$artifacts/$name-" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  if [ $status -ne 0 ]; then
    failed+=("$name")
    echo "$name: FAILED (status $status), see $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$log" | head -5 || true
  fi
  echo "$name: $runs executions"
done
echo "total: $total executions"
[ ${#failed[@]} -eq 0 ] || { echo "crashes in: ${failed[*]}" >&2; exit 1; }
