#!/usr/bin/env bash
# The bash completion of allelon-batch against the program itself: every
# option its --help lists is completed, every choice an option lists is
# offered after it, --sweep offers exactly the names the program accepts,
# and FILE options complete file names.
# Usage: completion_test.sh PATH/TO/allelon-batch PATH/TO/completion-file
set -uo pipefail
program=$1
completion=$2
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
export ASAN_OPTIONS=detect_leaks=0

# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: $completion does not load"; exit 1; }
complete -p allelon-batch >/dev/null 2>&1 || fail "the file does not register a completion for allelon-batch"

# What completing the line $1 (the cursor at its end) offers, one a line.
offers() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  COMPREPLY=()
  _allelon_batch allelon-batch 2>/dev/null
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}"
}
# The names of the options of a --help text, as it prints them.
option_names() { grep -E '^  -' | sed -E 's/^  //; s/  .*//; s/ [^-][^ ]*$//' | tr ',' '\n' | tr -d ' '; }

help=$("$program" --help)
names=$(option_names <<<"$help")
[ "$(wc -l <<<"$names")" -gt 20 ] || fail "read too few options from --help: $names"
offered=$(offers "allelon-batch -")
for name in $names; do
  grep -qx -- "$name" <<<"$offered" || fail "'allelon-batch -' does not offer $name"
done
[ "$(offers "allelon-batch --se")" = "$(printf -- '--seed\n--selection')" ] ||
  fail "'--se' offers: $(offers "allelon-batch --se" | tr '\n' ' ')"
merge_names=$("$program" merge --help | option_names)
for name in $merge_names; do
  grep -qx -- "$name" <<<"$(offers "allelon-batch merge x.runs -")" || fail "'allelon-batch merge' does not offer $name"
done
[ "$(offers "allelon-batch me")" = merge ] || fail "'allelon-batch me' does not offer merge"

# Each choice, written a|b|c in --help, after its option and after --option=.
while read -r option words; do
  expected=$(tr '|' '\n' <<<"$words")
  [ "$(offers "allelon-batch --pop 5 $option ")" = "$expected" ] ||
    fail "'$option ' offers $(offers "allelon-batch $option " | tr '\n' ' '), not $words"
  first=$(head -n 1 <<<"$expected")
  [ "$(offers "allelon-batch $option=${first:0:1}")" = "$(grep "^${first:0:1}" <<<"$expected")" ] ||
    fail "'$option=${first:0:1}' offers $(offers "allelon-batch $option=${first:0:1}" | tr '\n' ' ')"
done < <(grep -E '^  --[a-z-]+ [a-z0-9]+(\|[a-z0-9]+)+ ' <<<"$help" | sed -E 's/^  (--[a-z-]+) ([^ ]+).*/\1 \2/')
[ -z "$(offers "allelon-batch --pop ")" ] || fail "'--pop ' (a number) offers $(offers "allelon-batch --pop ")"

# The text of option $1 in --help: its line and those that continue it, as one line.
entry_of() {
  local line in=0
  while IFS= read -r line; do
    if [[ $line =~ ^\ \ -[^\ ] ]]; then
      in=0
      [[ $line =~ ^\ \ (-[^\ ,]+,\ )*$1[\ ,] ]] && in=1
    elif [[ ! $line =~ ^\ {4,} ]]; then
      in=0
    fi
    [ $in -eq 1 ] && printf '%s ' "$line"
  done <<<"$help" | tr -s ' '
}

# --sweep: every name offered is taken by the program with its default value,
# and every run option's name not offered is refused.
sweep=$(offers "allelon-batch --sweep " | sed 's/=$//')
for must in method selection coding pop; do
  grep -qx "$must" <<<"$sweep" || fail "--sweep does not offer $must"
done
for name in $(grep -E '^--' <<<"$names" | sed 's/^--//'); do
  [[ $name == no-* ]] && continue
  if grep -qx "$name" <<<"$sweep"; then
    default=$(entry_of "--$name" | sed -nE 's/.*\(default: (.*)\) *$/\1/p')
    [ -n "$default" ] || continue   # a file, say: no value to try
    "$program" --runs 1 --generations 2 --evals 4 --quiet --sweep "$name=$default" >/dev/null 2>&1 ||
      fail "--sweep offers $name, but '--sweep $name=$default' is refused"
  else
    message=$("$program" --runs 1 --quiet --sweep "$name=1" 2>&1 >/dev/null)
    [[ $message == *"'$name' is not an option"* ]] || fail "--sweep does not offer $name, which the program takes: $message"
  fi
done
[ "$(offers "allelon-batch --sweep sel")" = "selection=" ] || fail "'--sweep sel' offers $(offers "allelon-batch --sweep sel")"
[ "$(offers "allelon-batch --sweep selection=roulette,t")" = "roulette,tournament" ] ||
  fail "'--sweep selection=roulette,t' offers $(offers "allelon-batch --sweep selection=roulette,t")"

# FILE and DIR options complete from the file system.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/runs.csv"
mkdir "$scratch/ioh.d"
cd "$scratch" || exit 1
[ "$(offers "allelon-batch --history ru")" = runs.csv ] || fail "'--history ru' offers $(offers "allelon-batch --history ru")"
[ "$(offers "allelon-batch --ioh i")" = ioh.d ] || fail "'--ioh i' offers $(offers "allelon-batch --ioh i")"
[ "$(offers "allelon-batch merge r")" = runs.csv ] || fail "'merge r' offers $(offers "allelon-batch merge r")"

if [ $fails -ne 0 ]; then
  echo "$fails failures"
  exit 1
fi
echo "completion: all $(wc -w <<<"$names") options, their choices and $(wc -l <<<"$sweep") --sweep names"
