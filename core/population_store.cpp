#include "core/population_store.h"

#include <new>
#include <string>

#include "core/errors.h"

namespace allelon {

uint64_t PopulationStore::BytesNeeded(int64_t pop, int64_t len) {
  return static_cast<uint64_t>(pop) * (3 * static_cast<uint64_t>(len) * sizeof(Bit) + 6 * sizeof(float));
}

void PopulationStore::AllocatePopulation(int32_t pop, int32_t len) {
  ReleasePopulation();
  const uint64_t bytes = BytesNeeded(pop, len);
  if (pop < 1 || len < 1 || bytes > kMaxBytes) {
    throw AllocationError("A population of " + std::to_string(pop) + " individuals of " + std::to_string(len) +
                          " bits needs " + std::to_string(bytes >> 20) +
                          " MB, more than can be allocated; choose a smaller population size");
  }
  try {
    const std::size_t cells = static_cast<std::size_t>(pop) * len;
    Bits.assign(cells, 0);
    ChildBits.assign(cells, 0);
    EliteBits.assign(cells, 0);
    for (auto* v : {&RealGene, &XValue, &FValue, &Fitness, &ChildReal, &EliteReal}) v->assign(pop, 0.0f);
  } catch (const std::bad_alloc&) {
    ReleasePopulation();
    throw AllocationError("Not enough memory for a population of " + std::to_string(pop) + " individuals of " +
                          std::to_string(len) + " bits (" + std::to_string(bytes >> 20) + " MB)");
  }
  pop_ = pop;
  len_ = len;
  present_ = true;
}

void PopulationStore::ReleasePopulation() {
  for (auto* v : {&Bits, &ChildBits, &EliteBits}) std::vector<Bit>().swap(*v);
  for (auto* v : {&RealGene, &XValue, &FValue, &Fitness, &ChildReal, &EliteReal}) std::vector<float>().swap(*v);
  pop_ = len_ = 0;
  present_ = false;
}

}  // namespace allelon
