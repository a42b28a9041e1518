// Whole bit rows a few vector instructions at a time. SSE2 is part of every
// x86-64 processor, so these need no choice of version; elsewhere the plain
// versions at the end do the same byte by byte.
#pragma once

#include <cstdint>

#include "core/kernels/dispatch.h"
#include "core/population_store.h"

#if ALLELON_X86_SIMD
#include <emmintrin.h>
#endif

namespace allelon {

#if ALLELON_X86_SIMD

// The low bit of each of the first len (<= 31) digits, digit 0 the most
// significant, with `plain` telling whether every one of them is 0 or 1.
// Reads 32 bytes from row: the caller makes sure they are there.
inline uint32_t PackLowBits(const Bit* row, int32_t len, bool& plain) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16));
  // Shifting each 16-bit word left by 7 moves both bytes' low bits to their
  // sign bits, which movemask collects in row order.
  const uint32_t low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(a, 7))) |
                       static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(b, 7))) << 16;
  const __m128i one = _mm_set1_epi8(1);
  const uint32_t small = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(a, one), one))) |
                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(b, one), one))) << 16;
  const uint32_t wanted = (uint32_t{1} << len) - 1;
  plain = (small & wanted) == wanted;
  // Row order puts digit 0 in bit 0; reverse so that it is the top digit.
  uint32_t r = low & wanted;
  r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
  r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
  r = ((r >> 4) & 0x0f0f0f0fu) | ((r & 0x0f0f0f0fu) << 4);
  r = __builtin_bswap32(r);
  return len == 0 ? 0 : r >> (32 - len);
}

// k1 = b1's first `cut` bytes then b2's, k2 the other way round, over 32
// bytes each; k1 is written first.
inline void CrossRowBlocks(const Bit* b1, const Bit* b2, Bit* k1, Bit* k2, int cut) {
  const __m128i c = _mm_set1_epi8(static_cast<char>(cut));
  const __m128i lo = _mm_cmpgt_epi8(c, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m128i hi = _mm_cmpgt_epi8(c, _mm_setr_epi8(16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
  auto load = [](const Bit* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto store = [](Bit* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  auto pick = [](__m128i m, __m128i x, __m128i y) { return _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, y)); };
  const __m128i x0 = load(b1), x1 = load(b1 + 16), y0 = load(b2), y1 = load(b2 + 16);
  store(k1, pick(lo, x0, y0));
  store(k1 + 16, pick(hi, x1, y1));
  store(k2, pick(lo, y0, x0));
  store(k2 + 16, pick(hi, y1, x1));
}

#else

inline uint32_t PackLowBits(const Bit* row, int32_t len, bool& plain) {
  uint32_t r = 0;
  plain = true;
  for (int32_t i = 0; i < len; ++i) {
    r = r << 1 | (row[i] & 1u);
    plain = plain && row[i] <= 1;
  }
  return r;
}

inline void CrossRowBlocks(const Bit* b1, const Bit* b2, Bit* k1, Bit* k2, int cut) {
  Bit x[32], y[32];
  for (int i = 0; i < 32; ++i) {
    x[i] = i < cut ? b1[i] : b2[i];
    y[i] = i < cut ? b2[i] : b1[i];
  }
  for (int i = 0; i < 32; ++i) k1[i] = x[i];
  for (int i = 0; i < 32; ++i) k2[i] = y[i];
}

#endif  // ALLELON_X86_SIMD

}  // namespace allelon
