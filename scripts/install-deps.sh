#!/usr/bin/env bash
# Installs every Debian package Allelon needs to build, test and run; with
# --packaging also the tools that build and check its Debian package
# (scripts/package.sh, the tests labelled package).
# Safe to rerun: it only calls apt when something is missing, and is quiet then.
# With --web it adds what the browser build and its test need
# (scripts/build-web.sh): clang for wasm32 with its runtimes, node and Chromium.
# It also keeps muParser's Debian source in a cache, so that the batch runner
# can be linked as one static program (see fetch-muparser-source.sh).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libmuparser-dev
  help2man                              # the manual pages, made from --help
  qt6-base-dev qt6-charts-dev qt6-svg-dev libgl-dev
  libqt6opengl6-dev
  fonts-ipafont-gothic fonts-ipafont-mincho
  xvfb xauth
  python3-numpy
  clang libclang-rt-14-dev
  curl ca-certificates
  munge slurmctld slurmd slurm-client   # the one-node test cluster (tests/slurm)
)

PACKAGING_PACKAGES=(lintian desktop-file-utils appstream man-db file dpkg-dev)
if [ "${1:-}" = "--packaging" ]; then
  PACKAGES+=("${PACKAGING_PACKAGES[@]}")
fi
WEB_PACKAGES=(
  clang-19 lld-19 libc++-19-dev-wasm32 libc++abi-19-dev-wasm32 libclang-rt-19-dev-wasm32 wasi-libc
  nodejs chromium
)
# Debian's nodejs comes without npm, which bundles the page: its own package,
# unless npm is there already (NodeSource's nodejs has it built in and
# conflicts with Debian's npm).
if [ "${1:-}" = "--web" ] && ! command -v npm >/dev/null; then WEB_PACKAGES+=(npm); fi
if [ "${1:-}" = "--web" ]; then PACKAGES+=("${WEB_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q >/dev/null
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

"$(dirname "$0")/fetch-muparser-source.sh" || true
