// How every SIMD kernel is chosen: each kernel comes in versions, listed
// from the plainest (plain C++, which runs everywhere) to the widest, each
// with the processor features it needs. The widest version this processor
// runs is picked once; tests and benchmarks hold every version it runs
// against the plainest one. Every version gives the same results.
// (The SSE2 kernels in row_blocks.h need no choice: every x86-64 has SSE2.)
// Elsewhere (wasm32) only the plain versions are built: each kernel file
// keeps its x86 versions inside `#if ALLELON_X86_SIMD`.
#pragma once

#include <cstddef>
#include <vector>

#if defined(__x86_64__)
#define ALLELON_X86_SIMD 1
#else
#define ALLELON_X86_SIMD 0
#endif

namespace allelon {

template <class Fn>
struct KernelVersion {
  const char* name;
  Fn run;
  bool (*usable)();  // whether this processor has what the version needs
};

// The processor features the kernels ask for.
inline bool Everywhere() { return true; }
#if ALLELON_X86_SIMD
inline bool HasPopcnt() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt");
}
inline bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
inline bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
inline bool HasAvx512Popcount() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
}
#endif

// The widest usable version of a list ordered from the plainest.
template <class Fn, std::size_t N>
KernelVersion<Fn> WidestUsable(const KernelVersion<Fn> (&versions)[N]) {
  for (std::size_t i = N; i-- > 1;)
    if (versions[i].usable()) return versions[i];
  return versions[0];
}

// Every usable version, plainest first.
template <class Fn, std::size_t N>
std::vector<KernelVersion<Fn>> AllUsable(const KernelVersion<Fn> (&versions)[N]) {
  std::vector<KernelVersion<Fn>> out;
  for (const KernelVersion<Fn>& v : versions)
    if (v.usable()) out.push_back(v);
  return out;
}

}  // namespace allelon
