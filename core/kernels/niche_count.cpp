#include "core/kernels/niche_count.h"

#include "core/kernels/dispatch.h"
#if ALLELON_X86_SIMD
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>

namespace allelon {

namespace {

int64_t CountPortable(const uint32_t* values, const int32_t* weights, int64_t n, uint32_t value, int32_t sigma) {
  int64_t count = 0;
  for (int64_t k = 0; k < n; ++k) count += std::popcount(value ^ values[k]) < sigma ? weights[k] : 0;
  return count;
}

#if ALLELON_X86_SIMD
__attribute__((target("popcnt"))) int64_t CountPopcnt(const uint32_t* values, const int32_t* weights, int64_t n,
                                                      uint32_t value, int32_t sigma) {
  int64_t count = 0;
  for (int64_t k = 0; k < n; ++k) count += __builtin_popcount(value ^ values[k]) < sigma ? weights[k] : 0;
  return count;
}

__attribute__((target("avx512f,avx512vpopcntdq"))) int64_t CountAvx512(const uint32_t* values,
                                                                        const int32_t* weights, int64_t n,
                                                                        uint32_t value, int32_t sigma) {
  const __m512i v = _mm512_set1_epi32(static_cast<int>(value));
  const __m512i s = _mm512_set1_epi32(sigma);
  int64_t count = 0;
  int64_t k = 0;
  // Lane sums stay below 2^31: flush them every 2^15 blocks of 16 weights.
  while (k + 16 <= n) {
    __m512i acc = _mm512_setzero_si512();
    const int64_t stop = std::min<int64_t>(n - 15, k + 16 * 32768);
    for (; k < stop; k += 16) {
      const __m512i x = _mm512_loadu_si512(values + k);
      const __m512i d = _mm512_popcnt_epi32(_mm512_xor_si512(x, v));
      const __mmask16 within = _mm512_cmplt_epi32_mask(d, s);
      acc = _mm512_mask_add_epi32(acc, within, acc, _mm512_loadu_si512(weights + k));
    }
    alignas(64) int32_t lanes[16];
    _mm512_store_si512(lanes, acc);
    for (int32_t lane : lanes) count += lane;
  }
  return count + CountPortable(values + k, weights + k, n - k, value, sigma);
}

using Kernel = int64_t (*)(const uint32_t*, const int32_t*, int64_t, uint32_t, int32_t);

#endif  // ALLELON_X86_SIMD

constexpr KernelVersion<NicheCountFunction> kVersions[] = {
    {"portable", CountPortable, Everywhere},
#if ALLELON_X86_SIMD
    {"popcnt", CountPopcnt, HasPopcnt},
    {"avx512", CountAvx512, HasAvx512Popcount},
#endif
};

}  // namespace

const KernelVersion<NicheCountFunction>& ChosenNicheCount() {
  static const KernelVersion<NicheCountFunction> chosen = WidestUsable(kVersions);
  return chosen;
}

std::vector<KernelVersion<NicheCountFunction>> UsableNicheCounts() { return AllUsable(kVersions); }

int64_t WeightedCountWithin(const uint32_t* values, const int32_t* weights, int64_t n, uint32_t value,
                            int32_t sigma) {
  return ChosenNicheCount().run(values, weights, n, value, sigma);
}

}  // namespace allelon
