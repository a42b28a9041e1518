#!/usr/bin/env bash
# Builds Allelon for the browser: the search core, muParser and the C API of
# web/wasm/ compiled to one WebAssembly module (wasm32-wasi), and the page of
# web/ bundled beside it, into a folder any static web server can serve
# (build-web/site by default). Installs what it needs first (Debian's clang
# for wasm32 and its runtimes, node; see scripts/install-deps.sh --web) and
# fetches the Debian sources it compiles (muParser, and the exception
# runtime of llvm-toolchain-19). Usage: scripts/build-web.sh [OUT_DIR]
#   ALLELON_WEB_SKIP_PAGE=1  builds the module only (no npm).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "$root" && mkdir -p "${1:-build-web}" && cd "${1:-build-web}" && pwd)
"$root/scripts/install-deps.sh" --web
muparser=$("$root/scripts/fetch-muparser-source.sh")
runtime=$("$root/scripts/fetch-llvm-runtime-source.sh")

cc=(clang-19 --target=wasm32-wasi)
cxx=(clang++-19 --target=wasm32-wasi)
if command -v ccache >/dev/null; then cc=(ccache "${cc[@]}"); cxx=(ccache "${cxx[@]}"); fi
# The arithmetic of the native build: no contraction, no fast-math.
common=(-O2 -fwasm-exceptions -ffp-contract=off)
obj=$out/obj
mkdir -p "$obj"
rm -f "$obj/failed"

objects=()
compile() {  # compile SOURCE FLAGS...: compiles into $obj when the source or its headers changed
  local src=$1 o
  shift
  o=$obj/$(echo "${src#"$root"/}" | tr '/' '_').o
  objects+=("$o")
  # Rebuilt whenever asked: ccache makes an unchanged file cost nothing.
  jobs_running=$(jobs -rp | wc -l)
  while [ "$jobs_running" -ge "${ALLELON_WEB_JOBS:-2}" ]; do wait -n || true; jobs_running=$(jobs -rp | wc -l); done
  { "$@" -c "$src" -o "$o" || touch "$obj/failed"; } &
}

# The exception runtime Debian's wasm32 libc++abi is built without.
rt_flags=(-D_LIBCXXABI_BUILDING_LIBRARY -D_LIBCPP_BUILDING_LIBRARY -DNDEBUG
          -D_LIBUNWIND_HIDE_SYMBOLS -I"$runtime/libcxxabi/include" -I"$runtime/libcxxabi/src" -I"$runtime/libcxx/src"
          -I"$runtime/libunwind/include")
for f in libcxxabi/src/cxa_exception.cpp libcxxabi/src/cxa_personality.cpp libcxxabi/src/stdlib_new_delete.cpp; do
  compile "$runtime/$f" "${cxx[@]}" -std=c++20 "${common[@]}" "${rt_flags[@]}" -w
done
compile "$runtime/libunwind/src/Unwind-wasm.c" "${cc[@]}" -std=c11 "${common[@]}" "${rt_flags[@]}" -w

for f in muParser muParserBase muParserBytecode muParserCallback muParserError muParserTokenReader; do
  compile "$muparser/src/$f.cpp" "${cxx[@]}" -std=c++20 "${common[@]}" -DMUPARSER_STATIC -I"$muparser/include" -w
done

sources=$(cd "$root" && ls core/*.cpp core/kernels/*.cpp ga/*.cpp hc/*.cpp io/bitstring_text.cpp run/*.cpp web/wasm/*.cpp)
for f in $sources; do
  compile "$root/$f" "${cxx[@]}" -std=c++20 "${common[@]}" -Wall -Wextra -DMUPARSER_STATIC \
    -I"$root" -isystem "$muparser/include"
done
wait
if [ -e "$obj/failed" ]; then echo "build-web: compiling failed" >&2; exit 1; fi

# A reactor: no main; the page calls the exports after _initialize.
"${cxx[@]}" "${common[@]}" -mexec-model=reactor "${objects[@]}" -o "$out/allelon.wasm" \
  -lc-printscan-long-double -Wl,-z,stack-size=1048576 -Wl,--max-memory=4294967296 -Wl,--strip-all
echo "build-web: $out/allelon.wasm ($(stat -c %s "$out/allelon.wasm") bytes)"

if [ -z "${ALLELON_WEB_SKIP_PAGE:-}" ] && [ -f "$root/web/package.json" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund --silent && node build.mjs "$out/site")
  cp "$out/allelon.wasm" "$out/site/"
  echo "build-web: the page is in $out/site"
fi
