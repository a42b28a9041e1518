#!/usr/bin/env bash
# Installs what is missing, builds Allelon and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target allelon allelon-batch
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (DISPLAY is not set), so the window cannot open."
  echo "Run the batch runner instead, for example:  ./build/allelon-batch --seed 1 --history history.csv"
  exit 1
fi
exec ./build/allelon "$@"
