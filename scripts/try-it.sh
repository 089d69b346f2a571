#!/usr/bin/env bash
# Tries the launcher out against a sample releases server on this computer:
# builds both, starts the server on a free port of 127.0.0.1 and the launcher
# with its feed address, and gives the launcher a throw-away set of user
# folders, so that nothing of yours is read or changed. Installs what it needs
# first (Debian 12, as root). Needs a display (X11).
#
#   scripts/try-it.sh             the Linux launcher, with sample apps that are
#                                 shell scripts
#   scripts/try-it.sh --windows   the Windows launcher (cross-built first by
#                                 scripts/build-windows.sh) under Wine, with sample
#                                 apps that are real Windows programs, in a Wine
#                                 prefix made in the throw-away folder
#
# PELMOR_JOBS sets how many compile jobs the builds run (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PELMOR_JOBS:-$(nproc)}

# Where the Windows build puts the launcher (scripts/build-windows.sh, which
# --windows runs unless PELMOR_WINDOWS_LAUNCHER names one already built).
windows_launcher=${PELMOR_WINDOWS_LAUNCHER:-build-win-release/pelmor-launcher.exe}

windows=false
case "${1:-}" in
  "") ;;
  --windows) windows=true ;;
  *)
    echo "usage: scripts/try-it.sh [--windows]" >&2
    exit 2
    ;;
esac

if $windows; then
  [ -n "${PELMOR_WINDOWS_LAUNCHER:-}" ] || PELMOR_JOBS=$jobs scripts/build-windows.sh
  if [ ! -f "$windows_launcher" ]; then
    echo "try-it: the Windows launcher is not built: there is no $windows_launcher." >&2
    exit 1
  fi
  windows_launcher=$(realpath "$windows_launcher")
fi

scripts/install-deps.sh
if $windows && ! command -v wine >/dev/null; then
  echo "try-it: --windows needs Wine (the Debian packages wine and wine64)." >&2
  exit 1
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_BUILD_TESTS=OFF \
  -DPELMOR_BUILD_BENCHMARKS=OFF -DPELMOR_BUILD_TOOLS=ON >/dev/null
if $windows; then
  # The sample Windows apps come with the server.
  cmake --build build -j"$jobs" --target pelmor-sample-feed
else
  cmake --build build -j"$jobs" --target pelmor-launcher pelmor-sample-feed
fi

launcher=build/launcher/src/main/pelmor-launcher
sample_feed=build/launcher/tools/sample_feed/pelmor-sample-feed

# X programs find their cookie through HOME unless told where it is, and HOME
# is the throw-away folder's below.
if [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/pelmor-try-XXXXXX")
if $windows; then
  mkdir -p "$dir/opened" "$dir/home" "$dir/tmp"
  # Every Wine process, the last "wineserver -k" too, runs with these. Wine
  # keeps its server's folder under TMPDIR ($TMPDIR/wine-<name>/server-<device>-
  # <inode of the prefix>; even a "wineserver -k" that finds no server makes
  # it) and its menu folders and the prefix's Desktop and Documents links under
  # HOME and the XDG folders: all of them in the throw-away folder, so that
  # nothing stays behind outside it.
  export WINEPREFIX="$dir/wine-prefix" TMPDIR="$dir/tmp" HOME="$dir/home"
  export WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
else
  mkdir -p "$dir/AppData/Roaming" "$dir/AppData/Local" "$dir/home" "$dir/config" "$dir/tmp"
fi

server_pid=
finish() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  echo
  if $windows; then
    wineserver -k >/dev/null 2>&1 || true
    local marker
    for marker in "$dir"/opened/*.txt; do
      [ -f "$marker" ] || continue
      echo "Opened: $(sed -n 1p "$marker") $(sed -n 2p "$marker") ($(basename "$marker"))"
    done
    echo "Everything the launcher wrote is in the Wine prefix $dir/wine-prefix: under"
    echo "drive_c/users/<you>/AppData, installed apps in Local (program kind in Local/Programs),"
    echo "installed.json in Roaming/Pelmor, work folders in Temp. A note per app start is in"
    echo "$dir/opened, the server's requests in $dir/server.log."
  else
    if [ -s "$dir/feed/opened.log" ]; then
      echo "Apps opened:"
      sed 's/^/  /' "$dir/feed/opened.log"
    fi
    echo "Everything the launcher wrote is in $dir (installed apps under AppData/Local,"
    echo "installed.json under AppData/Roaming/Pelmor, the server's requests in server.log)."
  fi
  echo "Remove it with: rm -rf '$dir'"
}
trap finish EXIT

feed_args=(--port 0 --root "$dir/feed")
if $windows; then
  feed_args+=(--windows)
fi
"$sample_feed" "${feed_args[@]}" >"$dir/server.out" 2>"$dir/server.log" &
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

if $windows; then
  echo "Making a Wine prefix in $WINEPREFIX (10-20 s)..."
  # Wine's services keep the streams of the first Wine process: closed here,
  # so that nothing waits on them. The prefix's own user folders (APPDATA,
  # LOCALAPPDATA, TEMP) are the launcher's: Wine sets them from the prefix.
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "try-it: no Wine prefix could be made in $WINEPREFIX" >&2
    exit 1
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
  # The server is on this computer: no proxy in between (Wine reads
  # http_proxy from the environment, Windows does not). The sample programs
  # note each start in the folder of PELMOR_SAMPLE_MARKERS, seen through
  # Wine's Z: drive.
  env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
    PELMOR_RELEASES="$address/api/desktop/releases" \
    PELMOR_SAMPLE_MARKERS="Z:$(printf '%s' "$dir/opened" | tr / '\\')" \
    wine "$windows_launcher"
  exit 0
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
