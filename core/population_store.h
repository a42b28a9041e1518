// The per-individual arrays of a run. Bits are kept one per byte: a loaded
// file may hold the digits 0 ... 9 and every rule is defined for them, and a
// byte keeps the store small at large populations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace allelon {

using Bit = uint8_t;

class PopulationStore {
 public:
  // Creates every array for pop x len, elements zeroed. A present store is
  // released first. Raises AllocationError when it cannot be had.
  void AllocatePopulation(int32_t pop, int32_t len);
  void ReleasePopulation();
  bool present() const { return present_; }
  int32_t pop() const { return pop_; }
  int32_t len() const { return len_; }

  Bit* BitsRow(int32_t i) { return Bits.data() + static_cast<std::size_t>(i) * len_; }
  const Bit* BitsRow(int32_t i) const { return Bits.data() + static_cast<std::size_t>(i) * len_; }
  Bit* ChildRow(int32_t i) { return ChildBits.data() + static_cast<std::size_t>(i) * len_; }
  Bit* EliteRow(int32_t i) { return EliteBits.data() + static_cast<std::size_t>(i) * len_; }

  // Bytes the arrays of a pop x len store take, counted in 64 bits whatever
  // the width of size_t.
  static uint64_t BytesNeeded(int64_t pop, int64_t len);
  // Beyond this a population would swap the machine to a halt long before a
  // failed allocation could be reported, so it is refused up front; with a
  // 32-bit size_t (wasm32) the limit is half the address space.
  static constexpr uint64_t kMaxBytes = std::min<uint64_t>(uint64_t{8} << 30, SIZE_MAX / 2);

  std::vector<Bit> Bits, ChildBits, EliteBits;  // pop x len, row-major
  std::vector<float> RealGene, XValue, FValue, Fitness, ChildReal, EliteReal;

 private:
  bool present_ = false;
  int32_t pop_ = 0;
  int32_t len_ = 0;
};

// Copies a row of len bytes; the short rows of most runs take a few moves
// (two overlapping words) instead of a call.
inline void CopyRow(Bit* dst, const Bit* src, int32_t len) {
  const std::size_t n = static_cast<std::size_t>(len);
  auto two_words = [&](auto word) {
    constexpr std::size_t w = sizeof word;
    decltype(word) head, tail;
    std::memcpy(&head, src, w);
    std::memcpy(&tail, src + n - w, w);
    std::memcpy(dst, &head, w);
    std::memcpy(dst + n - w, &tail, w);
  };
  if (n >= 8 && n <= 16) {
    two_words(uint64_t{});
  } else if (n >= 4 && n < 8) {
    two_words(uint32_t{});
  } else if (n >= 2 && n < 4) {
    two_words(uint16_t{});
  } else {
    std::memcpy(dst, src, n);
  }
}

}  // namespace allelon
