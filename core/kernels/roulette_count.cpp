#include "core/kernels/roulette_count.h"

#include "core/kernels/dispatch.h"
#if ALLELON_X86_SIMD
#include <immintrin.h>
#endif

#include <cstddef>

namespace allelon {

namespace {

// The first i < n with r < a[i], or n; without branches, since the
// comparisons are as good as coin flips.
int32_t FirstAbove(const int32_t* a, int32_t n, int32_t r) {
  if (n == 0) return 0;
  const int32_t* base = a;
  std::size_t left = static_cast<std::size_t>(n);
  // The answer lies in [base, base + left].
  while (left > 1) {
    const std::size_t half = left / 2;
    base += half & (std::size_t{0} - static_cast<std::size_t>(base[half - 1] <= r));
    left -= half;
  }
  return static_cast<int32_t>(base - a) + (base[0] <= r ? 1 : 0);
}

void CountPortable(const int32_t* ends, int32_t n, const int32_t* r, int32_t count, int32_t* out) {
  for (int32_t t = 0; t < count; ++t) out[t] = FirstAbove(ends, n, r[t]);
}

#if ALLELON_X86_SIMD
// Eight ends to a compare: the count is n less the ends above the draw.
__attribute__((target("avx2,popcnt"))) void CountAvx2(const int32_t* ends, int32_t n, const int32_t* r,
                                                      int32_t count, int32_t* out) {
  if (n > kShortRoulette) return CountPortable(ends, n, r, count, out);
  __m256i block[kShortRoulette / 8];
  const int32_t blocks = (n + 7) / 8;
  for (int32_t b = 0; b < blocks; ++b) {
    // Past the last end, lanes hold the largest value, above every draw.
    alignas(32) int32_t lane[8];
    for (int32_t k = 0; k < 8; ++k) lane[k] = 8 * b + k < n ? ends[8 * b + k] : INT32_MAX;
    block[b] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lane));
  }
  for (int32_t t = 0; t < count; ++t) {
    const __m256i v = _mm256_set1_epi32(r[t]);
    int32_t above = 0;
    for (int32_t b = 0; b < blocks; ++b)
      above += __builtin_popcount(
          static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(block[b], v)))));
    out[t] = 8 * blocks - above;
  }
}

// Sixteen ends to a compare, into a mask.
__attribute__((target("avx512f,popcnt"))) void CountAvx512(const int32_t* ends, int32_t n, const int32_t* r,
                                                          int32_t count, int32_t* out) {
  if (n > kShortRoulette) return CountPortable(ends, n, r, count, out);
  __m512i block[kShortRoulette / 16];
  const int32_t blocks = (n + 15) / 16;
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t in = n - 16 * b < 16 ? n - 16 * b : 16;
    const __mmask16 m = static_cast<__mmask16>((1u << in) - 1);
    // Past the last end, lanes hold the largest value, above every draw.
    block[b] = _mm512_mask_loadu_epi32(_mm512_set1_epi32(INT32_MAX), m, ends + 16 * b);
  }
  for (int32_t t = 0; t < count; ++t) {
    const __m512i v = _mm512_set1_epi32(r[t]);
    int32_t at_or_below = 0;
    for (int32_t b = 0; b < blocks; ++b)
      at_or_below += __builtin_popcount(static_cast<unsigned>(_mm512_cmple_epi32_mask(block[b], v)));
    out[t] = at_or_below;
  }
}

#endif  // ALLELON_X86_SIMD

constexpr KernelVersion<EndCountFunction> kVersions[] = {
    {"portable", CountPortable, Everywhere},
#if ALLELON_X86_SIMD
    {"avx2", CountAvx2, HasAvx2},
    {"avx512", CountAvx512, HasAvx512},
#endif
};

}  // namespace

const KernelVersion<EndCountFunction>& ChosenEndCount() {
  static const KernelVersion<EndCountFunction> chosen = WidestUsable(kVersions);
  return chosen;
}

std::vector<KernelVersion<EndCountFunction>> UsableEndCounts() { return AllUsable(kVersions); }

void CountEndsAtOrBelow(const int32_t* ends, int32_t n, const int32_t* r, int32_t count, int32_t* out) {
  ChosenEndCount().run(ends, n, r, count, out);
}

}  // namespace allelon
