#include "core/kernels/tournament_draws.h"

#include "core/kernels/dispatch.h"
#if ALLELON_X86_SIMD
#include <immintrin.h>
#endif

#include "core/generator_jumps.h"

namespace allelon {

namespace {

// v mod n for draws v < 2^15 and n <= 2^15 as v - n q, q = (v + 1/2) / n
// truncated, in double: (v + 1/2) / n lies at least 1/(2n) >= 2^-16 from
// every integer, while the product with the rounded 1/n is off by less than
// 2^15 * 2^-52, so q is exact (and checked for every v and n).
inline uint32_t Remainder(uint32_t v, uint32_t n, double inverse) {
  return v - n * static_cast<uint32_t>((static_cast<double>(v) + 0.5) * inverse);
}

uint32_t DrawPortable(uint32_t state, int count, uint32_t n, uint16_t* r, uint16_t* index) {
  const double inverse = 1.0 / static_cast<double>(n);
  uint32_t s = state;
  for (int t = 0; t < count; ++t) {
    s = s * kGeneratorMul + kGeneratorAdd;
    const uint32_t v = (s >> 16) & 0x7fffu;
    r[t] = static_cast<uint16_t>(v);
    index[t] = static_cast<uint16_t>(Remainder(v, n, inverse));
  }
  return s;
}

#if ALLELON_X86_SIMD
// GCC 12 takes the "undefined" lanes of the AVX-512 conversion intrinsics for
// uninitialised variables; they are not read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixteen generator states side by side, each advanced sixteen steps at a
// time, and Remainder's arithmetic on sixteen lanes.
__attribute__((target("avx512f"))) uint32_t DrawAvx512(uint32_t state, int count, uint32_t n, uint16_t* r,
                                                      uint16_t* index) {
  const __mmask16 all = 0xffff;
  __m512i lanes = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_loadu_si512(kJumps.mul + 1),
                                                      _mm512_set1_epi32(static_cast<int>(state))),
                                   _mm512_loadu_si512(kJumps.add + 1));
  const __m512i step_mul = _mm512_set1_epi32(static_cast<int>(kJumps.mul[16]));
  const __m512i step_add = _mm512_set1_epi32(static_cast<int>(kJumps.add[16]));
  const __m512i low15 = _mm512_set1_epi32(0x7fff);
  const __m512i divisor = _mm512_set1_epi32(static_cast<int>(n));
  const __m512d half = _mm512_set1_pd(0.5);
  const __m512d inverse = _mm512_set1_pd(1.0 / static_cast<double>(n));
  uint32_t s = state;  // the state before draw t
  int t = 0;
  for (; t + 16 <= count; t += 16) {
    const __m512i v = _mm512_and_si512(_mm512_maskz_srli_epi32(all, lanes, 16), low15);
    const __m512d lo = _mm512_mul_pd(_mm512_add_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(v)), half), inverse);
    const __m512d hi =
        _mm512_mul_pd(_mm512_add_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(v, 1)), half), inverse);
    const __m512i q = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(lo)), _mm512_cvttpd_epi32(hi), 1);
    const __m512i rem = _mm512_sub_epi32(v, _mm512_mullo_epi32(q, divisor));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + t), _mm512_cvtepi32_epi16(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index + t), _mm512_cvtepi32_epi16(rem));
    lanes = _mm512_add_epi32(_mm512_mullo_epi32(lanes, step_mul), step_add);
    s = kJumps.mul[16] * s + kJumps.add[16];
  }
  // The last few one at a time.
  return DrawPortable(s, count - t, n, r + t, index + t);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // ALLELON_X86_SIMD

constexpr KernelVersion<IndexDrawFunction> kVersions[] = {
    {"portable", DrawPortable, Everywhere},
#if ALLELON_X86_SIMD
    {"avx512", DrawAvx512, HasAvx512},
#endif
};

}  // namespace

const KernelVersion<IndexDrawFunction>& ChosenIndexDraw() {
  static const KernelVersion<IndexDrawFunction> chosen = WidestUsable(kVersions);
  return chosen;
}

std::vector<KernelVersion<IndexDrawFunction>> UsableIndexDraws() { return AllUsable(kVersions); }

uint32_t DrawIndexesBelow(uint32_t state, int count, uint32_t n, uint16_t* r, uint16_t* index) {
  return ChosenIndexDraw().run(state, count, n, r, index);
}

}  // namespace allelon
