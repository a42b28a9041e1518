// The roulette's search for a generation's picks at once: for each draw,
// how many of the running ends lie at or below it. The ends rise, so that
// count is the first individual whose interval can hold the draw. A short
// population is compared whole, a vector of ends at a time; every version
// gives the same counts.
#pragma once

#include <cstdint>
#include <vector>

#include "core/kernels/dispatch.h"

namespace allelon {

// out[t] = the number of i < n with ends[i] <= r[t], for t < count, with
// ends nondecreasing.
void CountEndsAtOrBelow(const int32_t* ends, int32_t n, const int32_t* r, int32_t count, int32_t* out);

// The versions: "portable" searches by halving; the vector versions compare
// every end (they take populations of up to kShortRoulette and hand longer
// ones to the portable search).
inline constexpr int32_t kShortRoulette = 64;
using EndCountFunction = void (*)(const int32_t* ends, int32_t n, const int32_t* r, int32_t count, int32_t* out);
const KernelVersion<EndCountFunction>& ChosenEndCount();
std::vector<KernelVersion<EndCountFunction>> UsableEndCounts();

}  // namespace allelon
