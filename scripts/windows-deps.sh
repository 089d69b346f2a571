#!/usr/bin/env bash
# Builds the libraries that the Windows build links with the mingw-w64
# toolchain into <build>/deps/prefix, from Debian's packages only: the source
# packages through apt-get source, and GoogleTest from Debian's googletest
# package. The launcher program links GLFW, Dear ImGui and libpng; the tests
# add GoogleTest, the benchmarks Google Benchmark and nlohmann/json. Each
# library is built once; a second run finds its stamp and skips it.
#
#   scripts/windows-deps.sh [--launcher-only] <windows build folder>
#
# --launcher-only builds only what the launcher program links. Each step says
# what it does as it goes, and a library that builds for long says so every
# 30 s; the libraries' own output goes to <build>/deps/build/<name>.log.
#
# apt reads a deb-src list of its own, made from this machine's apt sources,
# and keeps its lists and cache in the build folder: the machine's apt setup
# stays as it was.
set -euo pipefail

# The versions, pinned here and nowhere else.
IMGUI_SOURCE="imgui=1.86+ds-1"
GLFW_SOURCE="glfw3=3.3.8-1"
# deb12u6 is listed in the security index but its files are not in the
# archive (404), so the last revision that can be fetched is pinned.
LIBPNG_SOURCE="libpng1.6=1.6.39-2+deb12u5"
GOOGLETEST_PACKAGE="googletest=1.12.1-0.2"
# The versions of the Linux build's libbenchmark-dev and nlohmann-json3-dev.
BENCHMARK_SOURCE="benchmark=1.7.1-1"
NLOHMANN_JSON_SOURCE="nlohmann-json3=3.11.2-2"
# What a stamp holds for Dear ImGui: its source and the revision of our own
# recipe for it (cmake/imgui-windows), so that a change there rebuilds it.
IMGUI_BUILD="$IMGUI_SOURCE, recipe 3"

