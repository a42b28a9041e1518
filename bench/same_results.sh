#!/usr/bin/env bash
# Runs two allelon-batch binaries over a set of configurations and compares
# their outputs and history files byte for byte: an optimisation must not
# change a single value. Usage: bench/same_results.sh OLD_BATCH NEW_BATCH
set -euo pipefail
old=$1 new=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
n=0
while read -r line; do
  [ -z "$line" ] && continue
  n=$((n + 1))
  # shellcheck disable=SC2086
  "$old" $line --history "$tmp/old.csv" >"$tmp/old.out"
  # shellcheck disable=SC2086
  "$new" $line --history "$tmp/new.csv" >"$tmp/new.out"
  if cmp -s "$tmp/old.csv" "$tmp/new.csv" && cmp -s "$tmp/old.out" "$tmp/new.out"; then
    echo "same       $line"
  else
    echo "DIFFERENT  $line"; status=1
  fi
done <"$here/same_results_configs.txt"
echo "$n configurations compared"
exit $status
