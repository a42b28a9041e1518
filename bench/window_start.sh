#!/usr/bin/env bash
# Time from starting the window program to its main window being mapped on
# an X display, as a person would wait for it: a fresh process each time,
# on a private Xvfb server. Prints each start and the median.
# Usage: bench/window_start.sh [path/to/allelon] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=${1:-$here/../build/allelon}
runs=${2:-7}
[ -x "$app" ] || { echo "allelon not found at $app (build it first)"; exit 1; }
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || {
  echo "needs Xvfb and xwininfo (packages xvfb and x11-utils)"; exit 1; }

display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 100); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.05; done

times=()
for r in $(seq "$runs"); do
  start=$(date +%s%N)
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$app" >/dev/null 2>&1 &
  pid=$!
  shown=""
  for _ in $(seq 2000); do
    # The main window: title "Allelon...", class "allelon"; mapped means IsViewable.
    id=$(xwininfo -display "$display" -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Allelon[^"]*": ("allelon".*/\1/p' | head -n 1)
    if [ -n "$id" ] && xwininfo -display "$display" -id "$id" 2>/dev/null | grep -q "IsViewable"; then
      shown=$(date +%s%N); break
    fi
    sleep 0.002
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  [ -n "$shown" ] || { echo "run $r: the window never showed"; exit 1; }
  ms=$(( (shown - start) / 1000000 ))
  echo "run $r: shown after $ms ms"
  times+=("$ms")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
echo "median time to a shown window: $median ms (target: under 500 ms)"
