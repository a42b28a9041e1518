// Turning a chromosome's bit row into its x.
#pragma once

#include <cstdint>

#include "core/extended.h"
#include "core/kernels/row_blocks.h"
#include "core/population_store.h"

namespace allelon {

// The row read as an unsigned binary number, element 0 the most significant;
// the low 32 bits of the sum, as a signed integer (rows of a loaded file may
// hold digits above 1, which the same weighting covers).
// Horner's rule gives the same sum, exactly: it stays below 10 * 2^31.
inline int32_t DecodeBinary(const Bit* row, int32_t len) {
  uint64_t d = 0;
  for (int32_t k = 0; k < len; ++k) d = 2 * d + row[k];
  return static_cast<int32_t>(static_cast<uint32_t>(d));
}

// The row read as a reflected binary Gray code: its binary form goes to
// `work` (bit k = xor of bits 0 ... k), which is then weighted as above.
inline int32_t DecodeGray(const Bit* row, Bit* work, int32_t len) {
  uint64_t running = 0;
  for (int32_t k = 0; k < len; ++k) {
    work[k] = static_cast<Bit>((running + row[k]) % 2);
    running += row[k];
  }
  return DecodeBinary(work, len);
}

// A reflected Gray code, packed as above, as the binary number it codes:
// each binary digit is the parity of the Gray digits from the top down to it.
inline uint32_t GrayToBinary(uint32_t g) {
  g ^= g >> 1;
  g ^= g >> 2;
  g ^= g >> 4;
  g ^= g >> 8;
  g ^= g >> 16;
  return g;
}

// The x range's length hi - lo, exact for any two 32-bit ends: |span| is at
// most 2^32 - 1, and negative when hi < lo.
inline int64_t RangeSpan(int32_t lo, int32_t hi) { return int64_t{hi} - int64_t{lo}; }

// Maps d onto the integer range [lo, hi): t = d / 2^len * span in extended
// precision rounded to double, x = lo + t rounded to single. This is the
// rule as written; MapToRange gives the same results faster.
inline float MapToRangeExtended(int32_t d, int32_t lo, int32_t hi, int32_t len) {
  const double span = static_cast<double>(RangeSpan(lo, hi));
  const double p = static_cast<double>(uint64_t{1} << len);
  const double t = static_cast<double>(static_cast<Extended>(d) / p * span);
  return static_cast<float>(static_cast<Extended>(lo) + t);
}

// The same mapping done in integers: |d| <= 2^31 and |span| < 2^32, so
// d * span fits 64 bits and the extended product, with its 64-bit
// significand, is exact; t * 2^len is that product rounded to double, an
// integer T. The exact sum lo * 2^len + T is then rounded once to single and
// scaled by 2^-len. For rows of 0s and 1s, d < 2^len and the sum lies between
// lo * 2^len and hi * 2^len, within 2^62; only rows with larger digits (from
// a loaded file) can take it past 2^63, where the extended sum, still exact
// below 2^64, gives x instead.
inline float MapToRange(int32_t d, int32_t lo, int32_t hi, int32_t len) {
  const int64_t span = RangeSpan(lo, hi);
  const double t_scaled = static_cast<double>(int64_t{d} * span);
  int64_t sum;
  if (__builtin_add_overflow(static_cast<int64_t>(static_cast<uint64_t>(int64_t{lo}) << len),
                             static_cast<int64_t>(t_scaled), &sum)) [[unlikely]] {
    return MapToRangeExtended(d, lo, hi, len);
  }
  return static_cast<float>(sum) * (1.0f / static_cast<float>(uint32_t{1} << len));
}

}  // namespace allelon
