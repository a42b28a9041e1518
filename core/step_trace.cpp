#include "core/step_trace.h"

#include <algorithm>

namespace allelon {

DrawChance::DrawChance(int64_t below) : n(below < 1 ? 1 : below) {
  // One draw of 15 bits up to 2^15, two up to 2^30, three above.
  m = n <= 32768 ? int64_t{1} << 15 : n <= (int64_t{1} << 30) ? int64_t{1} << 30 : int64_t{1} << 45;
  per = m / n;
  extra = m % n;
}

int64_t DrawChance::Ways(int64_t lo, int64_t hi) const {
  if (hi <= lo) return 0;
  return (hi - lo) * per + std::max<int64_t>(0, std::min(hi, extra) - lo);
}

}  // namespace allelon
