#include "core/kernels/mutation_masks.h"

#include "core/kernels/dispatch.h"
#if ALLELON_X86_SIMD
#include <immintrin.h>
#endif

#include "core/generator_jumps.h"

namespace allelon {

namespace {

// Draws are below 2^15, where (r * 5243) >> 19 is exactly r / 100: the
// quotient's error r * (5243 / 2^19 - 1/100) stays under 0.008 < 1/100.
[[maybe_unused]] constexpr uint32_t kDiv100Mul = 5243;
[[maybe_unused]] constexpr int kDiv100Shift = 19;

[[maybe_unused]] constexpr uint32_t Wanted(int count) { return count >= 32 ? ~0u : (1u << count) - 1; }

uint32_t MasksPortable(uint32_t state, int below, int count, int rows, uint32_t* out) {
  for (int i = 0; i < rows; ++i) {
    uint32_t mask = 0;
    for (int l = 0; l < count; ++l) {
      const uint32_t s = kJumps.mul[l + 1] * state + kJumps.add[l + 1];
      const uint32_t r = (s >> 16) & 0x7fffu;
      mask |= static_cast<uint32_t>(r % 100 < static_cast<uint32_t>(below)) << l;
    }
    out[i] = mask;
    state = kJumps.mul[count] * state + kJumps.add[count];
  }
  return state;
}

#if ALLELON_X86_SIMD
// Eight lanes, draws l ... l + 7 after `s`.
__attribute__((target("avx2"), always_inline)) inline uint32_t EightAvx2(__m256i s, __m256i below, int l) {
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kJumps.mul + l + 1));
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kJumps.add + l + 1));
  const __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(m, s), a);
  const __m256i r = _mm256_and_si256(_mm256_srli_epi32(x, 16), _mm256_set1_epi32(0x7fff));
  const __m256i q = _mm256_srli_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(kDiv100Mul)), kDiv100Shift);
  const __m256i rem = _mm256_sub_epi32(r, _mm256_mullo_epi32(q, _mm256_set1_epi32(100)));
  const __m256i hit = _mm256_cmpgt_epi32(below, rem);
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
}

__attribute__((target("avx2"))) uint32_t MasksAvx2(uint32_t state, int below, int count, int rows, uint32_t* out) {
  const __m256i b = _mm256_set1_epi32(below);
  const uint32_t wanted = Wanted(count);
  for (int i = 0; i < rows; ++i) {
    const __m256i s = _mm256_set1_epi32(static_cast<int>(state));
    uint32_t mask = 0;
    for (int l = 0; l < count; l += 8) mask |= EightAvx2(s, b, l) << l;
    out[i] = mask & wanted;
    state = kJumps.mul[count] * state + kJumps.add[count];
  }
  return state;
}

// Sixteen lanes, draws l ... l + 15 after `s`. The zero-masking shifts say
// the same as the plain ones without leaving lanes "undefined", which GCC 12
// warns about.
__attribute__((target("avx512f"), always_inline)) inline uint32_t SixteenAvx512(__m512i s, __m512i below, int l) {
  const __mmask16 all = 0xffff;
  const __m512i m = _mm512_loadu_si512(kJumps.mul + l + 1);
  const __m512i a = _mm512_loadu_si512(kJumps.add + l + 1);
  const __m512i x = _mm512_add_epi32(_mm512_mullo_epi32(m, s), a);
  const __m512i r = _mm512_and_si512(_mm512_maskz_srli_epi32(all, x, 16), _mm512_set1_epi32(0x7fff));
  const __m512i q = _mm512_maskz_srli_epi32(all, _mm512_mullo_epi32(r, _mm512_set1_epi32(kDiv100Mul)), kDiv100Shift);
  const __m512i rem = _mm512_sub_epi32(r, _mm512_mullo_epi32(q, _mm512_set1_epi32(100)));
  return static_cast<uint32_t>(_mm512_cmplt_epi32_mask(rem, below));
}

__attribute__((target("avx512f"))) uint32_t MasksAvx512(uint32_t state, int below, int count, int rows,
                                                       uint32_t* out) {
  const __m512i b = _mm512_set1_epi32(below);
  const uint32_t wanted = Wanted(count);
  const uint32_t step_mul = kJumps.mul[count], step_add = kJumps.add[count];
  if (count <= 16) {
    for (int i = 0; i < rows; ++i) {
      out[i] = SixteenAvx512(_mm512_set1_epi32(static_cast<int>(state)), b, 0) & wanted;
      state = step_mul * state + step_add;
    }
  } else {
    for (int i = 0; i < rows; ++i) {
      const __m512i s = _mm512_set1_epi32(static_cast<int>(state));
      out[i] = (SixteenAvx512(s, b, 0) | SixteenAvx512(s, b, 16) << 16) & wanted;
      state = step_mul * state + step_add;
    }
  }
  return state;
}

#endif  // ALLELON_X86_SIMD

constexpr KernelVersion<MaskKernel> kVersions[] = {
    {"portable", MasksPortable, Everywhere},
#if ALLELON_X86_SIMD
    {"avx2", MasksAvx2, HasAvx2},
    {"avx512", MasksAvx512, HasAvx512},
#endif
};

}  // namespace

const KernelVersion<MaskKernel>& ChosenMaskKernel() {
  static const KernelVersion<MaskKernel> chosen = WidestUsable(kVersions);
  return chosen;
}

std::vector<KernelVersion<MaskKernel>> UsableMaskKernels() { return AllUsable(kVersions); }

}  // namespace allelon