launcher_only=false
if [ "${1:-}" = --launcher-only ]; then
  launcher_only=true
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--launcher-only] <windows build folder>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
deps=$build/deps
prefix=$deps/prefix
jobs=${PELMOR_JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$deps/stamps" "$deps/src" "$deps/build" "$prefix"

say() { echo "windows-deps: $*"; }

# Runs a command with its output in a log, and says every 30 s that it still
# runs, so that a long step is never silent. The pause runs with its streams
# closed: one left behind for a moment must not hold a caller's pipe open.
ticker=
stop_ticker() {
  [ -n "$ticker" ] || return 0
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  ticker=
}
trap stop_ticker EXIT
logged() {  # <what it does, for the lines> <log> <command...>
  local what=$1 log=$2
  shift 2
  (
    waited=0
    while sleep 30 </dev/null >/dev/null 2>&1; do
      waited=$((waited + 30))
      say "  still $what, $waited s so far"
    done
  ) &
  ticker=$!
  local status=0
  "$@" >>"$log" 2>&1 || status=$?
  stop_ticker
  return "$status"
}

# A library is built when its stamp does not hold its pinned version.
built() { [ "$(cat "$deps/stamps/$1" 2>/dev/null)" = "$2" ]; }
stamp() { echo "$2" >"$deps/stamps/$1"; }

# The source tree that apt-get source unpacked for "<package>=<version>".
source_dir() {
  local package=${1%%=*} version=${1#*=}
  version=${version#*:}
  echo "$deps/src/$package-${version%-*}"
}

apt_options=()
prepare_apt() {
  local apt=$deps/apt
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
  : >"$apt/empty.list"
  # One-line lists: every "deb" entry again as "deb-src".
  local lists=()
  [ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
  : >"$apt/parts/machine.list"
  if [ ${#lists[@]} -gt 0 ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "${lists[@]}" >"$apt/parts/machine.list"
  fi
  # deb822 files: every stanza that has the type deb, with the type deb-src.
  : >"$apt/parts/machine.sources"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() { if (keep) printf "%s\n", stanza; stanza = ""; keep = 0 }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { keep = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); $0 = "Types: deb-src" }
      { stanza = stanza $0 "\n" }
      END { flush() }
    ' "$f" >>"$apt/parts/machine.sources"
  done
  apt_options=(-o "Dir::Etc::SourceList=$apt/empty.list" -o "Dir::Etc::SourceParts=$apt/parts"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" -qq update
}

# Fetches and unpacks the pinned source packages that are not unpacked yet.
fetch_sources() {
  local wanted=()
  for s in "$@"; do [ -d "$(source_dir "$s")" ] || wanted+=("$s"); done
  [ ${#wanted[@]} -eq 0 ] && return 0
  local log=$deps/src/apt-source.log start=$SECONDS
  : >"$log"
  say "fetching the sources of ${wanted[*]} (apt-get source)"
  logged "fetching the sources" "$log" fetch_into_src "${wanted[@]}" || {
    echo "windows-deps: apt-get source ${wanted[*]} failed:" >&2
    tail -20 "$log" >&2
    exit 1
  }
  say "fetched the sources in $((SECONDS - start)) s"
}
fetch_into_src() {
  prepare_apt && (cd "$deps/src" && apt-get "${apt_options[@]}" -qq source "$@")
}

built_any=false
cmake_build() {  # <name> <what it is, for the lines> <source folder> [cmake options...]
  local name=$1 label=$2 src=$3
  shift 3
  local log=$deps/build/$name.log start=$SECONDS
  rm -rf "$deps/build/$name"
  : >"$log"
  say "building $label; its log: $log"
  logged "building $label" "$log" configure_build_install "$name" "$src" "$@" || {
    echo "windows-deps: building $name failed; the end of $log:" >&2
    tail -30 "$log" >&2
    exit 1
  }
  say "built $label in $((SECONDS - start)) s"
  built_any=true
}
configure_build_install() {  # <name> <source folder> [cmake options...]
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$deps/build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DPELMOR_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release "$@" &&
    cmake --build "$deps/build/$name" -j"$jobs" &&
    cmake --install "$deps/build/$name"
}

wanted=()
built glfw "$GLFW_SOURCE" || wanted+=("$GLFW_SOURCE")
built imgui "$IMGUI_BUILD" || wanted+=("$IMGUI_SOURCE")
built libpng "$LIBPNG_SOURCE" || wanted+=("$LIBPNG_SOURCE")
if ! $launcher_only; then
  built benchmark "$BENCHMARK_SOURCE" || wanted+=("$BENCHMARK_SOURCE")
  built nlohmann_json "$NLOHMANN_JSON_SOURCE" || wanted+=("$NLOHMANN_JSON_SOURCE")
fi
[ ${#wanted[@]} -gt 0 ] && fetch_sources "${wanted[@]}"

if ! $launcher_only && ! built googletest "$GOOGLETEST_PACKAGE"; then
  have=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)
  if [ "$have" != "${GOOGLETEST_PACKAGE#*=}" ]; then
    echo "windows-deps: needs Debian's $GOOGLETEST_PACKAGE (installed: ${have:-none})" >&2
    exit 1
  fi
  cmake_build googletest "GoogleTest ($GOOGLETEST_PACKAGE)" /usr/src/googletest \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  stamp googletest "$GOOGLETEST_PACKAGE"
fi

if ! built glfw "$GLFW_SOURCE"; then
  cmake_build glfw "GLFW ($GLFW_SOURCE)" "$(source_dir "$GLFW_SOURCE")" -DBUILD_SHARED_LIBS=OFF \
    -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  stamp glfw "$GLFW_SOURCE"
  rm -f "$deps/stamps/imgui"  # its GLFW back end is built against this GLFW
fi

if ! built imgui "$IMGUI_BUILD"; then
  cmake_build imgui "Dear ImGui ($IMGUI_SOURCE)" "$root/cmake/imgui-windows" \
    -DIMGUI_SOURCE_DIR="$(source_dir "$IMGUI_SOURCE")"
  stamp imgui "$IMGUI_BUILD"
fi

if ! built libpng "$LIBPNG_SOURCE"; then
  cmake_build libpng "libpng ($LIBPNG_SOURCE)" "$(source_dir "$LIBPNG_SOURCE")" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
  stamp libpng "$LIBPNG_SOURCE"
fi

if ! $launcher_only && ! built benchmark "$BENCHMARK_SOURCE"; then
  # Debian's patches have it take its version from here rather than from git,
  # as its own build does.
  benchmark_version=${BENCHMARK_SOURCE#*=}
  cmake_build benchmark "Google Benchmark ($BENCHMARK_SOURCE)" "$(source_dir "$BENCHMARK_SOURCE")" \
    -DGIT_VERSION="${benchmark_version%-*}" -DBUILD_SHARED_LIBS=OFF \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
    -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF
  stamp benchmark "$BENCHMARK_SOURCE"
fi

if ! $launcher_only && ! built nlohmann_json "$NLOHMANN_JSON_SOURCE"; then
  cmake_build nlohmann_json "nlohmann/json ($NLOHMANN_JSON_SOURCE)" \
    "$(source_dir "$NLOHMANN_JSON_SOURCE")" -DJSON_BuildTests=OFF -DJSON_Install=ON
  stamp nlohmann_json "$NLOHMANN_JSON_SOURCE"
fi

$built_any || say "the libraries are built already, in $prefix"
