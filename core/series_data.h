// The points of one chart series, kept in ascending x order the way the
// chart keeps them: a point goes after every point whose x is not above its own,
// so points with equal x stay in the order they were added.
#pragma once

#include <cstddef>
#include <vector>

namespace allelon {

struct SeriesPoint {
  double x;
  double y;
};

class SeriesData {
 public:
  void Clear();
  void Add(double x, double y);
  // Smallest y, NaN ignored; 0 for a series with no number left.
  double MinY() const;
  const std::vector<SeriesPoint>& points() const { return points_; }
  std::size_t size() const { return points_.size(); }
  bool empty() const { return points_.empty(); }

 private:
  static constexpr std::size_t kFirstBlock = 4096;
  std::vector<SeriesPoint> points_;
  double min_y_ = 0;
  bool has_min_ = false;
};

}  // namespace allelon
