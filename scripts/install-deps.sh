#!/usr/bin/env bash
# Installs every Debian package Allelon needs to build, test and run.
# Safe to rerun: it only calls apt when something is missing, and is quiet then.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libmuparser-dev
  qt6-base-dev qt6-charts-dev qt6-svg-dev libgl-dev
  fonts-ipafont-gothic fonts-ipafont-mincho
  xvfb xauth
  python3-numpy
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q >/dev/null
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
