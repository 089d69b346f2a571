#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking the
# launcher needs. Run as root on Debian 12; packages already present are
# skipped, so a second run only checks.
set -euo pipefail

packages=(
  # toolchain
  cmake g++ make pkg-config clang libclang-rt-14-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  # HTTP client (libcurl with OpenSSL), SHA-256, test servers
  libcurl4-openssl-dev libssl-dev openssl ca-certificates libcpp-httplib-dev
  # window shell and GUI toolkit, PNG decoder, embedded default font
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri libpng-dev fonts-dejavu-core
  # URL opener, archive tools used by the install steps and their tests
  xdg-utils tar gzip unzip zip
  # real-window tests and benchmarks
  xvfb xauth xdotool x11-utils imagemagick nginx curl
  # the Windows build: POSIX-thread mingw-w64 compilers, zlib for mingw, Wine
  # to run its tests, dpkg-source for the libraries' source packages and
  # GoogleTest's sources
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  dpkg-dev googletest
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another apt job (an unattended upgrade) is waited for, not failed on.
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
