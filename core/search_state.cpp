#include "core/search_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/decoding.h"

namespace allelon {

float SearchState::DecodeX(int32_t i) const {
  const ProblemSettings& p = settings.problem;
  if (p.coding == Coding::Real && p.method == SearchMethod::GA) return store.RealGene[i];
  const int32_t len = p.bit_length;
  const Bit* row = store.BitsRow(i);
  // The packing reads 32 bytes; the last rows of the store get a copy.
  alignas(16) Bit padded[32];
  if (static_cast<std::size_t>(row - store.Bits.data()) + sizeof padded > store.Bits.size()) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, row, static_cast<std::size_t>(len));
    row = padded;
  }
  bool plain = false;
  const uint32_t low = PackLowBits(row, len, plain);
  int32_t d;
  if (p.coding == Coding::Binary) {
    // Digits above 1, from a loaded file, carry into higher places.
    d = plain ? static_cast<int32_t>(low) : DecodeBinary(store.BitsRow(i), len);
  } else {
    // Gray decoding only looks at each digit's parity.
    d = static_cast<int32_t>(GrayToBinary(low));
  }
  return MapToRange(d, p.x_low, p.x_high, len);
}

void SearchState::DecodeAll() {
  const ProblemSettings& p = settings.problem;
  const int32_t pop = p.population_size, len = p.bit_length;
  rows_fresh_ = false;
  if (p.coding == Coding::Real && p.method == SearchMethod::GA) {
    std::copy(store.RealGene.begin(), store.RealGene.begin() + pop, store.XValue.begin());
    return;
  }
  if (len <= kRowTableBits) {
    DecodeAllByTable();
    return;
  }
  // Rows whose 32 bytes lie inside the store are packed where they are; the
  // last few go through DecodeX, which copies them first.
  const std::size_t size = store.Bits.size();
  int32_t i = 0;
  for (; i < pop && static_cast<std::size_t>(i) * len + 32 <= size; ++i) {
    const Bit* row = store.BitsRow(i);
    bool plain = false;
    const uint32_t low = PackLowBits(row, len, plain);
    int32_t d;
    if (p.coding == Coding::Binary) {
      d = plain ? static_cast<int32_t>(low) : DecodeBinary(row, len);
    } else {
      d = static_cast<int32_t>(GrayToBinary(low));
    }
    store.XValue[i] = MapToRange(d, p.x_low, p.x_high, len);
  }
  for (; i < pop; ++i) store.XValue[i] = DecodeX(i);
}

void SearchState::DecodeAllByTable() {
  const ProblemSettings& p = settings.problem;
  const int32_t pop = p.population_size, len = p.bit_length;
  const int32_t lo = p.x_low, hi = p.x_high;
  const Coding coding = p.coding;
  if (table_len_ != len || table_coding_ != coding || table_low_ != lo || table_high_ != hi ||
      table_objective_ != objective.identity()) {
    x_by_row_.assign(std::size_t{1} << len, std::numeric_limits<float>::quiet_NaN());
    f_by_row_.assign(std::size_t{1} << len, 0.0f);
    f_known_.assign(std::size_t{1} << len, 0);
    table_len_ = len;
    table_coding_ = coding;
    table_low_ = lo;
    table_high_ = hi;
    table_objective_ = objective.identity();
  }
  row_of_.resize(static_cast<std::size_t>(pop));
  float* table = x_by_row_.data();
  const uint32_t wanted = (uint32_t{1} << len) - 1;
  const std::size_t size = store.Bits.size();
  // The packing reads 32 bytes: rows 0 ... inside-1 have them in the store;
  // the rest are read from a copy of the store's last bytes (fewer than 32,
  // from the first of those rows on), padded with zeros.
  const int32_t inside =
      len == 0 || size < 32 ? 0 : static_cast<int32_t>(std::min<std::size_t>(pop, (size - 32) / len + 1));
  const std::size_t tail_from = static_cast<std::size_t>(inside) * len;
  alignas(16) Bit tail[64] = {};
  if (inside < pop) std::memcpy(tail, store.Bits.data() + tail_from, size - tail_from);
  // Rows of 8 digits or fewer are read as one word: the low bits of its bytes,
  // multiplied by 0x8040201008040201, gather in its top byte with byte 0's
  // on top (each lands alone in its place, so nothing carries).
  const uint64_t row_bytes = len >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * len)) - 1;
  for (int32_t i = 0; i < pop; ++i) {
    const Bit* row = i < inside ? store.BitsRow(i) : tail + (static_cast<std::size_t>(i) * len - tail_from);
    bool plain = false;
    uint32_t bits;  // digit 0 the top bit
    if (len <= 8 && len > 0) {
      uint64_t word;
      std::memcpy(&word, row, 8);
      word &= row_bytes;
      plain = (word & 0xfefefefefefefefeu) == 0;
      bits = static_cast<uint32_t>(((word & 0x0101010101010101u) * 0x8040201008040201u) >> (64 - len));
    } else {
      bits = PackLowBits(row, len, plain);
    }
    if (!plain && coding == Coding::Binary) {
      store.XValue[i] = MapToRange(DecodeBinary(row, len), lo, hi, len);
      row_of_[i] = -1;
      continue;
    }
    row_of_[i] = static_cast<int32_t>(bits & wanted);
    float& x = table[bits & wanted];
    if (std::isnan(x)) {
      const int32_t d = static_cast<int32_t>(coding == Coding::Binary ? bits : GrayToBinary(bits));
      x = MapToRange(d, lo, hi, len);
    }
    store.XValue[i] = x;
  }
  rows_fresh_ = true;
}

float SearchState::EvaluateAndKeep(int32_t i, int32_t row) {
  const float f = objective.Evaluate(store.XValue[i]);  // may raise: then nothing is kept
  if (row >= 0) {
    f_by_row_[row] = f;
    f_known_[row] = 1;
  }
  return f;
}

}  // namespace allelon
