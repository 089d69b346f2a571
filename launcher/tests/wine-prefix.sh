#!/bin/sh
# A throw-away Wine prefix for the tests that run Windows programs.
#
#   wine-prefix.sh make DIR TMP     a fresh prefix in DIR, with its server
#                                   and Wine's services running
#   wine-prefix.sh remove DIR TMP   stops its server and removes DIR and TMP
#
# TMP is the TMPDIR of every Wine process of the prefix, the tests' too: Wine
# keeps its server's folder there, and leaves it behind when the server ends,
# so it goes with the prefix instead of staying in /tmp.
#
# Wine's services keep the standard streams of the process that starts them:
# they are started here with theirs closed, so that no test waits on them.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: wine-prefix.sh make|remove DIR TMP" >&2
  exit 2
fi
action=$1
prefix=$2
export WINEPREFIX="$prefix" TMPDIR="$3" WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="

stop_server() { wineserver -k </dev/null >/dev/null 2>&1 || true; }

# Whether an explorer.exe of the prefix $1 runs (Wine's desktop).
desktop_running() {
  for process in /proc/[0-9]*; do
    { tr '\0' ' ' <"$process/cmdline"; } 2>/dev/null | grep -q 'explorer\.exe' || continue
    { tr '\0' '\n' <"$process/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$1" && return 0
  done
  return 1
}

case "$action" in
  make)
    stop_server
    rm -rf "$prefix" "$TMPDIR"
    mkdir -p "$TMPDIR"
    wineboot -i </dev/null >/dev/null 2>&1 || true
    # wineboot returns while the server still writes the prefix.
    wineserver -w </dev/null >/dev/null 2>&1 || true
    if [ ! -f "$prefix/system.reg" ]; then
      echo "wine-prefix: no Wine prefix could be made in $prefix" >&2
      exit 1
    fi
    # The server outlives each test's programs until "remove" stops it.
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot </dev/null >/dev/null 2>&1
    # wineboot leaves Wine's desktop process running for a moment, started
    # without a display; a window program started meanwhile is turned away
    # ("Failed to create helper window"). It is waited out (up to 20 s).
    for _ in $(seq 200); do
      desktop_running "$prefix" || break
      sleep 0.1
    done
    ;;
  remove)
    stop_server
    rm -rf "$prefix" "$TMPDIR"
    ;;
  *)
    echo "usage: wine-prefix.sh make|remove DIR TMP" >&2
    exit 2
    ;;
esac
