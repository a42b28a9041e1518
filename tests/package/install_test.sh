#!/usr/bin/env bash
# Installs the Debian package on this machine as a user would
# (apt-get install ./allelon_….deb), uses what it installed, purges it, and
# checks that the machine is left as it was found: no file of the package
# and no package it pulled in remains. Uses only the installed programs in
# /usr/bin, never a build tree's, except to compare a run with BATCH's.
# Needs root and apt; skipped (exit 77) otherwise, or when allelon is
# already installed (it would be removed).
# Usage: install_test.sh DEB_DIR VERSION BATCH OUT_DIR
#   BATCH: a built allelon-batch, whose run must be the installed one's;
#   OUT_DIR: where the window's screenshot is written (package-window.png).
set -uo pipefail
deb=$1/allelon_$2-1_amd64.deb
batch=$(realpath "$3")
out_dir=$4
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (run the tests as root, as CI does)"
command -v apt-get >/dev/null && command -v dpkg-query >/dev/null || skip "no apt-get/dpkg on this machine"
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing (scripts/install-deps.sh installs it)"; exit 1; }
[ -f "$deb" ] || skip "no package $deb (package_build made none: skipped?)"
if dpkg-query -W -f='${db:Status-Abbrev}' allelon 2>/dev/null | grep -q '^.[^n]'; then
  skip "allelon is already installed on this machine; this test would remove it"
fi

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
scratch=$(mktemp -d)
xvfb=""
installed=0
packages() { dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev}\n' | sort; }
apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  if [ $installed -eq 1 ]; then
    apt purge allelon >/dev/null 2>&1
    pulled=$(comm -13 "$scratch/before" <(packages) | awk '$2 ~ /^ii/ {print $1}')
    [ -z "$pulled" ] || apt purge $pulled >/dev/null 2>&1
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# What the package will put where, and which of those paths exist already.
packages >"$scratch/before"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$scratch/paths"
while read -r p; do [ -e "$p" ] && echo "$p"; done <"$scratch/paths" >"$scratch/existing"

echo "== apt-get install $deb"
installed=1
if ! apt install --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1; then
  cat "$scratch/apt.log"
  echo "FAIL: apt-get install failed"
  exit 1
fi
pulled=$(comm -13 "$scratch/before" <(packages) | awk '$2 ~ /^ii/ {print $1}' | grep -v '^allelon:' | tr '\n' ' ')
echo "installed allelon${pulled:+, and with it: $pulled}"
# Only the system's own folders on PATH: no build tree, no /usr/local.
run() { env -i PATH=/usr/bin:/bin HOME="$scratch" LC_ALL=C.UTF-8 "$@"; }

echo "== /usr/bin/allelon-batch"
[ "$(run sh -c 'command -v allelon-batch')" = /usr/bin/allelon-batch ] || fail "allelon-batch is not /usr/bin/allelon-batch"
got=$(cd "$scratch" && run /usr/bin/allelon-batch --seed 1) || fail "/usr/bin/allelon-batch --seed 1 failed"
want=$(cd "$scratch" && "$batch" --seed 1)
[ "$got" = "$want" ] || fail "the installed batch runner's run differs from the build's: '$got', not '$want'"
echo "allelon-batch --seed 1: $got"
[ "$(run /usr/bin/allelon-batch --version)" = "allelon-batch $2" ] || fail "allelon-batch --version: $(run /usr/bin/allelon-batch --version)"

echo "== the window under Xvfb (ALLELON_AUTORUN=1)"
mkdir "$scratch/fb"
exec 5>"$scratch/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -fbdir "$scratch/fb" -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
display=:$(head -n 1 "$scratch/display")
exec 5>&-
# The desktop entry's command, as a menu starts it.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/allelon.desktop)
[ "$(run sh -c "command -v ${exec_line%% *}")" = /usr/bin/allelon ] || fail "the desktop entry runs '$exec_line', not /usr/bin/allelon"
(cd "$scratch" && exec env -i PATH=/usr/bin:/bin HOME="$scratch" LC_ALL=C.UTF-8 DISPLAY="$display" \
  ALLELON_AUTORUN=1 ALLELON_SEED=1 /usr/bin/allelon >"$scratch/window.log" 2>&1) &
