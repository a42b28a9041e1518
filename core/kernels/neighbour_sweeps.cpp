#include "core/kernels/neighbour_sweeps.h"

#include "core/kernels/dispatch.h"
#if ALLELON_X86_SIMD
#include <emmintrin.h>
#endif

#include <algorithm>

namespace allelon {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

inline uint8_t OneFurther(uint8_t d) { return d == UINT8_MAX ? d : static_cast<uint8_t>(d + 1); }

// The pass of `mask` over one pair of rows.
inline void RelaxPair(uint8_t& low, uint8_t& high) {
  const uint8_t a = low, b = high;
  low = std::min(a, OneFurther(b));
  high = std::min(b, OneFurther(a));
}

// The square of a pair's difference into `lane` when it is finite.
inline void AddSquare(double& lane, uint64_t& count, int32_t a, int32_t b) {
  const double d = static_cast<double>(FloatOfKey(a)) - static_cast<double>(FloatOfKey(b));
  if (d * d < kInfinity) {
    lane += d * d;
    ++count;
  }
}

void ImproveFromPortable(int32_t* best, uint32_t* best_mask, const int32_t* nb, uint32_t n, uint32_t mask) {
  for (uint32_t j = 0; j < n; ++j) {
    const bool above = nb[j] > best[j];
    best[j] = above ? nb[j] : best[j];
    best_mask[j] = above ? mask : best_mask[j];
  }
}

void AddPairSquaresPortable(const int32_t* a, const int32_t* b, uint32_t n, PairSquares& sums) {
  for (uint32_t j = 0; j < n; ++j) AddSquare(sums.lanes[j & 3], sums.count, a[j], b[j]);
}

void SweepWithinPortable(const int32_t* keys, int32_t* best, uint32_t* best_mask, uint32_t n, uint32_t mask,
                         PairSquares& sums) {
  if (mask <= 2 && n >= 4) {
    // A group's pairs: rows 0, 2 and 1, 3 for mask 2; 0, 1 and 2, 3 for mask 1.
    const uint32_t second_low = mask == 2 ? 1 : 2;
    for (uint32_t j = 0; j < n; j += 4) {
      const int32_t* k = keys + j;
      for (uint32_t i = 0; i < 4; ++i) {
        const bool above = k[i ^ mask] > best[j + i];
        best[j + i] = above ? k[i ^ mask] : best[j + i];
        best_mask[j + i] = above ? mask : best_mask[j + i];
      }
      AddSquare(sums.group_lanes[0], sums.count, k[0], k[mask]);
      AddSquare(sums.group_lanes[1], sums.count, k[second_low], k[second_low + mask]);
    }
    return;
  }
  for (uint32_t s = 0; s < n; s += 2 * mask) {
    const int32_t* low = keys + s;
    const int32_t* high = low + mask;
    ImproveFromPortable(best + s, best_mask + s, high, mask, mask);
    ImproveFromPortable(best + s + mask, best_mask + s + mask, low, mask, mask);
    AddPairSquaresPortable(low, high, mask, sums);
  }
}

void RelaxLowFourBitsPortable(uint8_t* d, uint32_t n) {
  for (uint32_t j = 0; j < n; j += 16) {
    for (uint32_t mask = 1; mask < 16; mask <<= 1) {
      for (uint32_t i = 0; i < 16; ++i)
        if (!(i & mask)) RelaxPair(d[j + i], d[j + i + mask]);
    }
  }
}

void RelaxAcrossPortable(uint8_t* d, uint32_t n, uint32_t mask) {
  for (uint32_t s = 0; s < n; s += 2 * mask) {
    for (uint32_t j = 0; j < mask; ++j) RelaxPair(d[s + j], d[s + mask + j]);
  }
}

#if ALLELON_X86_SIMD

// The bits set in each of 0 ... 15 (std::popcount is a call without the
// processor's instruction, which plain x86-64 does not have).
constexpr uint8_t kBitsSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Four keys' values as singles: the key's bits back as they were (a NaN
// key gives a NaN).
inline __m128 ValuesOf(__m128i keys) {
  return _mm_castsi128_ps(_mm_xor_si128(keys, _mm_and_si128(_mm_srai_epi32(keys, 31), _mm_set1_epi32(0x7fffffff))));
}

// Four rows' best so far against four neighbours, all reached by flipping
// the mask in m.
inline void ImproveFour(int32_t* best, uint32_t* best_mask, __m128i v, __m128i m) {
  const __m128i b = Load(best);
  const __m128i bm = Load(best_mask);
  const __m128i above = _mm_cmpgt_epi32(v, b);
  Store(best, _mm_or_si128(_mm_and_si128(above, v), _mm_andnot_si128(above, b)));
  Store(best_mask, _mm_or_si128(_mm_and_si128(above, m), _mm_andnot_si128(above, bm)));
}

inline void ImproveFromSse2(int32_t* best, uint32_t* best_mask, const int32_t* nb, uint32_t n, uint32_t mask) {
  uint32_t j = 0;
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(mask));
  for (; j + 4 <= n; j += 4) ImproveFour(best + j, best_mask + j, Load(nb + j), m);
  ImproveFromPortable(best + j, best_mask + j, nb + j, n - j, mask);
}

inline void AddPairSquaresSse2(const int32_t* a, const int32_t* b, uint32_t n, PairSquares& sums) {
  uint32_t j = 0;
  if (n >= 4) {
    const __m128d inf = _mm_set1_pd(kInfinity);
    __m128d low_lanes = _mm_loadu_pd(sums.lanes), high_lanes = _mm_loadu_pd(sums.lanes + 2);
    uint64_t count = 0;
    for (; j + 4 <= n; j += 4) {
      const __m128 fa = ValuesOf(Load(a + j));
      const __m128 fb = ValuesOf(Load(b + j));
      __m128d dl = _mm_sub_pd(_mm_cvtps_pd(fa), _mm_cvtps_pd(fb));
      __m128d dh = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(fa, fa)), _mm_cvtps_pd(_mm_movehl_ps(fb, fb)));
      dl = _mm_mul_pd(dl, dl);
      dh = _mm_mul_pd(dh, dh);
      // Adding +0 where a square is not finite leaves a sum of squares as it is.
      const __m128d okl = _mm_cmplt_pd(dl, inf), okh = _mm_cmplt_pd(dh, inf);
      low_lanes = _mm_add_pd(low_lanes, _mm_and_pd(dl, okl));
      high_lanes = _mm_add_pd(high_lanes, _mm_and_pd(dh, okh));
      count += kBitsSet[_mm_movemask_pd(okl) | (_mm_movemask_pd(okh) << 2)];
    }
    _mm_storeu_pd(sums.lanes, low_lanes);
    _mm_storeu_pd(sums.lanes + 2, high_lanes);
    sums.count += count;
  }
  for (; j < n; ++j) AddSquare(sums.lanes[j & 3], sums.count, a[j], b[j]);
}

