#!/usr/bin/env bash
# Builds the Windows launcher that users get, build-win-release/pelmor-launcher.exe:
# a 64-bit GUI-subsystem program, linked statically, that needs no DLL beyond
# Windows' own; optimised as the tested build is (RelWithDebInfo) and then
# stripped, its debug information kept aside in pelmor-launcher.exe.debug
# beside it (the .exe names it in a debug link, so a debugger given both reads
# crash addresses). Only what the program links is built, once: GLFW, Dear
# ImGui and libpng (scripts/windows-deps.sh --launcher-only); no tests, tools
# or benchmarks. Its build folder is its own: the test pass builds in
# build-win. Installs what it needs first (Debian 12, as root).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${PELMOR_JOBS:-$(nproc)}
build=build-win-release
exe=$build/pelmor-launcher.exe

say() { echo "build-windows: $*"; }

say "the libraries that the launcher links, in $build/deps"
PELMOR_JOBS=$jobs scripts/windows-deps.sh --launcher-only "$build"

say "configuring the launcher's build in $build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_BUILD_TESTS=OFF -DPELMOR_BUILD_TOOLS=OFF \
  -DPELMOR_BUILD_BENCHMARKS=OFF >"$build/configure.log" 2>&1 || {
  echo "build-windows: configuring failed; the end of $build/configure.log:" >&2
  tail -30 "$build/configure.log" >&2
  exit 1
}

say "building the launcher"
cmake --build "$build" -j"$jobs" --target pelmor-launcher

# Made afresh from the linked program on every run, so a run that relinks
# nothing gives the same pair.
linked=$build/launcher/src/main/pelmor-launcher.exe
say "stripping it; its debug information goes to $exe.debug"
x86_64-w64-mingw32-objcopy --only-keep-debug "$linked" "$exe.debug"
x86_64-w64-mingw32-objcopy --strip-all --add-gnu-debuglink="$exe.debug" "$linked" "$exe"

bytes=$(stat -c %s "$exe")
say "built $exe: $(awk -v b="$bytes" 'BEGIN { printf "%.1f MB (%d bytes)", b / 1048576, b }')"
