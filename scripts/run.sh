#!/usr/bin/env bash
# Builds the launcher and starts it. Installs what it needs first (Debian 12,
# as root). Needs a display (X11). PELMOR_JOBS sets how many compile jobs run
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${PELMOR_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_BUILD_TESTS=OFF \
  -DPELMOR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j"$jobs" --target pelmor-launcher
exec build/launcher/src/main/pelmor-launcher
