#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those
# that are missing. Non-interactive; needs root (or sudo) when anything is
# missing.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev nodejs
  # libraries of the core
  libicu-dev libbrotli-dev brotli libpng-dev python3
  # the updater's signature and digest checks
  libsodium-dev
  # the Linux desktop backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxss-dev libxcb-screensaver0-dev
  # the Wayland probes: client library, scanner and protocol descriptions
  libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols
  # the engine's sandbox for its content processes
  bubblewrap xdg-dbus-proxy
  # real-window tests
  xvfb xauth openbox xdotool x11-utils x11-apps imagemagick dbus-x11 valgrind fonts-ipafont-gothic
  hunspell-en-us
  openssl iproute2 util-linux
  # the Wayland sessions' window tests: headless compositors, native clients, input
  sway foot wtype mutter dbus-daemon
  # GNOME Shell and KWin themselves, headless, for the desktops' own
  # channels (about 40 s and 90 s to install on a fresh machine)
  gnome-shell kwin-wayland
  # what the engine needs for voice input, the camera and calls
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice gstreamer1.0-pulseaudio
  # a sound server of the permission tests' own, with a test tone as its
  # source, and their notification server on a session bus of their own
  pulseaudio pulseaudio-utils dbus-daemon python3-dbus python3-gi
  # GTK's bindings: the link tests read the clipboard through them, and the
  # desktops' tests make their own Wayland clients with them
  gir1.2-gtk-3.0
  # the Windows build and its tests
  g++-mingw-w64-x86-64-posix wine64 wine python3-pefile
  # the installers and their tests
  nsis dpkg-dev lintian desktop-file-utils xdg-utils libglib2.0-bin
  # the Windows update test signs its manifests with Ed25519
  python3-cryptography
  # the Debian package repository: its indexes, its signature, apt's own test
  apt-utils gpg gpgv
)

# The Windows configure step restores the WebView2 SDK with the .NET SDK's
# `dotnet`, which is not a Debian 12 package: the machine image carries it.
# (libsodium for the Windows build comes the same way, cmake/Libsodium.cmake.)
if ! command -v dotnet >/dev/null 2>&1; then
  echo "dotnet (the .NET SDK) is missing: the Windows build restores the WebView2 SDK with it" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
