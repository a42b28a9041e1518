// Sweeps over a table of values, one for each point of a grid of 2^len
// points, along the neighbours one bit flip reaches: each point's best
// neighbour, the squared differences of neighbour pairs, and each point's
// Hamming distance to the nearest of some points. The landscape is made of
// them. Each comes in a plain version, which runs everywhere, and an SSE2
// one on x86-64 (which every x86-64 processor has); every version gives the
// same results, bit for bit.
#pragma once

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/kernels/dispatch.h"

namespace allelon {

// A float as a key whose integer order is the order of the values: NaN
// below every number (-inf included), -0 equal to +0. Comparing keys is
// then one integer comparison, and a key gives its value back.
inline constexpr int32_t kNanFloatKey = INT32_MIN;

inline int32_t FloatKey(float f) {
  if (std::isnan(f)) return kNanFloatKey;
  const int32_t i = std::bit_cast<int32_t>(f + 0.0f);  // -0 + 0 is +0
  return i >= 0 ? i : (i ^ 0x7fffffff);
}

inline float FloatOfKey(int32_t key) {
  if (key == kNanFloatKey) return std::numeric_limits<float>::quiet_NaN();
  return std::bit_cast<float>(key >= 0 ? key : (key ^ 0x7fffffff));
}

// Sums of the squared differences of neighbour pairs whose values are both
// finite, each square added in a lane fixed by the pair's place, so that the
// order of the additions is the same in every version; and their count. A
// difference with NaN or an infinity in it is NaN or infinite, and so is
// its square, which no finite pair's square is (at most 4.7e77).
struct PairSquares {
  double lanes[4] = {};        // pair j of a run in lane j mod 4
  double group_lanes[2] = {};  // the first and the second pair of each group of four rows
  uint64_t count = 0;
  long double Total() const {
    long double t = 0;
    for (double l : lanes) t += l;
    return t + group_lanes[0] + group_lanes[1];
  }
};

// For j < n, the neighbour nb[j] (reached by flipping `mask`) replaces the
// best so far, best[j] with best_mask[j] = the mask that reaches it, only
// when it is strictly above it: the first of equal ones stays.
void ImproveFrom(int32_t* best, uint32_t* best_mask, const int32_t* nb, uint32_t n, uint32_t mask);

// The squares of FloatOfKey(a[j]) - FloatOfKey(b[j]) in doubles, j < n,
// that are finite, into sums.lanes[j mod 4].
void AddPairSquares(const int32_t* a, const int32_t* b, uint32_t n, PairSquares& sums);

// The rows keys[0 ... n) against their neighbours across `mask` (a power of
// two below n; n a multiple of 2 * mask): ImproveFrom for every row, and
// each pair's square once. Masks 1 and 2 on four rows or more go by groups
// of four, their pairs (0, 1), (2, 3) or (0, 2), (1, 3) into
// sums.group_lanes; the others by runs of `mask` rows, the low run against
// the high one, into sums.lanes as AddPairSquares adds them.
void SweepWithin(const int32_t* keys, int32_t* best, uint32_t* best_mask, uint32_t n, uint32_t mask,
                 PairSquares& sums);

// Hamming distances by passes, one bit at a time: a pass over bit `mask`
// lowers each d[r] to d[r ^ mask] + 1 (at most 255) where that is lower.
// RelaxLowFourBits makes the passes of masks 1, 2, 4 and 8 over n bytes (a
// multiple of 16); RelaxAcross the pass of one mask over n bytes (a multiple
// of 2 * mask).
void RelaxLowFourBits(uint8_t* d, uint32_t n);
void RelaxAcross(uint8_t* d, uint32_t n, uint32_t mask);

// The versions of each ("portable" and, on x86-64, "sse2"): the one run
// here, and every one this processor runs.
using ImproveFromFunction = void (*)(int32_t*, uint32_t*, const int32_t*, uint32_t, uint32_t);
using AddPairSquaresFunction = void (*)(const int32_t*, const int32_t*, uint32_t, PairSquares&);
using SweepWithinFunction = void (*)(const int32_t*, int32_t*, uint32_t*, uint32_t, uint32_t, PairSquares&);
using RelaxLowFourBitsFunction = void (*)(uint8_t*, uint32_t);
using RelaxAcrossFunction = void (*)(uint8_t*, uint32_t, uint32_t);
const KernelVersion<ImproveFromFunction>& ChosenImproveFrom();
std::vector<KernelVersion<ImproveFromFunction>> UsableImproveFroms();
const KernelVersion<AddPairSquaresFunction>& ChosenAddPairSquares();
std::vector<KernelVersion<AddPairSquaresFunction>> UsableAddPairSquares();
const KernelVersion<SweepWithinFunction>& ChosenSweepWithin();
std::vector<KernelVersion<SweepWithinFunction>> UsableSweepWithins();
const KernelVersion<RelaxLowFourBitsFunction>& ChosenRelaxLowFourBits();
std::vector<KernelVersion<RelaxLowFourBitsFunction>> UsableRelaxLowFourBits();
const KernelVersion<RelaxAcrossFunction>& ChosenRelaxAcross();
std::vector<KernelVersion<RelaxAcrossFunction>> UsableRelaxAcross();

}  // namespace allelon