// Masks 2 and 1 inside each group of four rows, whose neighbours are a
// shuffle of the group.
template <uint32_t kMask>
void SweepGroupsSse2(const int32_t* keys, int32_t* best, uint32_t* best_mask, uint32_t n, PairSquares& sums) {
  static_assert(kMask == 1 || kMask == 2);
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(kMask));
  const __m128d inf = _mm_set1_pd(kInfinity);
  __m128d lanes = _mm_loadu_pd(sums.group_lanes);
  uint64_t count = 0;
  for (uint32_t j = 0; j < n; j += 4) {
    const __m128i k = Load(keys + j);
    const __m128i v = kMask == 1 ? _mm_shuffle_epi32(k, _MM_SHUFFLE(2, 3, 0, 1)) : _mm_shuffle_epi32(k, _MM_SHUFFLE(1, 0, 3, 2));
    ImproveFour(best + j, best_mask + j, v, m);
    // The group's two pairs as (low half) - (high half): rows 0, 1 against
    // 2, 3 for mask 2; rows 0, 2 against 1, 3 for mask 1.
    __m128 f = ValuesOf(k);
    if (kMask == 1) f = _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 1, 2, 0));
    __m128d d = _mm_sub_pd(_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    d = _mm_mul_pd(d, d);
    const __m128d ok = _mm_cmplt_pd(d, inf);
    lanes = _mm_add_pd(lanes, _mm_and_pd(d, ok));
    count += kBitsSet[_mm_movemask_pd(ok)];
  }
  _mm_storeu_pd(sums.group_lanes, lanes);
  sums.count += count;
}

void SweepWithinSse2(const int32_t* keys, int32_t* best, uint32_t* best_mask, uint32_t n, uint32_t mask,
                     PairSquares& sums) {
  if (mask <= 2 && n >= 4) {
    if (mask == 2) {
      SweepGroupsSse2<2>(keys, best, best_mask, n, sums);
    } else {
      SweepGroupsSse2<1>(keys, best, best_mask, n, sums);
    }
    return;
  }
  for (uint32_t s = 0; s < n; s += 2 * mask) {
    const int32_t* low = keys + s;
    const int32_t* high = low + mask;
    ImproveFromSse2(best + s, best_mask + s, high, mask, mask);
    ImproveFromSse2(best + s + mask, best_mask + s + mask, low, mask, mask);
    AddPairSquaresSse2(low, high, mask, sums);
  }
}

inline __m128i Relax(__m128i v, __m128i partner) { return _mm_min_epu8(v, _mm_adds_epu8(partner, _mm_set1_epi8(1))); }

// Sixteen rows at a time, each pass a shuffle inside the sixteen.
void RelaxLowFourBitsSse2(uint8_t* d, uint32_t n) {
  for (uint32_t j = 0; j < n; j += 16) {
    __m128i v = Load(d + j);
    v = Relax(v, _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));  // mask 1: bytes of a word
    v = Relax(v, _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
    v = Relax(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));  // mask 4: words of 32 bits
    v = Relax(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));  // mask 8: halves
    Store(d + j, v);
  }
}

