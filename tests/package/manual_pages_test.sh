#!/usr/bin/env bash
# The manual pages made at build time, against the programs they describe:
# each renders without a warning from man or groff, names the program's
# version, has a NAME line that whatis finds, and lists every option of the
# program's --help (and of `allelon-batch merge --help`).
# Usage: manual_pages_test.sh MAN_DIR PROGRAM...   (MAN_DIR holds PROGRAM.1.gz)
set -uo pipefail
man_dir=$1
shift
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
export ASAN_OPTIONS=detect_leaks=0 MANWIDTH=80 MAN_DISABLE_SECCOMP=1 LC_ALL=C.UTF-8
command -v man >/dev/null || { echo "man is not installed (package man-db): skipped"; exit 77; }

# The long option names of a --help text.
long_names() { grep -E '^  -' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }

for program in "$@"; do
  name=${program##*/}
  page=$man_dir/$name.1.gz
  [ -f "$page" ] || { fail "no manual page $page"; continue; }
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$name(1) renders with warnings: $warnings"
  # Hyphens and quotes as a terminal shows them, so that options match.
  text=$(man -l -E ascii "$page" 2>/dev/null | col -b)
  [ -n "$text" ] || { fail "$name(1) renders empty"; continue; }
  grep -q "^NAME" <<<"$text" && grep -q "^SYNOPSIS" <<<"$text" && grep -q "^OPTIONS" <<<"$text" ||
    fail "$name(1) lacks NAME, SYNOPSIS or OPTIONS"
  lexgrog "$page" 2>/dev/null | grep -q ": \"$name - " || fail "whatis does not find $name(1)'s NAME line"
  version=$("$program" --version)
  grep -qF "$version" <<<"$text" || fail "$name(1) does not name the version '$version'"
  for option in $("$program" --help | long_names); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$text" || fail "$name(1) does not list $option"
  done
  if [ "$name" = allelon-batch ]; then
    for option in $("$program" merge --help | long_names); do
      sed -n '/^MERGING SHARDS/,/^[A-Z]/p' <<<"$text" | grep -q -- "$option" ||
        fail "$name(1) does not list merge's $option under MERGING SHARDS"
    done
    grep -q "^EXIT STATUS" <<<"$text" || fail "$name(1) has no EXIT STATUS"
    # The run rows of an experiment are described with the columns it prints.
    header=$("$program" --runs 1 --generations 1 --pop 2 --quiet | head -n 1)
    grep -qF -- "$header" <<<"$text" || fail "$name(1) does not show the run rows' columns '$header'"
    # With --shard slurm, every variable the shard is taken from.
    for variable in SLURM_ARRAY_TASK_ID SLURM_ARRAY_TASK_MIN SLURM_ARRAY_TASK_STEP SLURM_ARRAY_TASK_COUNT; do
      sed -n '/^ENVIRONMENT/,/^[A-Z]/p' <<<"$text" | grep -q -- "$variable" ||
        fail "$name(1) does not name $variable under ENVIRONMENT"
    done
    # The examples are shown as typed, one command a line.
    sed -n '/^EXAMPLES/,/^[A-Z]/p' <<<"$text" | grep -qE '^[[:space:]]+allelon-batch --seed 1 --history history.csv$' ||
      fail "$name(1)'s examples are not one command a line"
  fi
  echo "$name(1): $(wc -l <<<"$text") lines, every option of --help"
done

if [ $fails -ne 0 ]; then
  echo "$fails failures"
  exit 1
fi
