#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the
# normal build and the page for the browser, then the same suite built with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer, with the fuzz
# targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 -LE '^package$'

# Web stage: the page built for the browser (build-web/site), its runs and
# its experiment checked against build/allelon-batch under node and in
# headless Chromium (installs clang for wasm32, node and Chromium first).
echo "== Web page"
./scripts/test-web.sh build/allelon-batch build-web

# Package stage: the Debian package built with Debian's flags (build/deb-build),
# checked by lintian, desktop-file-validate and appstreamcli, then installed,
# used and purged (as root; said and skipped otherwise).
echo "== Debian package"
./scripts/install-deps.sh --packaging
[ "$(id -u)" -eq 0 ] || echo "Not root: package_install, which installs the package with apt-get, is skipped."
ctest --test-dir build -L '^package$' --output-on-failure

# Sanitizer stage. Any sanitizer report aborts the test that made it.
echo "== Sanitizer build (clang, ASan + UBSan) with the fuzz targets"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DALLELON_SANITIZE=ON -DALLELON_FUZZ=ON -DALLELON_BUILD_BENCH=OFF -DALLELON_BUILD_GUI=ON >/dev/null
cmake --build build-san -j "$jobs"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Everything but the core tests and the fuzzers is the window's. Qt keeps
# objects alive until exit and is not built with the sanitizers (its leak
# stacks end in Qt), so leaks are checked in the core tests and fuzzers only.
others=$(ctest --test-dir build-san -N -LE '^(core|fuzz|slurm|package)$' | sed -n 's/^Total Tests: //p')
if [ "${others:-0}" -gt 0 ]; then
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 QT_QPA_PLATFORM=offscreen \
    ctest --test-dir build-san -LE '^(core|fuzz|slurm|package)$' --output-on-failure -j "$jobs" --timeout 600
fi
# Each fuzz target runs for 30 s (ALLELON_FUZZ_SECONDS) on a copy of its seeds.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  ctest --test-dir build-san -L '^(core|fuzz)$' --output-on-failure -j "$jobs" --timeout 600
