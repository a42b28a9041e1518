// Fitness: f itself, or with sharing f divided by the niche count, the number
// of individuals within SigmaShare of i in chromosome space.
#include <bit>
#include <cmath>

#include "core/errors.h"
#include "core/simulator.h"

namespace allelon {

namespace {

// Rows of 0/1 bits packed into words, so a Hamming distance is a popcount.
// Rows holding other digits (a loaded file may) are not packable: the plain
// sum of |a - b| is used then.
bool PackRows(const PopulationStore& store, int32_t pop, int32_t len, std::vector<uint64_t>& packed) {
  packed.assign(static_cast<std::size_t>(pop), 0);
  for (int32_t i = 0; i < pop; ++i) {
    const Bit* row = store.BitsRow(i);
    uint64_t word = 0;
    for (int32_t k = 0; k < len; ++k) {
      if (row[k] > 1) return false;
      word = (word << 1) | row[k];
    }
    packed[i] = word;
  }
  return true;
}

}  // namespace

void Simulator::PrepareSharing() {
  packed_valid_ = PackRows(store, params.PopSize, params.BitLength, packed_);
}

int64_t Simulator::NicheCount(int32_t i) {
  const int32_t pop = params.PopSize, len = params.BitLength, sigma = params.SigmaShare;
  if (sigma <= 0) return 0;  // no distance is negative, so no pair counts
  int64_t count = 0;
  if (live_.coding == Coding::Real) {
    const long double gi = store.RealGene[i];
    for (int32_t k = 0; k < pop; ++k) {
      // The difference truncated toward zero; a NaN or an enormous one never counts.
      const long double d = std::fabs(std::trunc(gi - static_cast<long double>(store.RealGene[k])));
      if (static_cast<long double>(sigma) > d) ++count;
    }
  } else if (packed_valid_) {
    const uint64_t wi = packed_[i];
    for (int32_t k = 0; k < pop; ++k) count += sigma > std::popcount(wi ^ packed_[k]);
  } else {
    const Bit* ri = store.BitsRow(i);
    for (int32_t k = 0; k < pop; ++k) {
      const Bit* rk = store.BitsRow(k);
      int32_t d = 0;
      for (int32_t l = 0; l < len; ++l) d += ri[l] > rk[l] ? ri[l] - rk[l] : rk[l] - ri[l];
      if (sigma > d) ++count;
    }
  }
  // sh = 1 + (1 div SigmaShare): 2 for a radius of 1, 1 above.
  return count * (1 + 1 / sigma);
}

void Simulator::SetFitness(int32_t i, float f, bool f_ok) {
  if (!live_.sharing) {
    if (!f_ok) throw EvaluationError(objective.error());
    store.Fitness[i] = f;
    return;
  }
  const int64_t m = NicheCount(i);
  if (m == 0) {
    store.Fitness[i] = 0.0f;  // the objective is not evaluated then
    return;
  }
  if (!f_ok) throw EvaluationError(objective.error());
  store.Fitness[i] = static_cast<float>(static_cast<long double>(f) / static_cast<long double>(m));
}

void Simulator::ComputeFitness(int32_t i) {
  if (live_.sharing) PrepareSharing();
  float f = 0;
  const bool ok = objective.TryEvaluate(store.XValue[i], f);
  SetFitness(i, f, ok);
}

}  // namespace allelon
