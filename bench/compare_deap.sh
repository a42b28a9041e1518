#!/usr/bin/env bash
# Times allelon-batch and DEAP (Debian's python3-deap) on the same GA
# settings, each as a whole process, and prints the speed ratios.
# Usage: bench/compare_deap.sh [path/to/allelon-batch]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
batch=${1:-$here/../build/allelon-batch}
if ! /usr/bin/python3 -c "import deap" 2>/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get install -y -q --no-install-recommends python3-deap >/dev/null
fi
if ! command -v hyperfine >/dev/null || ! command -v bc >/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get install -y -q hyperfine bc >/dev/null
fi
[ -x "$batch" ] || { echo "allelon-batch not found at $batch (build it first)"; exit 1; }

# Mean wall time of a whole process over several runs, from hyperfine.
time_cmd() {  # runs cmd...
  local runs=$1; shift
  local json; json=$(mktemp)
  hyperfine -N --warmup "$(( runs > 1 ? 2 : 0 ))" --runs "$runs" --export-json "$json" "$*" >/dev/null 2>&1
  /usr/bin/python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['mean'])" "$json"
  rm -f "$json"
}

printf '%-34s %12s %12s %10s %8s\n' "settings" "allelon (s)" "DEAP (s)" "ratio" "target"
run() {  # label pop bits gens selection target deap_gens
  local label=$1 pop=$2 bits=$3 gens=$4 sel=$5 target=$6 deap_gens=${7:-$4}
  local a d deap_runs=1
  [ "$pop" -le 30 ] && deap_runs=5
  a=$(time_cmd 20 "$batch" --seed 1 --pop "$pop" --bits "$bits" --generations "$gens" --selection "$sel" \
      --tournament 6 --roulette-b 400 --crossover 0.7 --mutation 0.01)
  d=$(time_cmd "$deap_runs" /usr/bin/python3 "$here/deap_ga.py" --pop "$pop" --bits "$bits" --generations "$deap_gens" \
      --selection "$sel")
  local note=""
  if [ "$deap_gens" != "$gens" ]; then
    # DEAP's O(N^2) roulette takes minutes per generation here: time a few
    # generations and scale to the full run.
    d=$(echo "$d * $gens / $deap_gens" | bc -l); note=" (DEAP scaled from $deap_gens generations)"
  fi
  printf '%-34s %12.4f %12.3f %9.0fx %7sx%s\n' "$label" "$a" "$d" "$(echo "$d / $a" | bc -l)" "$target" "$note"
}

run "30/8/200 roulette (default)"        30    8  200 roulette   30
run "30/8/200 tournament"                30    8  200 tournament 30
run "1000/31/100 tournament"           1000   31  100 tournament 200
run "1000/31/100 roulette"             1000   31  100 roulette   500
run "10000/31/100 tournament"         10000   31  100 tournament 200
run "10000/31/100 roulette"           10000   31  100 roulette   500 2

# Many seeded runs in one process each: an experiment of 100 default runs.
a=$(time_cmd 10 "$batch" --runs 100 --roulette-b 400 --quiet)
d=$(time_cmd 2 /usr/bin/python3 "$here/deap_ga.py" --runs 100)
printf '%-34s %12.4f %12.3f %9.0fx %7sx\n' "100 runs of 30/8/200 roulette" "$a" "$d" "$(echo "$d / $a" | bc -l)" 500
