#include "core/mutation_masks.h"

#include <immintrin.h>

namespace allelon {

namespace {

// Draws are below 2^15, where (r * 5243) >> 19 is exactly r / 100: the
// quotient's error r * (5243 / 2^19 - 1/100) stays under 0.008 < 1/100.
constexpr uint32_t kDiv100Mul = 5243;
constexpr int kDiv100Shift = 19;

uint32_t MaskPortable(uint32_t state, int below) {
  uint32_t mask = 0;
  for (int l = 0; l < 32; ++l) {
    const uint32_t s = kJumps.mul[l + 1] * state + kJumps.add[l + 1];
    const uint32_t r = (s >> 16) & 0x7fffu;
    mask |= static_cast<uint32_t>(r % 100 < static_cast<uint32_t>(below)) << l;
  }
  return mask;
}

__attribute__((target("avx2"))) uint32_t MaskAvx2(uint32_t state, int below) {
  const __m256i s = _mm256_set1_epi32(static_cast<int>(state));
  const __m256i b = _mm256_set1_epi32(below);
  const __m256i low15 = _mm256_set1_epi32(0x7fff);
  const __m256i div_mul = _mm256_set1_epi32(kDiv100Mul);
  const __m256i hundred = _mm256_set1_epi32(100);
  uint32_t mask = 0;
  for (int l = 0; l < 32; l += 8) {
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kJumps.mul + l + 1));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kJumps.add + l + 1));
    const __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(m, s), a);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(x, 16), low15);
    const __m256i q = _mm256_srli_epi32(_mm256_mullo_epi32(r, div_mul), kDiv100Shift);
    const __m256i rem = _mm256_sub_epi32(r, _mm256_mullo_epi32(q, hundred));
    const __m256i hit = _mm256_cmpgt_epi32(b, rem);
    mask |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(hit))) << l;
  }
  return mask;
}

__attribute__((target("avx512f"))) uint32_t MaskAvx512(uint32_t state, int below) {
  const __m512i s = _mm512_set1_epi32(static_cast<int>(state));
  const __m512i b = _mm512_set1_epi32(below);
  const __m512i low15 = _mm512_set1_epi32(0x7fff);
  const __m512i div_mul = _mm512_set1_epi32(kDiv100Mul);
  const __m512i hundred = _mm512_set1_epi32(100);
  // The zero-masking shifts say the same as the plain ones without leaving
  // lanes "undefined", which GCC 12 warns about.
  const __mmask16 kAll = 0xffff;
  uint32_t mask = 0;
  for (int l = 0; l < 32; l += 16) {
    const __m512i m = _mm512_loadu_si512(kJumps.mul + l + 1);
    const __m512i a = _mm512_loadu_si512(kJumps.add + l + 1);
    const __m512i x = _mm512_add_epi32(_mm512_mullo_epi32(m, s), a);
    const __m512i r = _mm512_and_si512(_mm512_maskz_srli_epi32(kAll, x, 16), low15);
    const __m512i q = _mm512_maskz_srli_epi32(kAll, _mm512_mullo_epi32(r, div_mul), kDiv100Shift);
    const __m512i rem = _mm512_sub_epi32(r, _mm512_mullo_epi32(q, hundred));
    mask |= static_cast<uint32_t>(_mm512_cmplt_epi32_mask(rem, b)) << l;
  }
  return mask;
}

bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

NamedMaskKernel Choose() {
  if (HasAvx512()) return {"avx512", MaskAvx512};
  if (HasAvx2()) return {"avx2", MaskAvx2};
  return {"portable", MaskPortable};
}

const NamedMaskKernel& Chosen() {
  static const NamedMaskKernel chosen = Choose();
  return chosen;
}

}  // namespace

MaskKernel ChosenMaskKernel() { return Chosen().kernel; }
const char* MaskKernelName() { return Chosen().name; }

int AvailableMaskKernels(NamedMaskKernel out[3]) {
  int n = 0;
  out[n++] = {"portable", MaskPortable};
  if (HasAvx2()) out[n++] = {"avx2", MaskAvx2};
  if (HasAvx512()) out[n++] = {"avx512", MaskAvx512};
  return n;
}

}  // namespace allelon
