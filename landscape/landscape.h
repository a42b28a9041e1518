// The exact landscape of f on a problem's grid: its local optima, the basins
// steepest ascent flows into, and the figures that say how hard the grid is
// to climb, under three neighbourhoods of the same points:
//   binary   rows that differ in one bit;
//   gray     Gray-coded rows that differ in one bit;
//   integer  the points k - 1 and k + 1 (no wrap), the yardstick a coding is
//            judged against.
// Used by the batch runner's --landscape and the window's Landscape view.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings.h"

namespace allelon::landscape {

enum class Neighbourhood { Binary = 0, Gray = 1, Integer = 2 };
inline constexpr std::array<Neighbourhood, 3> kNeighbourhoods = {Neighbourhood::Binary, Neighbourhood::Gray,
                                                                 Neighbourhood::Integer};
// "binary", "gray", "integer".
const char* NeighbourhoodWord(Neighbourhood n);

// A point no neighbour is above. Its basin is the number of start points
// from which steepest ascent ends on it (itself included).
struct LocalOptimum {
  uint32_t point = 0;  // k: the point binary row k decodes to
  float x = 0;
  float f = 0;
  bool strict = false;  // above every neighbour; else only no neighbour above it
  uint64_t basin_points = 0;
};

// The figures of one neighbourhood. A point whose f is NaN (or could not be
// evaluated) is lower than every number and never an optimum; the
// statistics use only points whose f is finite.
struct Figures {
  Neighbourhood neighbourhood = Neighbourhood::Binary;
  uint64_t points = 0;
  // The maximum and its x (among equal maxima the smallest x), and how many
  // points share it; NaN, NaN and 0 when no point has a value.
  float f_opt = 0;
  float x_opt = 0;
  uint64_t global_points = 0;
  uint64_t optima_strict = 0;  // above every neighbour
  uint64_t optima_weak = 0;    // no neighbour above (the strict ones included)
  // The share of all start points from which steepest ascent ends on a
  // point with f = f_opt. Steepest ascent moves to the best neighbour while
  // it is strictly above the current point; among equally good neighbours
  // the first: the lowest bit position (bit 0 the most significant digit),
  // or k - 1 before k + 1.
  double sahc_global_basin = 0;
  // Pearson's r between f and the distance to the nearest point with
  // f = f_opt: Hamming distance between the coded rows, |k - k*| on the
  // integer line (Jones & Forrest 1995). NaN when undefined.
  double fdc = 0;
  // 1 - mean over ordered neighbour pairs (s, n) of (f(s) - f(n))^2 divided
  // by twice the population variance of f; -1 / ln of it when it lies in
  // (0, 1), inf at 1 or above, NaN otherwise (Weinberger 1990).
  double autocorrelation_1 = 0;
  double correlation_length = 0;
  // Every local optimum, by point.
  std::vector<LocalOptimum> optima;
  // When Options::band_columns is given: for each column of points (column c
  // holds points c * N / C ... (c + 1) * N / C - 1), the index in `optima`
  // of the optimum steepest ascent reaches from most of them (the lower
  // index on a tie); kNoOptimum when every climb there ends without a value.
  std::vector<uint32_t> band;
};
inline constexpr uint32_t kNoOptimum = 0xffffffffu;

struct Landscape {
  int32_t bits = 0;
  uint64_t points = 0;
  uint64_t finite_points = 0;  // points whose f is finite
  std::array<Figures, 3> figures;
  // With Options::band_columns: the lowest and highest finite f of each
  // column of points (NaN where it has none), to draw the curve.
  std::vector<float> column_low, column_high;
  const Figures& of(Neighbourhood n) const { return figures[static_cast<int>(n)]; }
};

struct Options {
  // Worker threads (0: one per hardware thread). The figures are the same
  // for every count.
  int threads = 0;
  // Whether Figures::optima lists the optima (they are counted anyway);
  // the band needs them.
  bool list_optima = true;
  uint32_t band_columns = 0;
  // The share of the work done, called on the calling thread only.
  std::function<void(double done)> progress;
  // Checked often; when set, LandscapeCancelled is raised.
  const std::atomic<bool>* cancel = nullptr;
};

class LandscapeCancelled : public std::runtime_error {
 public:
  LandscapeCancelled() : std::runtime_error("The landscape was cancelled") {}
};

// Every point is looked at, with its len neighbours: more than 2^28 points
// are refused, as the exact optimum's search refuses them.
constexpr int32_t kMaxBits = 28;

// The x of point k.
using PointX = std::function<float(uint32_t point)>;

// The landscape of a table of values: f[k] is f at point k, for
// k = 0 ... 2^bits - 1 (the table's size: a power of two from 2 to 2^28).
// x(k) is the point's x; k itself when not given. Raises
// std::invalid_argument for a table of another size.
Landscape OfValues(std::vector<float> f, const PointX& x = {}, const Options& options = {});

// The landscape of a problem: the 2^len points MapToRange(k, lo, hi, len),
// with f evaluated as a run evaluates it (the objective, rounded to single).
// Raises std::invalid_argument for a length outside 1 ... kMaxBits,
// std::runtime_error when the expression does not compile.
Landscape OfProblem(FunctionChoice function, const std::string& expression, int32_t lo, int32_t hi, int32_t len,
                    const Options& options = {});
Landscape OfProblem(const ProblemSettings& problem, const Options& options = {});

// Why a problem's landscape is not computed (too many points), or nothing.
std::optional<std::string> Refusal(const ProblemSettings& problem);

// Bytes the landscape of 2^len points needs at most while it is computed.
uint64_t BytesNeeded(int32_t len);

}  // namespace allelon::landscape
