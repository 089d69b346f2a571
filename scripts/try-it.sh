#!/usr/bin/env bash
# Tries the launcher out against a sample releases server on this computer:
# builds both, starts the server on a free port of 127.0.0.1 and the launcher
# with its feed address, and gives the launcher a throw-away set of user
# folders, so that nothing of yours is read or changed. Installs what it needs
# first (Debian 12, as root). Needs a display (X11).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_BUILD_TESTS=OFF \
  -DPELMOR_BUILD_BENCHMARKS=OFF -DPELMOR_BUILD_TOOLS=ON >/dev/null
cmake --build build -j"$(nproc)" --target pelmor-launcher pelmor-sample-feed

launcher=build/launcher/src/main/pelmor-launcher
sample_feed=build/launcher/tools/sample_feed/pelmor-sample-feed

dir=$(mktemp -d "${TMPDIR:-/tmp}/pelmor-try-XXXXXX")
mkdir -p "$dir/AppData/Roaming" "$dir/AppData/Local" "$dir/home" "$dir/config" "$dir/tmp"

server_pid=
finish() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  echo
  if [ -s "$dir/feed/opened.log" ]; then
    echo "Apps opened:"
    sed 's/^/  /' "$dir/feed/opened.log"
  fi
  echo "Everything the launcher wrote is in $dir (installed apps under AppData/Local,"
  echo "installed.json under AppData/Roaming/Pelmor, the server's requests in server.log)."
  echo "Remove it with: rm -rf '$dir'"
}
trap finish EXIT

"$sample_feed" --port 0 --root "$dir/feed" >"$dir/server.out" 2>"$dir/server.log" &
server_pid=$!

# The server prints its address once it serves.
address=
for _ in $(seq 100); do
  address=$(sed -n 's/^listening on //p' "$dir/server.out")
  [ -n "$address" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "try-it: the sample feed did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
echo "Sample feed at $address: every app is at 1.0.0 until you install it, then at 1.1.0"
echo "(press \"Check again\" to see the update)."

# X programs find their cookie through HOME unless told where it is.
if [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi

# The server is on this computer: no proxy in between.
PELMOR_RELEASES="$address/api/desktop/releases" \
  no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 \
  APPDATA="$dir/AppData/Roaming" \
  LOCALAPPDATA="$dir/AppData/Local" \
  HOME="$dir/home" \
  XDG_CONFIG_HOME="$dir/config" \
  TMPDIR="$dir/tmp" \
  "$launcher"
