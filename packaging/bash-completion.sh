#!/usr/bin/env bash
# Writes the bash completion of allelon-batch to stdout, made from what the
# built program says about itself, so that a new option or choice needs no
# edit here:
#   - the options, and the value each takes, from `allelon-batch --help` and
#     `allelon-batch merge --help` (a value written a|b|c is a choice of words;
#     FILE and DIR are completed from the file system);
#   - the names --sweep accepts, by asking the program: `--sweep NAME=` is
#     refused for an empty value when NAME can be swept, and for the name
#     otherwise.
# Usage: bash-completion.sh PATH/TO/allelon-batch [OUTPUT]   (else to stdout)
set -euo pipefail
program=${1:?usage: bash-completion.sh PATH/TO/allelon-batch [OUTPUT]}
out=${2:-}
if [ -n "$out" ]; then
  # Written whole or not at all: a half-written file would look up to date.
  trap 'rm -f "$out.tmp"' EXIT
  exec >"$out.tmp"
fi

# "NAME VALUE" for each name of each option of a --help text, one a line;
# VALUE is "-" for an option that takes none.
options_of() {
  local line left part name value
  while IFS= read -r line; do
    [[ $line =~ ^\ \ (-[^\ ].*)$ ]] || continue   # options are indented by two
    left=${BASH_REMATCH[1]}
    left=${left%%  *}            # the description starts after two spaces
    value=-
    [[ $left == *" "* && ${left##* } != -* ]] && value=${left##* } && left=${left% *}
    IFS=',' read -ra parts <<<"$left"
    for part in "${parts[@]}"; do
      name=${part// /}
      [[ $name == -* ]] && printf '%s %s\n' "$name" "$value"
    done
  done
}

help=$(ASAN_OPTIONS=detect_leaks=0 "$program" --help)
merge_help=$(ASAN_OPTIONS=detect_leaks=0 "$program" merge --help)
mapfile -t main_options < <(options_of <<<"$help")
mapfile -t merge_options < <(options_of <<<"$merge_help")
[ ${#main_options[@]} -gt 10 ] || { echo "bash-completion.sh: found no options in $program --help" >&2; exit 1; }

sweep_names=()
sweep_checked=0
for entry in "${main_options[@]}"; do
  name=${entry%% *}
  [[ $name == --* ]] || continue
  name=${name#--}
  [[ $name == no-* ]] && continue   # the negation of a flag, swept by the flag's own name
  message=$(ASAN_OPTIONS=detect_leaks=0 "$program" --sweep "$name=" 2>&1 >/dev/null || true)
  if [[ $message == *"'$name='"* ]]; then
    sweep_names+=("$name")
  elif [[ $message == *"'$name'"* ]]; then
    sweep_checked=$((sweep_checked + 1))
  else
    echo "bash-completion.sh: cannot tell whether --sweep takes $name: $message" >&2
    exit 1
  fi
done
[ ${#sweep_names[@]} -gt 0 ] && [ $sweep_checked -gt 0 ] ||
  { echo "bash-completion.sh: $program --sweep gave no sign of its names" >&2; exit 1; }

# The values of an option as a case branch: its choices (words of a|b|c,
# which is the form of a choice in --help), or a kind.
value_cases() {
  local entry name value words w
  for entry in "$@"; do
    name=${entry%% *}
    value=${entry#* }
    case $value in
      -) echo "      $name) kind=flag ;;" ;;
      FILE) echo "      $name) kind=file ;;" ;;
      DIR) echo "      $name) kind=dir ;;" ;;
      NAME=*) echo "      $name) kind=sweep ;;" ;;
      *)
        words=""
        if [[ $value == *"|"* ]]; then
          IFS='|' read -ra parts <<<"$value"
          for w in "${parts[@]}"; do [[ $w =~ ^[a-z][a-z0-9-]*$ ]] && words+="${words:+ }$w"; done
        fi
        if [ -n "$words" ]; then
          echo "      $name) kind=words; words='$words' ;;"
        else
          echo "      $name) kind=none ;;"
        fi
        ;;
    esac
  done
}

names_of() {
  local entry out=""
  for entry in "$@"; do out+="${out:+ }${entry%% *}"; done
  echo "$out"
}

cat <<EOF
# bash completion for allelon-batch. Made when the program was built, from its
# --help and from the names its --sweep accepts; do not edit.

# The kind of value option \$1 of mode \$2 (run or merge) takes, and its
# choices: sets kind (flag: none; unknown: not an option; none: a value that
# is typed, such as a number; words, file, dir or sweep) and words.
_allelon_batch_value() {
  kind=unknown
  words=''
  if [[ \$2 == merge ]]; then
    case \$1 in
$(value_cases "${merge_options[@]}")
    esac
    return
  fi
  case \$1 in
$(value_cases "${main_options[@]}")
  esac
}

_allelon_batch() {
  local line=\${COMP_LINE:0:COMP_POINT} cur prev mode=run kind words i
  local -a parts cands=()
  read -ra parts <<<"\$line"
  if [[ \$line =~ [[:space:]]\$ ]]; then
    cur=''
    parts+=('')
  else
    cur=\${parts[\${#parts[@]} - 1]}
  fi
  prev=\${parts[\${#parts[@]} - 2]:-}
  [[ \${parts[1]:-} == merge && \${#parts[@]} -gt 2 ]] && mode=merge

  local value_of='' typed=''
  if [[ \$cur == --*=* ]]; then
    value_of=\${cur%%=*}
    typed=\${cur#*=}
  elif [[ \$prev == -* && \$prev != *=* ]]; then
    _allelon_batch_value "\$prev" "\$mode"
    # A value of its own kind, such as a number: nothing to offer.
    [[ \$kind == none ]] && { COMPREPLY=(); return 0; }
    [[ \$kind != flag && \$kind != unknown ]] && value_of=\$prev && typed=\$cur
  fi

  if [[ -n \$value_of ]]; then
    local lead=\${cur%"\$typed"}
    _allelon_batch_value "\$value_of" "\$mode"
    case \$kind in
      words) mapfile -t cands < <(compgen -W "\$words" -- "\$typed") ;;
      file) compopt -o filenames 2>/dev/null; mapfile -t cands < <(compgen -f -- "\$typed") ;;
      dir) compopt -o filenames 2>/dev/null; mapfile -t cands < <(compgen -d -- "\$typed") ;;
      sweep)
        if [[ \$typed != *=* ]]; then
          mapfile -t cands < <(compgen -W "$(printf '%s= ' "${sweep_names[@]}")" -- "\$typed")
          compopt -o nospace 2>/dev/null
        else
          local swept=\${typed%%=*} values=\${typed#*=} done_values=''
          [[ \$values == *,* ]] && done_values=\${values%,*},
          _allelon_batch_value "--\$swept" run
          [[ \$kind == words ]] && mapfile -t cands < <(compgen -W "\$words" -- "\${values##*,}")
          for i in "\${!cands[@]}"; do cands[i]=\$swept=\$done_values\${cands[i]}; done
        fi
        ;;
    esac
    for i in "\${!cands[@]}"; do cands[i]=\$lead\${cands[i]}; done
  elif [[ \$cur == -* ]]; then
    if [[ \$mode == merge ]]; then
      mapfile -t cands < <(compgen -W '$(names_of "${merge_options[@]}")' -- "\$cur")
    else
      mapfile -t cands < <(compgen -W '$(names_of "${main_options[@]}")' -- "\$cur")
    fi
  elif [[ \$mode == merge ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t cands < <(compgen -f -- "\$cur")
  elif [[ \${#parts[@]} -eq 2 ]]; then
    mapfile -t cands < <(compgen -W 'merge' -- "\$cur")
  fi

  # The shell replaces only what follows the last word-break character
  # (such as = or :) of the word; keep that part of each candidate.
  local keep=\$cur
  for ((i = \${#cur} - 1; i >= 0; i--)); do
    if [[ \$COMP_WORDBREAKS == *"\${cur:i:1}"* ]]; then
      keep=\${cur:i+1}
      break
    fi
  done
  COMPREPLY=()
  for i in "\${!cands[@]}"; do COMPREPLY+=("\${cands[i]:\${#cur} - \${#keep}}"); done
}
complete -F _allelon_batch allelon-batch
EOF

[ -z "$out" ] || mv "$out.tmp" "$out"