void RelaxAcrossSse2(uint8_t* d, uint32_t n, uint32_t mask) {
  for (uint32_t s = 0; s < n; s += 2 * mask) {
    uint8_t* low = d + s;
    uint8_t* high = low + mask;
    uint32_t j = 0;
    for (; j + 16 <= mask; j += 16) {
      const __m128i a = Load(low + j);
      const __m128i b = Load(high + j);
      Store(low + j, Relax(a, b));
      Store(high + j, Relax(b, a));
    }
    for (; j < mask; ++j) RelaxPair(low[j], high[j]);
  }
}

#endif  // ALLELON_X86_SIMD

constexpr KernelVersion<ImproveFromFunction> kImproveFroms[] = {
    {"portable", ImproveFromPortable, Everywhere},
#if ALLELON_X86_SIMD
    {"sse2", ImproveFromSse2, Everywhere},
#endif
};
constexpr KernelVersion<AddPairSquaresFunction> kAddPairSquares[] = {
    {"portable", AddPairSquaresPortable, Everywhere},
#if ALLELON_X86_SIMD
    {"sse2", AddPairSquaresSse2, Everywhere},
#endif
};
constexpr KernelVersion<SweepWithinFunction> kSweepWithins[] = {
    {"portable", SweepWithinPortable, Everywhere},
#if ALLELON_X86_SIMD
    {"sse2", SweepWithinSse2, Everywhere},
#endif
};
constexpr KernelVersion<RelaxLowFourBitsFunction> kRelaxLowFourBits[] = {
    {"portable", RelaxLowFourBitsPortable, Everywhere},
#if ALLELON_X86_SIMD
    {"sse2", RelaxLowFourBitsSse2, Everywhere},
#endif
};
constexpr KernelVersion<RelaxAcrossFunction> kRelaxAcross[] = {
    {"portable", RelaxAcrossPortable, Everywhere},
#if ALLELON_X86_SIMD
    {"sse2", RelaxAcrossSse2, Everywhere},
#endif
};

}  // namespace

const KernelVersion<ImproveFromFunction>& ChosenImproveFrom() {
  static const KernelVersion<ImproveFromFunction> chosen = WidestUsable(kImproveFroms);
  return chosen;
}
std::vector<KernelVersion<ImproveFromFunction>> UsableImproveFroms() { return AllUsable(kImproveFroms); }
void ImproveFrom(int32_t* best, uint32_t* best_mask, const int32_t* nb, uint32_t n, uint32_t mask) {
  ChosenImproveFrom().run(best, best_mask, nb, n, mask);
}

const KernelVersion<AddPairSquaresFunction>& ChosenAddPairSquares() {
  static const KernelVersion<AddPairSquaresFunction> chosen = WidestUsable(kAddPairSquares);
  return chosen;
}
std::vector<KernelVersion<AddPairSquaresFunction>> UsableAddPairSquares() { return AllUsable(kAddPairSquares); }
void AddPairSquares(const int32_t* a, const int32_t* b, uint32_t n, PairSquares& sums) {
  ChosenAddPairSquares().run(a, b, n, sums);
}

const KernelVersion<SweepWithinFunction>& ChosenSweepWithin() {
  static const KernelVersion<SweepWithinFunction> chosen = WidestUsable(kSweepWithins);
  return chosen;
}
std::vector<KernelVersion<SweepWithinFunction>> UsableSweepWithins() { return AllUsable(kSweepWithins); }
void SweepWithin(const int32_t* keys, int32_t* best, uint32_t* best_mask, uint32_t n, uint32_t mask,
                 PairSquares& sums) {
  ChosenSweepWithin().run(keys, best, best_mask, n, mask, sums);
}

const KernelVersion<RelaxLowFourBitsFunction>& ChosenRelaxLowFourBits() {
  static const KernelVersion<RelaxLowFourBitsFunction> chosen = WidestUsable(kRelaxLowFourBits);
  return chosen;
}
std::vector<KernelVersion<RelaxLowFourBitsFunction>> UsableRelaxLowFourBits() {
  return AllUsable(kRelaxLowFourBits);
}
void RelaxLowFourBits(uint8_t* d, uint32_t n) { ChosenRelaxLowFourBits().run(d, n); }

const KernelVersion<RelaxAcrossFunction>& ChosenRelaxAcross() {
  static const KernelVersion<RelaxAcrossFunction> chosen = WidestUsable(kRelaxAcross);
  return chosen;
}
std::vector<KernelVersion<RelaxAcrossFunction>> UsableRelaxAcross() { return AllUsable(kRelaxAcross); }
void RelaxAcross(uint8_t* d, uint32_t n, uint32_t mask) { ChosenRelaxAcross().run(d, n, mask); }

}  // namespace allelon
