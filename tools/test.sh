#!/usr/bin/env bash
# The full test command: installs what is missing, then configures, builds
# and tests every variant. Exits non-zero at the first failure. The last
# thing printed is the summary of the main build's ctest run.
#
#   tools/test.sh            everything
#   JOBS=4 tools/test.sh     build parallelism (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
out=${HARUMONA_BUILD_ROOT:-$root/build}

tools/install-deps.sh

step() { printf '\n==== %s ====\n' "$*"; }

configure_and_build() {  # dir, cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DHARUMONA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

step "sanitizers: address + undefined behaviour (unit tests)"
configure_and_build "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DHARUMONA_PLATFORM=none \
  -DHARUMONA_SANITIZE=address,undefined -DHARUMONA_BUILD_BENCH=OFF
ctest --test-dir "$out/asan" -L unit --output-on-failure --no-tests=error -j "$jobs"

step "sanitizers: thread (concurrency tests)"
configure_and_build "$out/tsan" -DCMAKE_BUILD_TYPE=Debug -DHARUMONA_PLATFORM=none \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHARUMONA_SANITIZE=thread -DHARUMONA_BUILD_BENCH=OFF
ctest --test-dir "$out/tsan" -L concurrency --output-on-failure --no-tests=error -j "$jobs"

step "fuzz smoke (libFuzzer, address + undefined behaviour)"
configure_and_build "$out/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARUMONA_PLATFORM=none \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHARUMONA_FUZZ=ON -DHARUMONA_BUILD_TESTS=OFF -DHARUMONA_BUILD_BENCH=OFF
ctest --test-dir "$out/fuzz" -L fuzz --output-on-failure --no-tests=error

step "Windows x64 (mingw-w64, tested under Wine)"
# A missing cross compiler or Wine fails the run: the Windows tests are never
# skipped silently.
for tool in x86_64-w64-mingw32-g++-posix wine; do
  command -v "$tool" >/dev/null || { echo "FAIL: '$tool' is missing (tools/install-deps.sh)" >&2; exit 1; }
done
configure_and_build "$out/windows" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DHARUMONA_BUILD_BENCH=OFF
# The Wine and window tests drive real engines, Wine and compositors: one that
# fails is run once more, and the failure stays in the output.
ctest --test-dir "$out/windows" --output-on-failure --no-tests=error --repeat until-pass:2

step "Linux desktop build: unit, conformance and real-window tests"
# The web-platform-tests URL data: beside the checkout, or where
# HARUMONA_WPT_URL_DIR says.
configure_and_build "$out/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${HARUMONA_WPT_URL_DIR:+-DHARUMONA_WPT_URL_DIR="$HARUMONA_WPT_URL_DIR"}
ctest --test-dir "$out/linux" --output-on-failure --no-tests=error --repeat until-pass:2
