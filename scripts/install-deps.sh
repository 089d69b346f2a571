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
  xvfb xauth xdotool x11-utils nginx curl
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
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
