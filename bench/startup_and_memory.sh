#!/usr/bin/env bash
# The batch runner's start-up time (--help, hyperfine) and its peak memory
# at 10^4, 10^5 and 10^6 individuals x 31 bits (three generations each).
# Usage: bench/startup_and_memory.sh [path/to/allelon-batch]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
batch=${1:-$here/../build/allelon-batch}
[ -x "$batch" ] || { echo "allelon-batch not found at $batch (build it first)"; exit 1; }
if ! command -v hyperfine >/dev/null || ! command -v bc >/dev/null || [ ! -x /usr/bin/time ]; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get install -y -q hyperfine time bc >/dev/null
fi

json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 10 --runs 100 --export-json "$json" "$batch --help" >/dev/null 2>&1
/usr/bin/python3 - "$json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(f"--help: mean {r['mean'] * 1e3:.1f} ms, median {r['median'] * 1e3:.1f} ms (target: under 10 ms)")
PY

# GNU time's maximum resident set size of the runner itself.
for pop in 10000 100000 1000000; do
  kb=$(/usr/bin/time -f %M "$batch" --seed 1 --pop "$pop" --bits 31 --generations 3 2>&1 >/dev/null | tail -n 1)
  printf 'PopSize %7d x 31 bits: peak memory %.1f MB\n' "$pop" "$(echo "$kb / 1024" | bc -l)"
done
