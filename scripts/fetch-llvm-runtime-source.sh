#!/usr/bin/env bash
# Puts the parts of Debian's llvm-toolchain-19 source (19.1.7, the version
# of clang-19 and the wasm32 libc++ packages) that the browser build
# compiles itself in a cache folder, checked against its known hash: Debian
# builds its wasm32 libc++abi without exceptions, so scripts/build-web.sh
# compiles the exception runtime (libcxxabi's cxa_exception.cpp,
# cxa_personality.cpp, stdlib_new_delete.cpp and libunwind's Unwind-wasm.c)
# with -fwasm-exceptions from this source. Only libcxxabi, libunwind and
# libcxx's internal headers are kept. Safe to rerun; prints where the source
# is. Exits 1 when it cannot be had.
set -euo pipefail
cache=${ALLELON_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/allelon}
dir=$cache/llvm-toolchain-19-19.1.7-runtimes
file=llvm-toolchain-19_19.1.7.orig.tar.xz
sha256=ae498f3bc58ae2d9f64ef5f0c035c4240152bf015a5b7738b15c22e93bdc97ce
if [ -f "$dir/.complete" ]; then echo "$dir"; exit 0; fi

# The mirror apt uses (deb.debian.org unless configured otherwise).
mirror=$(sed -n 's|^URIs: *\(http[^ ]*/debian\)$|\1|p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -z "$mirror" ] && mirror=$(sed -n 's|^deb \(http[^ ]*/debian\) .*|\1|p' /etc/apt/sources.list 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

mkdir -p "$cache"
tmp=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
echo "fetch-llvm-runtime-source: downloading $file (164 MB) once" >&2
if ! curl -fsSL --max-time 900 -o "$tmp/$file" "$mirror/pool/main/l/llvm-toolchain-19/$file"; then
  echo "fetch-llvm-runtime-source: could not download $file from $mirror" >&2
  exit 1
fi
if ! echo "$sha256  $tmp/$file" | sha256sum -c --quiet - >/dev/null 2>&1; then
  echo "fetch-llvm-runtime-source: $file does not have the expected SHA-256; not used" >&2
  exit 1
fi
tar -xJf "$tmp/$file" -C "$tmp" --wildcards \
  '*/libcxxabi/src/*' '*/libcxxabi/include/*' '*/libunwind/src/*' '*/libunwind/include/*' '*/libcxx/src/include/*'
top=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
rm -rf "$dir"
mv "$top" "$dir"
touch "$dir/.complete"
echo "$dir"