window=$!
# The screen is read until the window shows on it (a loaded machine takes
# longer to start it), for up to two minutes, as long as the window runs.
shown=0
shot=""
for _ in $(seq 240); do
  sleep 0.5
  kill -0 "$window" 2>/dev/null || break
  shot=$(python3 "$here/xwd_to_png.py" "$scratch/fb/Xvfb_screen0" "$out_dir/package-window.png") || continue
  colours=${shot##*, }
  if [ "${colours%% *}" -gt 20 ]; then
    shown=1
    break
  fi
done
# Shown: the run it started has a moment to draw before the last picture.
if [ $shown -eq 1 ]; then
  sleep 2
  shot=$(python3 "$here/xwd_to_png.py" "$scratch/fb/Xvfb_screen0" "$out_dir/package-window.png") || fail "no screenshot"
fi
if kill -0 "$window" 2>/dev/null; then
  echo "screenshot $out_dir/package-window.png: $shot"
  [ $shown -eq 1 ] || fail "the screen shows almost nothing after two minutes: ${shot:-no screenshot}"
  kill "$window"
  wait "$window" 2>/dev/null
else
  wait "$window"
  fail "the window quit by itself (exit $?): $(cat "$scratch/window.log")"
fi
grep -iE "could not|cannot|failed|error" "$scratch/window.log" && fail "the window complained (above)"
for family in IPAPGothic IPAPMincho; do
  run fc-match -f '%{family}\n' "$family" | grep -q "IPA" || fail "the caption font $family is not installed"
done

echo "== man and completion"
[ "$(run man -w allelon-batch)" = /usr/share/man/man1/allelon-batch.1.gz ] || fail "man -w allelon-batch: $(run man -w allelon-batch 2>&1)"
[ "$(run man -w allelon)" = /usr/share/man/man1/allelon.1.gz ] || fail "man -w allelon: $(run man -w allelon 2>&1)"
run env MANPAGER=cat MANWIDTH=80 man allelon-batch 2>/dev/null | grep -q -- '--sweep' || fail "man allelon-batch does not show --sweep"
completion=/usr/share/bash-completion/completions/allelon-batch
if pkg-config --exists bash-completion 2>/dev/null; then
  [ "$(pkg-config --variable=completionsdir bash-completion)/allelon-batch" = $completion ] ||
    fail "bash-completion looks in $(pkg-config --variable=completionsdir bash-completion), not ${completion%/*}"
fi
offered=$(run bash -c '
  if [ -f /usr/share/bash-completion/bash_completion ]; then
    . /usr/share/bash-completion/bash_completion && __load_completion allelon-batch   # as an interactive shell loads it
  else
    . '"$completion"'
  fi
  COMP_LINE="allelon-batch --coding g"; COMP_POINT=${#COMP_LINE}
  _allelon_batch; echo "${COMPREPLY[*]}"')
[ "$offered" = gray ] || fail "completing 'allelon-batch --coding g' offers '$offered'"

echo "== apt-get purge allelon"
apt purge allelon >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get purge failed"; }
[ -z "$pulled" ] || apt purge $pulled >>"$scratch/apt.log" 2>&1 || fail "could not purge $pulled"
installed=0
while read -r p; do
  if grep -qxF "$p" "$scratch/existing"; then
    [ -e "$p" ] || fail "$p, there before, is gone"
  else
    [ -e "$p" ] && fail "$p remains"
  fi
done <"$scratch/paths"
diff <(cat "$scratch/before") <(packages) >"$scratch/diff" || fail "the packages differ from before: $(cat "$scratch/diff")"

if [ $fails -ne 0 ]; then
  echo "$fails failures"
  exit 1
fi
echo "installed, used and purged; the machine is as it was"
