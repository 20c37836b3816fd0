#!/bin/sh
# Installs the Debian packages the build and the tests need, only those that
# are missing (a warm machine goes straight to the build).
# Usage: scripts/deps.sh [extra-package...]
set -e
packages="build-essential cmake g++ binutils pkg-config libgtest-dev libbenchmark-dev
  g++-multilib zint qrencode libleptonica-dev libpoppler-cpp-dev libicu-dev
  libpng-dev libjpeg-dev libtiff-dev libdeflate-dev zlib1g-dev dmtx-utils
  openjdk-17-jdk-headless libgtk-3-dev xvfb xauth xdotool
  clang libclang-rt-14-dev clang-format
  python3-dev pybind11-dev python3-numpy python3-pil python3-pytest mypy
  python3-dask python3-distributed $*"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q || true
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi
