#!/usr/bin/env bash
# What is in the Debian package scripts/package.sh made, and the checks
# Debian users run on it besides lintian (which package.sh runs):
# its name and control fields, its files, stripped programs, the desktop
# entry (desktop-file-validate prints nothing), the AppStream metadata
# (appstreamcli validate --no-net), the copyright file and the changelogs,
# and manual pages that render without warnings.
# Usage: package_checks.sh DEB_DIR VERSION
set -uo pipefail
deb_dir=$1
version=$2
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
for tool in dpkg-deb desktop-file-validate appstreamcli man; do
  command -v $tool >/dev/null ||
    { echo "$tool is not installed (scripts/install-deps.sh --packaging installs it): skipped"; exit 77; }
done

deb=$deb_dir/allelon_${version}-1_amd64.deb
if [ ! -f "$deb" ]; then
  others=$(ls "$deb_dir"/*.deb 2>/dev/null)
  [ -z "$others" ] || { echo "FAIL: the package is named $others, not ${deb##*/}"; exit 1; }
  echo "SKIPPED: no $deb (package_build made none: skipped?)"
  exit 77
fi
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = allelon ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = science ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Homepage)" ] || fail "no Homepage"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 8 ] || fail "a short Description: $description"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for need in qt6-qpa-plugins fonts-ipafont-gothic fonts-ipafont-mincho libc6 libstdc++6 libqt6widgets6 \
  libqt6charts6 libqt6svg6 libmuparser2v5; do
  grep -qx "$need" <<<"$depends" || fail "Depends lacks $need: $(field Depends)"
done

# The files, exactly: nothing outside /usr, nothing forgotten.
expected="./usr/bin/allelon
./usr/bin/allelon-batch
./usr/share/applications/allelon.desktop
./usr/share/bash-completion/completions/allelon-batch
./usr/share/doc/allelon/changelog.Debian.gz
./usr/share/doc/allelon/changelog.gz
./usr/share/doc/allelon/copyright
./usr/share/icons/hicolor/scalable/apps/allelon.svg
./usr/share/lintian/overrides/allelon
./usr/share/man/man1/allelon-batch.1.gz
./usr/share/man/man1/allelon.1.gz
./usr/share/metainfo/io.github.allelon.Allelon.metainfo.xml"
files=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $6}' | sort)
[ "$files" = "$expected" ] || fail "the package's files differ from those expected:
$(diff <(echo "$expected") <(echo "$files"))"
dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$' && fail "files not owned by root"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for program in allelon allelon-batch; do
  info=$(file -b "$root/usr/bin/$program")
  [[ $info == *", stripped"* ]] || fail "$program is not stripped: $info"
  readelf -S "$root/usr/bin/$program" | grep -q '\.comment' && fail "$program keeps the compilers' .comment notes"
  [ "$(stat -c %a "$root/usr/bin/$program")" = 755 ] || fail "$program has mode $(stat -c %a "$root/usr/bin/$program")"
done

out=$(desktop-file-validate "$root/usr/share/applications/allelon.desktop" 2>&1)
[ -z "$out" ] || fail "desktop-file-validate: $out"
metainfo=$root/usr/share/metainfo/io.github.allelon.Allelon.metainfo.xml
out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -qE '^[EW]:' <<<"$out" && fail "appstreamcli validate: $out"
grep -q '<launchable type="desktop-id">allelon.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch allelon.desktop"
grep -m1 '<release ' "$metainfo" | grep -q "version=\"$version\"" ||
  fail "the metainfo's latest release is not $version: $(grep -m1 '<release ' "$metainfo")"
grep -q '@[A-Z_]*@' "$metainfo" "$root/usr/share/doc/allelon/copyright" && fail "an unfilled @VARIABLE@"

# The changelogs' latest entries are this version's; the copyright file is DEP-5.
doc=$root/usr/share/doc/allelon
zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^allelon ($version-1) " ||
  fail "changelog.Debian.gz starts: $(zcat "$doc/changelog.Debian.gz" | head -n 1)"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^Allelon $version " ||
  fail "changelog.gz starts: $(zcat "$doc/changelog.gz" | head -n 1)"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the DEP-5 format"
for license in $(sed -n 's/^License: //p' "$doc/copyright" | tr ' ' '\n' | grep -v '^and$' | sort -u); do
  grep -A1 -x "License: $license" "$doc/copyright" | grep -q '^ [A-Za-z]' || fail "copyright names $license without its text"
done

for page in "$root"/usr/share/man/man1/*.1.gz; do
  out=$(MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "${page##*/}: $out"
done

if [ $fails -ne 0 ]; then
  echo "$fails failures"
  exit 1
fi
echo "${deb##*/}: control fields, $(wc -l <<<"$files") files, desktop entry, AppStream metadata, changelogs, copyright"
