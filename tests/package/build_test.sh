#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh (which runs lintian) in
# BUILD_DIR, for the other package tests. Skipped, saying why, when the
# packaging tools are missing: scripts/test.sh installs them, via
# scripts/install-deps.sh --packaging, before it runs these tests.
# Usage: build_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
rm -f "$build_dir"/deb/allelon_*.deb
missing=""
for tool in lintian dpkg-buildflags dpkg-shlibdeps help2man desktop-file-validate appstreamcli; do
  command -v $tool >/dev/null || missing+=" $tool"
done
if [ -n "$missing" ]; then
  echo "SKIPPED: missing$missing (scripts/install-deps.sh --packaging installs them)"
  exit 77
fi
exec "$source_dir/scripts/package.sh" "$build_dir"
