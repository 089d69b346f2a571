#!/usr/bin/env bash
# The Windows pass of the test suite: builds the libraries it needs (once),
# cross-builds the launcher's Windows tree with mingw-w64 and runs its unit
# tests under Wine, in a Wine prefix made afresh in the build folder (what a
# test adds to a prefix stays there), and pelmor-launcher.exe's window and
# end-to-end tests under Wine and Xvfb, each in a prefix of its own. Their
# screenshots stay in build-win/launcher/tests/artifacts. scripts/test.sh runs
# it after the Linux passes. PELMOR_JOBS sets how many compile jobs and tests
# run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${PELMOR_JOBS:-$(nproc)}
build=build-win
mkdir -p "$build"

export WINEPREFIX=$PWD/$build/wine-prefix
export WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
# Every Wine process keeps its server's folder under TMPDIR, and it stays
# there when the server ends: the pass's own temporary folder, in the build
# folder and emptied at each start, so that nothing of its Wine stays in
# /tmp. (The CTest fixtures' prefixes have temporary folders of their own.)
export TMPDIR=$PWD/$build/tmp
# Wine reads http_proxy from the environment, Windows does not.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

# The prefix is made while the tree builds. Wine's services keep the streams
# of the process that started them: closed here, so nothing waits on them.
stop_wine
rm -rf "$WINEPREFIX" "$TMPDIR"
mkdir -p "$TMPDIR"
( wineboot -i </dev/null >/dev/null 2>&1; wineserver -w </dev/null >/dev/null 2>&1 ) &
prefix_pid=$!

# The Windows HTTP tests talk to servers of the Linux build's, run beside
# them, and the Windows launcher's window and end-to-end tests are Linux
# programs that drive it under Wine on an Xvfb display. build/ is configured
# with them every time, as scripts/run.sh and scripts/try-it.sh leave it
# without tests (quick when nothing changed).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_BUILD_APP=ON -DPELMOR_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs" --target http_fixture_server wine_window_tests wine_end_to_end_tests
linux_tests=$PWD/build/launcher/tests

PELMOR_JOBS=$jobs scripts/windows-deps.sh "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_BUILD_TESTS=ON \
  -DPELMOR_HTTP_FIXTURE_SERVER="$linux_tests/http_fixture_server" \
  -DPELMOR_WINE_WINDOW_TESTS="$linux_tests/wine_window_tests" \
  -DPELMOR_WINE_END_TO_END_TESTS="$linux_tests/wine_end_to_end_tests" >/dev/null
cmake --build "$build" -j"$jobs"

if ! wait "$prefix_pid" || [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: the Wine prefix could not be made in $WINEPREFIX" >&2
  exit 1
fi
# One server and one start of Wine's services for all the tests.
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 </dev/null
