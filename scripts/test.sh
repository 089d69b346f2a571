#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build, the unit tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer, and the fuzz target for
# a bounded time, then the Windows pass (scripts/test-windows.sh). Installs
# what it needs first (Debian 12, as root). PELMOR_JOBS sets how many compile
# jobs and tests run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${PELMOR_JOBS:-$(nproc)}

echo "== build and test =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_BUILD_APP=ON -DPELMOR_BUILD_TESTS=ON \
  -DPELMOR_BUILD_BENCHMARKS=ON -DPELMOR_BUILD_TOOLS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

echo "== unit tests under AddressSanitizer + UndefinedBehaviorSanitizer =="
# -O1 with line tables only, as the sanitizers advise: their reports still
# name file and line, and this build, the suite's longest step, takes about
# half the time that -O2 -g does.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DPELMOR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -L unit --timeout 300

echo "== fuzzing (clang, libFuzzer) =="
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_BUILD_FUZZ=ON -DPELMOR_BUILD_APP=OFF \
  -DPELMOR_BUILD_TESTS=OFF -DPELMOR_BUILD_TOOLS=OFF -DPELMOR_BUILD_BENCHMARKS=OFF -DPELMOR_FUZZ_SECONDS=30 >/dev/null
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz -V -L fuzz

echo "== Windows build (mingw-w64), unit tests under Wine =="
PELMOR_JOBS=$jobs scripts/test-windows.sh
