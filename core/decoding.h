// Turning a chromosome's bit row into its x.
#pragma once

#include <cstdint>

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

// Maps d onto the integer range [lo, hi): t = d / 2^len * span in extended
// precision rounded to double, x = lo + t rounded to single.
inline float MapToRange(int32_t d, int32_t lo, int32_t hi, int32_t len) {
  // span wraps as 32-bit arithmetic does, then widens.
  const double span = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo)));
  const double p = static_cast<double>(uint64_t{1} << len);
  const double t = static_cast<double>(static_cast<long double>(d) / p * span);
  return static_cast<float>(static_cast<long double>(lo) + t);
}

}  // namespace allelon
