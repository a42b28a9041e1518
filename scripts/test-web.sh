#!/usr/bin/env bash
# The web stage of scripts/test.sh: builds the page (scripts/build-web.sh,
# which installs what it needs) and checks that the runs it makes are the
# batch runner's: the module alone under node (compare_native.mjs), then the
# page in headless Chromium served from 127.0.0.1 (page_test.mjs: its runs,
# its experiment with one and with several workers, and screenshots of both
# in OUT_DIR/page.png and OUT_DIR/experiment.png). Any difference fails it;
# so does a browser that hangs (each check has a time limit).
# Usage: scripts/test-web.sh [ALLELON_BATCH] [OUT_DIR]
#   ALLELON_WEB_SEEDS  seeds per configuration in the browser (default 2; node: one more)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
batch=$(realpath "${1:-$root/build/allelon-batch}")
out=${2:-$root/build-web}
seeds=${ALLELON_WEB_SEEDS:-2}
[ -x "$batch" ] || { echo "test-web: no batch runner at $batch (build it first)" >&2; exit 1; }

start=$SECONDS
timeout -k 30 1800 "$root/scripts/build-web.sh" "$out"
out=$(cd "$out" && pwd)
echo "test-web: built in $((SECONDS - start)) s"
timeout -k 30 600 node "$root/web/test/compare_native.mjs" "$batch" "$out/allelon.wasm" "$((seeds + 1))"
# The browser runs as whoever runs this (root in CI: Chromium's sandbox is
# off, --no-sandbox), with a profile of its own in a temporary folder.
PAGE_TEST_TIMEOUT=600 timeout -k 30 1200 node "$root/web/test/page_test.mjs" "$batch" "$out/site" \
  "$out/page.png" "$out/experiment.png" "$seeds"
echo "test-web: done in $((SECONDS - start)) s"
