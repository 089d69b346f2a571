#!/usr/bin/env bash
# Cross-builds the Windows launcher, build-win/launcher/src/main/pelmor-launcher.exe:
# a 64-bit GUI-subsystem program, linked statically, that needs no DLL beyond
# Windows' own. Installs what it needs first (Debian 12, as root) and builds
# the Windows libraries once (scripts/windows-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${PELMOR_JOBS:-$(nproc)}
build=build-win
PELMOR_JOBS=$jobs scripts/windows-deps.sh "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target pelmor-launcher
echo "built $build/launcher/src/main/pelmor-launcher.exe"
