#!/usr/bin/env bash
# Puts the source of Debian's muParser 2.3.3 (the version libmuparser-dev
# installs) in a cache folder, checked against its known hash, so that the
# build can compile it into a static library: a batch run then starts without
# loading libstdc++, libgomp and libmuparser, which takes several
# milliseconds per process. Without it the build uses the shared library.
# Safe to rerun; prints where the source is. Exits 1 when it cannot be had.
set -euo pipefail
cache=${ALLELON_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/allelon}
dir=$cache/muparser-2.3.3-1
file=muparser_2.3.3.orig.tar.gz
sha256=91d26d8274ae9cd9c776ee58250aeddc6b574f369eafd03b25045b858a2b8177
if [ -f "$dir/.complete" ]; then echo "$dir"; exit 0; fi

# The mirror apt uses (deb.debian.org unless configured otherwise).
mirror=$(sed -n 's|^URIs: *\(http[^ ]*/debian\)$|\1|p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -z "$mirror" ] && mirror=$(sed -n 's|^deb \(http[^ ]*/debian\) .*|\1|p' /etc/apt/sources.list 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

mkdir -p "$cache"
tmp=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
if ! curl -fsSL --max-time 60 -o "$tmp/$file" "$mirror/pool/main/m/muparser/$file"; then
  echo "fetch-muparser-source: could not download $file from $mirror; the shared libmuparser will be used" >&2
  exit 1
fi
if ! echo "$sha256  $tmp/$file" | sha256sum -c --quiet - >/dev/null 2>&1; then
  echo "fetch-muparser-source: $file does not have the expected SHA-256; not used" >&2
  exit 1
fi
tar -xzf "$tmp/$file" -C "$tmp"
rm -rf "$dir"
mv "$tmp/muparser-2.3.3-1" "$dir"
touch "$dir/.complete"
echo "$dir"
