# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads
# flavour: std::thread and std::mutex need it), tests run under Wine.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
# Resource scripts are UTF-8 (the product name is Japanese).
set(CMAKE_RC_FLAGS_INIT "--codepage=65001")

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Headers at the Vista level (the image's minimum version); newer functions
# are looked up by name at run time.
add_compile_definitions(_WIN32_WINNT=0x0600 WINVER=0x0600 UNICODE _UNICODE NOMINMAX)

# GCC 12 reports std::string copies inlined at -O3 as overlapping memcpy
# (-Wrestrict, GCC bug 105651, fixed in 13); under -Werror that false alarm
# would fail the Release build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# The compiler's run-time (libstdc++, libgcc, winpthread) is linked in, so
# every executable, tests included, imports only system DLLs and runs under
# Wine without a DLL search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every test executable runs under Wine through this wrapper, which keeps one
# Wine prefix per build tree and gives each run its own headless X server.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../tests/support/windows/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wineprefix")
