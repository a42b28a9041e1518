#!/usr/bin/env bash
# Runs `--landscape` under two allelon-batch binaries over a table of
# problems and compares what they give byte for byte: the figures printed,
# the optima file, the error messages and the exit status. A change to the
# landscape's code must not change a single value.
# Usage: bench/same_landscape.sh OLD_BATCH NEW_BATCH [MAX_BITS]
#
# The table: built-in functions and expressions with NaN, infinities, signed
# zeros, overflow and plateaus of ties, on ordinary, reversed, symmetric and
# single-point ranges, at every length from 1 to MAX_BITS (20 by default) for
# some and a spread of lengths for the others, under 1, 2 and 3 threads.
# SAME_LANDSCAPE_JOBS runs that many at once (2 by default).
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 OLD_BATCH NEW_BATCH [MAX_BITS]" >&2
  exit 2
fi
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }
old=$(absolute "$1") new=$(absolute "$2")
max_bits=${3:-20}
for bin in "$old" "$new"; do
  [ -x "$bin" ] || { echo "$0: $bin is not an executable file" >&2; exit 2; }
done
jobs=${SAME_LANDSCAPE_JOBS:-2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One problem a line (no word holds a blank); each runs at the lengths given
# after the bar.
problems=(
  "--function multimodal1|all"
  "--function multimodal2 --low -20 --high 20|all"
  "--function multimodal1 --low 30 --high 10|all"
  "--function input --expr x*abs(sin(x))+0.1*cos(5*x) --low -7 --high 7|all"
  "--function input --expr sqrt(x) --low -3 --high 9|spread"
  "--function input --expr ln(x) --low 0 --high 5|spread"
  "--function input --expr 1/x --low 4 --high -4|spread"
  "--function input --expr 7|spread"
  "--function input --expr rint(x/4) --low 30 --high 10|spread"
  "--function input --expr -abs(x) --low -6 --high 6|spread"
  "--function input --expr x*0 --low -5 --high 5|spread"
  "--function input --expr 1e30*x*x*x --low -9 --high 9|spread"
  "--function input --expr -1e30*x*x --low 9 --high -9|spread"
  "--function input --expr sin(x)/0 --low -3 --high 3|spread"
  "--function multimodal2 --low 12 --high 12|spread"
  "--function input --expr x --low -2147483648 --high 2147483647|spread"
)
spread="1 2 3 4 5 6 7 8 11 15 16 17 $max_bits"
n=0
for p in "${problems[@]}"; do
  args=${p%|*}
  if [ "${p#*|}" = all ]; then lens=$(seq 1 "$max_bits"); else lens=$spread; fi
  for len in $lens; do
    [ "$len" -le "$max_bits" ] || continue
    n=$((n + 1))
    printf '%s --bits %s --jobs %s\n' "$args" "$len" $((1 + n % 3)) >"$tmp/line.$n"
  done
done

compare_one() {
  local i=$1 line side bin dir st f differ=""
  local -a words
  IFS= read -r line <"$tmp/line.$i"
  read -r -a words <<<"$line"
  for side in old new; do
    if [ "$side" = old ]; then bin=$old; else bin=$new; fi
    dir=$tmp/runs/$i/$side
    mkdir -p "$dir"
    if (cd "$dir" && exec "$bin" --landscape "${words[@]}" --landscape-optima optima.csv >stdout 2>stderr); then
      st=0
    else
      st=$?
    fi
    echo "$st" >"$dir/status"
  done
  for f in status stdout stderr optima.csv; do
    if [ -e "$tmp/runs/$i/old/$f" ] || [ -e "$tmp/runs/$i/new/$f" ]; then
      cmp -s "$tmp/runs/$i/old/$f" "$tmp/runs/$i/new/$f" || differ+=" $f"
    fi
  done
  rm -rf "$tmp/runs/$i"
  if [ -z "$differ" ]; then
    printf 'same       %s\n' "$line" >"$tmp/result.$i"
  else
    printf 'DIFFERENT  %s (in:%s)\n' "$line" "$differ" >"$tmp/result.$i"
  fi
}
export -f compare_one
export old new tmp

# shellcheck disable=SC2016  # the inner shell expands $i
seq 1 "$n" | xargs -P "$jobs" -n 8 bash -c 'for i; do compare_one "$i"; done' compare_one || true

status=0
for i in $(seq 1 "$n"); do
  if [ -s "$tmp/result.$i" ]; then
    cat "$tmp/result.$i"
    grep -q '^DIFFERENT' "$tmp/result.$i" && status=1
  else
    printf 'DIFFERENT  %s (not compared)\n' "$(cat "$tmp/line.$i")"
    status=1
  fi
done
echo "$n landscapes compared"
exit $status
