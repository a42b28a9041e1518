#!/usr/bin/env bash
# Builds Allelon's Debian package, allelon_<version>-1_amd64.deb, and checks
# it with lintian, which must report no error and no warning (it lists the
# info tags too). The package is built in a folder of its own (build-deb, or
# BUILD_DIR) and lands in its deb/ folder. That build takes Debian's flags
# for packages, with every hardening feature, and links the batch runner
# with the shared muParser library as Debian's policy asks, so it makes the
# same runs as ./build but starts a few milliseconds later. Installs what it
# needs first, as the other scripts do.
# Usage: scripts/package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-deb}
"$root/scripts/install-deps.sh" --packaging
cd "$root"

# CMake takes the preprocessor's flags with the compiler's.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS" LDFLAGS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DALLELON_BUILD_TESTS=OFF -DALLELON_BUILD_BENCH=OFF -DALLELON_MUPARSER_SOURCE= >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/deb/allelon_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/deb/allelon_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }

echo "lintian ${debs[0]##*/} (no error or warning allowed; info tags are listed):"
status=0
lintian --fail-on error,warning --display-info "${debs[0]}" 2> >(grep -v 'root privileges' >&2) || status=$?
sed -n 's/^allelon: /overridden by packaging\/lintian-overrides: /p' packaging/lintian-overrides
if [ $status -ne 0 ]; then
  echo "package.sh: lintian found errors or warnings (exit $status)" >&2
  exit 1
fi
echo "${debs[0]}"
