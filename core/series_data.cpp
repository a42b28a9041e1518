#include "core/series_data.h"

#include <algorithm>
#include <cmath>

namespace allelon {

void SeriesData::Clear() {
  points_.clear();
  has_min_ = false;
  min_y_ = 0;
}

void SeriesData::Add(double x, double y) {
  // Appending is the common case (curves and histories grow to the right).
  // A NaN x is never below the last x, so it is appended too.
  if (points_.empty() || !(x < points_.back().x)) {
    // A first block big enough for a narrow range's curve (about 100 points
    // a unit over up to 200 units) or a long history, so that growing does
    // not copy the points into fresh memory several times over.
    if (points_.capacity() == 0) points_.reserve(kFirstBlock);
    points_.push_back({x, y});
  } else {
    // Insert after the last point whose x is <= x; at the front if none.
    auto it = std::upper_bound(points_.begin(), points_.end(), x,
                               [](double v, const SeriesPoint& p) { return v < p.x; });
    points_.insert(it, {x, y});
  }
  if (!std::isnan(y) && (!has_min_ || y < min_y_)) {
    min_y_ = y;
    has_min_ = true;
  }
}

double SeriesData::MinY() const { return has_min_ ? min_y_ : 0.0; }

}  // namespace allelon
