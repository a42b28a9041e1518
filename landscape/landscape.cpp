#include "landscape/landscape.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/decoding.h"
#include "core/kernels/neighbour_sweeps.h"
#include "core/objective.h"

namespace allelon::landscape {

namespace {

// An array of one value per point, not set on allocation: each is written
// before it is read, so its pages are touched once. (Huge pages were tried:
// the kernel's compaction for them cost more than the page faults saved.)
template <typename T>
class Array {
 public:
  Array() = default;
  explicit Array(std::size_t n) : n_(n) {
    void* p = std::malloc(std::max<std::size_t>(1, n) * sizeof(T));
    if (!p) throw std::bad_alloc();
    data_.reset(static_cast<T*>(p));
  }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return n_; }
  void reset() {
    data_.reset();
    n_ = 0;
  }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> data_;
  std::size_t n_ = 0;
};

// f as a key whose integer order is the order of the values (NaN below
// every number, -0 equal to +0): the sweeps' keys.
constexpr int32_t kNanKey = kNanFloatKey;
inline int32_t KeyOf(float f) { return FloatKey(f); }
inline float ValueOf(int32_t key) { return FloatOfKey(key); }

const int32_t kPlusInfKey = KeyOf(std::numeric_limits<float>::infinity());
const int32_t kMinusInfKey = KeyOf(-std::numeric_limits<float>::infinity());

inline bool Finite(int32_t key) { return key > kMinusInfKey && key < kPlusInfKey; }

// What every neighbourhood shares: the values by point, the maximum, the
// mean and spread of the finite values.
struct Shared {
  int32_t bits = 0;
  uint32_t n = 0;  // points
  Array<int32_t> keys;
  PointX x;
  bool have_opt = false;
  int32_t opt_key = kNanKey;
  uint32_t opt_point = 0;  // the point of x_opt
  std::vector<uint32_t> globals;  // points with f = f_opt, ascending
  uint64_t finite = 0;
  double mean = 0;             // of the finite values
  long double centred_sq = 0;  // sum of (f - mean)^2 over them
};

// Work done, in points handled, shared by the threads; progress is reported
// on the calling thread only, cancelling seen by all.
class Meter {
 public:
  Meter(const Options& o, uint64_t total) : options_(o), total_(total), caller_(std::this_thread::get_id()) {}
  void Add(uint64_t units) {
    const uint64_t done = done_.fetch_add(units, std::memory_order_relaxed) + units;
    if (options_.progress && std::this_thread::get_id() == caller_) {
      const double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
      if (share >= last_ + 0.002 || share == 1.0) {
        last_ = share;
        options_.progress(share);
      }
    }
  }
  void Check() const {
    if (stop_.load(std::memory_order_relaxed) ||
        (options_.cancel && options_.cancel->load(std::memory_order_relaxed)))
      throw LandscapeCancelled();
  }
  void Stop() { stop_ = true; }
  void Finish() {
    if (options_.progress) options_.progress(1.0);
  }

 private:
  const Options& options_;
  uint64_t total_;
  std::thread::id caller_;
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stop_{false};
  double last_ = -1;
};

// T[r] while the climbs are followed: the row steepest ascent moves to
// (r itself at the end of a climb); then kResolved | the row the climb ends
// on, or, for a row a climb ends on, kEnd | the number of climbs ending there.
constexpr uint32_t kEnd = 0x80000000u;
constexpr uint32_t kResolved = 0x40000000u;
constexpr uint32_t kRowMask = 0x3fffffffu;

// Follows every climb to its end, then counts the climbs ending on each row.
void ResolveClimbs(Array<uint32_t>& t, Meter& meter) {
  const uint32_t n = static_cast<uint32_t>(t.size());
  std::vector<uint32_t> path;
  for (uint32_t r = 0; r < n; ++r) {
    if ((r & 0xffff) == 0) meter.Check();
    const uint32_t v = t[r];
    if (v & (kEnd | kResolved)) continue;
    if (v == r) {
      t[r] = kEnd;
      continue;
    }
    path.clear();
    uint32_t c = r, end;
    for (;;) {
      const uint32_t w = t[c];
      if (w & kEnd) {
        end = c;
        break;
      }
      if (w & kResolved) {
        end = w & kRowMask;
        break;
      }
      if (w == c) {
        t[c] = kEnd;
        end = c;
        break;
      }
      path.push_back(c);
      c = w;
    }
    for (uint32_t p : path) t[p] = kResolved | end;
  }
  for (uint32_t r = 0; r < n; ++r) {
    const uint32_t v = t[r];
    if (v & kEnd) {
      ++t[r];
    } else {
      ++t[v & kRowMask];
    }
  }
}

inline uint32_t EndOf(const Array<uint32_t>& t, uint32_t r) { return (t[r] & kEnd) ? r : (t[r] & kRowMask); }

// The sums Pearson's r is made of.
struct Centred {
  long double ff = 0, dd = 0, fd = 0;
};

// Blocks of rows: small enough to stay in the first-level cache.
constexpr uint32_t kBlock = 4096;

double CorrelationLength(double rho) {
  if (std::isnan(rho) || rho <= 0) return std::numeric_limits<double>::quiet_NaN();
  if (rho >= 1) return std::numeric_limits<double>::infinity();
  return -1.0 / std::log(rho);
}

// One neighbourhood's figures, from the rows' keys (k: row k's key; for Gray
// rows, the key of the point the row codes).
class Analysis {
 public:
  Analysis(Neighbourhood nb, const Shared& s, const Options& o, Meter& m)
      : nb_(nb), s_(s), options_(o), meter_(m), n_(s.n), bits_(s.bits) {}

  void Run(Figures& out) {
    out.neighbourhood = nb_;
    out.points = n_;
    if (nb_ == Neighbourhood::Gray) {
      gray_keys_ = Array<int32_t>(n_);
      for (uint32_t p = 0; p < n_; ++p) gray_keys_[p ^ (p >> 1)] = s_.keys[p];
      k_ = gray_keys_.data();
    } else {
      k_ = s_.keys.data();
    }
    t_ = Array<uint32_t>(n_);
    long double pair_sum = 0;
    uint64_t pairs = 0;
    if (nb_ == Neighbourhood::Integer) {
      LineSteps(pair_sum, pairs);
    } else {
      CubeSteps(pair_sum, pairs);
    }
    ResolveClimbs(t_, meter_);
    meter_.Add(n_ / 4);

    // The local optima: the rows a climb can end on that have a value.
    uint64_t global_basin = 0;
    for (uint32_t r = 0; r < n_; ++r) {
      if (!(t_[r] & kEnd) || k_[r] == kNanKey) continue;
      const bool strict = Strict(r);
      ++out.optima_weak;
      out.optima_strict += strict;
      if (s_.have_opt && k_[r] == s_.opt_key) global_basin += t_[r] & ~kEnd;
      if (!options_.list_optima) continue;
      LocalOptimum o;
      o.point = PointOf(r);
      o.f = ValueOf(k_[r]);
      o.x = s_.x(o.point);
      o.strict = strict;
      o.basin_points = t_[r] & ~kEnd;
      out.optima.push_back(o);
    }
    if (nb_ == Neighbourhood::Gray)
      std::sort(out.optima.begin(), out.optima.end(),
                [](const LocalOptimum& a, const LocalOptimum& b) { return a.point < b.point; });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.sahc_global_basin = s_.have_opt ? static_cast<double>(global_basin) / static_cast<double>(n_) : nan;

    out.fdc = s_.have_opt ? Fdc() : nan;
    meter_.Add(n_ / 4);

    const long double variance = s_.finite > 0 ? s_.centred_sq / static_cast<long double>(s_.finite) : 0;
    if (pairs > 0 && variance > 0) {
      const long double mean_sq = pair_sum / static_cast<long double>(pairs);
      out.autocorrelation_1 = static_cast<double>(1.0L - mean_sq / (2.0L * variance));
    } else {
      out.autocorrelation_1 = nan;
    }
    out.correlation_length = CorrelationLength(out.autocorrelation_1);

    if (options_.band_columns > 0 && options_.list_optima) Band(out);
    // What the threads share no longer: the largest arrays go at once.
    t_.reset();
    gray_keys_.reset();
  }

 private:
  uint32_t PointOf(uint32_t row) const { return nb_ == Neighbourhood::Gray ? GrayToBinary(row) : row; }
  uint32_t RowOf(uint32_t point) const { return nb_ == Neighbourhood::Gray ? point ^ (point >> 1) : point; }

  // Every row's steepest-ascent move, and the squared differences of the
  // neighbour pairs, on the hypercube of rows.
  void CubeSteps(long double& pair_sum, uint64_t& pairs) {
    const uint32_t block = std::min(n_, kBlock);
    std::vector<int32_t> best(block);
    std::vector<uint32_t> best_mask(block);
    for (uint32_t base = 0; base < n_; base += block) {
      if ((base & 0xffff) == 0) meter_.Check();
      std::fill(best.begin(), best.end(), kNanKey);
      std::fill(best_mask.begin(), best_mask.end(), 0u);
      PairSquares sums;
      // Bit position 0 (the most significant digit) first: on a tie the
      // lower position is kept.
      for (int32_t b = 0; b < bits_; ++b) {
        const uint32_t mask = uint32_t{1} << (bits_ - 1 - b);
        if (mask >= block) {
          const int32_t* other = k_ + (base ^ mask);
          ImproveFrom(best.data(), best_mask.data(), other, block, mask);
          // Each pair once: from the block whose bit is 0.
          if ((base & mask) == 0) AddPairSquares(k_ + base, other, block, sums);
        } else {
          SweepWithin(k_ + base, best.data(), best_mask.data(), block, mask, sums);
        }
      }
      for (uint32_t j = 0; j < block; ++j) {
        const uint32_t r = base + j;
        t_[r] = best[j] > k_[r] ? (r ^ best_mask[j]) : r;
      }
      pair_sum += sums.Total();
      pairs += sums.count;
      meter_.Add(block / 2);
    }
  }

  // The same on the line of points: k - 1 before k + 1.
  void LineSteps(long double& pair_sum, uint64_t& pairs) {
    for (uint32_t base = 0; base < n_; base += kBlock) {
      if ((base & 0xffff) == 0) meter_.Check();
      const uint32_t end = std::min(n_, base + kBlock);
      for (uint32_t k = base; k < end; ++k) {
        int32_t best = kNanKey;
        uint32_t to = k;
        if (k > 0) {
          best = k_[k - 1];
          to = k - 1;
        }
        if (k + 1 < n_ && k_[k + 1] > best) {
          best = k_[k + 1];
          to = k + 1;
        }
        t_[k] = best > k_[k] ? to : k;
      }
      PairSquares sums;
      const uint32_t last = std::min(end, n_ - 1);
      if (last > base) AddPairSquares(k_ + base, k_ + base + 1, last - base, sums);
      pair_sum += sums.Total();
      pairs += sums.count;
      meter_.Add((end - base) / 2);
    }
  }

  bool Strict(uint32_t r) const {
    const int32_t key = k_[r];
    if (nb_ == Neighbourhood::Integer) return (r == 0 || k_[r - 1] < key) && (r + 1 == n_ || k_[r + 1] < key);
    for (int32_t b = 0; b < bits_; ++b)
      if (k_[r ^ (uint32_t{1} << b)] >= key) return false;
    return true;
  }

  // Each row's distance to the nearest row with f = f_opt.
  // On the line, each point's distance to the nearer of the two points with
  // f = f_opt around it, asked for point after point.
  class LineDistance {
   public:
    explicit LineDistance(const std::vector<uint32_t>& g) : g_(g) {}
    uint32_t operator()(uint32_t k) {
      while (i_ + 1 < g_.size() && g_[i_ + 1] <= k) ++i_;
      uint32_t d = k >= g_[i_] ? k - g_[i_] : g_[i_] - k;
      if (i_ + 1 < g_.size()) d = std::min(d, g_[i_ + 1] - k);
      return d;
    }

   private:
    const std::vector<uint32_t>& g_;
    std::size_t i_ = 0;
  };

  void Distances(Array<uint8_t>& d) {
    d = Array<uint8_t>(n_);
    // Hamming distances, one dimension at a time: after the pass of a bit,
    // each row holds its distance to the nearest source among the rows that
    // differ from it only in the bits passed so far.
    constexpr uint8_t kFar = 100;  // more than any distance (at most 28)
    for (uint32_t r = 0; r < n_; ++r) d[r] = k_[r] == s_.opt_key ? 0 : kFar;
    if (n_ < 16) {
      for (uint32_t mask = 1; mask < n_; mask <<= 1) RelaxAcross(d.data(), n_, mask);
      return;
    }
    // Sixteen rows or more: the four lowest bits inside each group of
    // sixteen, the others between runs, a block at a time while a block
    // holds them.
    const uint32_t block = std::min<uint32_t>(n_, 1u << 16);
    for (uint32_t base = 0; base < n_; base += block) {
      meter_.Check();
      RelaxLowFourBits(d.data() + base, block);
      for (uint32_t mask = 16; mask < block; mask <<= 1) RelaxAcross(d.data() + base, block, mask);
    }
    for (uint32_t mask = block; mask < n_; mask <<= 1) {
      meter_.Check();
      RelaxAcross(d.data(), n_, mask);
    }
  }

  // Pearson's r between f and the distance to the nearest global optimum,
  // over the points whose f is finite.
  double Fdc() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (s_.finite < 2) return nan;
    if (nb_ == Neighbourhood::Integer) return Pearson([this] { return LineDistance(s_.globals); });
    Array<uint8_t> d;
    Distances(d);
    return Pearson([&d] { return [&d](uint32_t r) { return d[r]; }; });
  }

  // `distances()` gives a function of the row, asked row after row.
  template <typename Distances>
  double Pearson(const Distances& distances) {
    uint64_t sum_d = 0;
    auto d = distances();
    for (uint32_t r = 0; r < n_; ++r) {
      const uint32_t dr = d(r);
      if (Finite(k_[r])) sum_d += dr;
    }
    auto e = distances();
    const double mean_d = static_cast<double>(static_cast<long double>(sum_d) / static_cast<long double>(s_.finite));
    const double mean_f = s_.mean;
    Centred c;
    for (uint32_t base = 0; base < n_; base += kBlock) {
      const uint32_t end = std::min(n_, base + kBlock);
      double ff[4] = {}, dd[4] = {}, fd[4] = {};
      for (uint32_t r = base; r < end; ++r) {
        const bool ok = Finite(k_[r]);
        const double fc = ok ? static_cast<double>(ValueOf(k_[r])) - mean_f : 0.0;
        const double dc = ok ? static_cast<double>(e(r)) - mean_d : 0.0;
        ff[r & 3] += fc * fc;
        dd[r & 3] += dc * dc;
        fd[r & 3] += fc * dc;
      }
      for (int l = 0; l < 4; ++l) {
        c.ff += ff[l];
        c.dd += dd[l];
        c.fd += fd[l];
      }
    }
    if (!(c.ff > 0) || !(c.dd > 0) || !std::isfinite(static_cast<double>(c.ff))) return nan_();
    const long double r = c.fd / std::sqrt(c.ff * c.dd);
    return static_cast<double>(std::clamp<long double>(r, -1.0L, 1.0L));
  }
  static double nan_() { return std::numeric_limits<double>::quiet_NaN(); }

  // The optimum steepest ascent reaches from most points of each column.
  void Band(Figures& out) {
    const uint32_t columns = std::min<uint32_t>(options_.band_columns, n_);
    out.band.assign(columns, kNoOptimum);
    std::vector<uint32_t> optimum_points(out.optima.size());
    for (std::size_t i = 0; i < out.optima.size(); ++i) optimum_points[i] = out.optima[i].point;
    uint32_t last_end = UINT32_MAX, last_index = kNoOptimum;
    auto index_of = [&](uint32_t point) -> uint32_t {
      const uint32_t r = RowOf(point);
      const uint32_t end = EndOf(t_, r);
      if (end == last_end) return last_index;
      last_end = end;
      if (k_[end] == kNanKey) return last_index = kNoOptimum;
      const uint32_t p = PointOf(end);
      return last_index = static_cast<uint32_t>(
                 std::lower_bound(optimum_points.begin(), optimum_points.end(), p) - optimum_points.begin());
    };
    std::vector<std::pair<uint32_t, uint32_t>> counts;  // optimum index, points
    for (uint32_t c = 0; c < columns; ++c) {
      if ((c & 63) == 0) meter_.Check();
      const uint32_t from = static_cast<uint32_t>(uint64_t{c} * n_ / columns);
      const uint32_t to = static_cast<uint32_t>(uint64_t{c + 1} * n_ / columns);
      counts.clear();
      for (uint32_t p = from; p < to; ++p) {
        const uint32_t i = index_of(p);
        auto it = std::find_if(counts.begin(), counts.end(), [i](const auto& e) { return e.first == i; });
        if (it == counts.end()) {
          counts.emplace_back(i, 1);
        } else {
          ++it->second;
        }
      }
      uint32_t pick = kNoOptimum, most = 0;
      for (const auto& [i, count] : counts) {
        if (i == kNoOptimum) continue;
        if (count > most || (count == most && i < pick)) {
          pick = i;
          most = count;
        }
      }
      out.band[c] = pick;
    }
  }

  Neighbourhood nb_;
  const Shared& s_;
  const Options& options_;
  Meter& meter_;
  uint32_t n_;
  int32_t bits_;
  const int32_t* k_ = nullptr;
  Array<int32_t> gray_keys_;
  Array<uint32_t> t_;
};

int ThreadCount(int threads) {
  if (threads < 0)
    throw std::invalid_argument("The thread count must be 0 (one per hardware thread) or more (it is " +
                                std::to_string(threads) + ")");
  if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::min(threads, 256);
}

// Runs job(i) for i = 0 ... count - 1 on up to `threads` threads, the calling
// thread one of them; the first exception stops the others and is raised.
// job(i, slot): slot numbers the threads from 0 (the calling thread).
void Share(int threads, uint32_t count, Meter& meter, const std::function<void(uint32_t, int)>& job) {
  std::atomic<uint32_t> next{0};
  std::mutex mutex;
  std::exception_ptr error;
  auto work = [&](int slot) {
    try {
      for (;;) {
        meter.Check();
        const uint32_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) break;
        job(i, slot);
      }
    } catch (...) {
      meter.Stop();
      std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  const int wanted = std::min<int>(threads, static_cast<int>(count));
  for (int t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;  // fewer threads, the same figures
    }
  }
  work(0);
  for (std::thread& h : helpers) h.join();
  if (error) std::rethrow_exception(error);
}

int32_t BitsOfSize(std::size_t size) {
  if (size < 2 || size > (std::size_t{1} << kMaxBits) || !std::has_single_bit(size))
    throw std::invalid_argument("A table of values must hold 2^len values, len from 1 to " +
                                std::to_string(kMaxBits) + " (it holds " + std::to_string(size) + ")");
  return static_cast<int32_t>(std::countr_zero(size));
}

// The maximum, and the mean and spread of the finite values, in point order.
void Summarise(Shared& s) {
  long double sum = 0;
  int32_t best = kNanKey;
  for (uint32_t k = 0; k < s.n; ++k) {
    const int32_t key = s.keys[k];
    if (key > best) best = key;
    if (Finite(key)) {
      ++s.finite;
      sum += ValueOf(key);
    }
  }
  s.have_opt = best != kNanKey;
  s.opt_key = best;
  if (s.have_opt) {
    for (uint32_t k = 0; k < s.n; ++k)
      if (s.keys[k] == best) s.globals.push_back(k);
    // Among equal maxima the smallest x (x falls with k when high < low).
    s.opt_point = s.globals.front();
    float best_x = s.x(s.opt_point);
    for (uint32_t k : s.globals) {
      const float xk = s.x(k);
      if (xk < best_x) {
        best_x = xk;
        s.opt_point = k;
      }
    }
  }
  if (s.finite > 0) {
    s.mean = static_cast<double>(sum / static_cast<long double>(s.finite));
    for (uint32_t base = 0; base < s.n; base += kBlock) {
      const uint32_t end = std::min(s.n, base + kBlock);
      double lanes[4] = {};
      for (uint32_t k = base; k < end; ++k) {
        const double c = Finite(s.keys[k]) ? static_cast<double>(ValueOf(s.keys[k])) - s.mean : 0.0;
        lanes[k & 3] += c * c;
      }
      for (double l : lanes) s.centred_sq += l;
    }
  }
}

Landscape Analyse(Shared& s, const Options& options, Meter& meter, int threads) {
  Summarise(s);
  Landscape result;
  result.bits = s.bits;
  result.points = s.n;
  result.finite_points = s.finite;
  // One neighbourhood per thread: each one's figures are made in one order,
  // whatever the number of threads.
  // The heaviest first (Gray rows are rearranged first), so that two threads
  // finish together.
  constexpr int kOrder[3] = {1, 0, 2};
  Share(threads, 3, meter, [&](uint32_t i, int) {
    const int which = kOrder[i];
    Analysis(kNeighbourhoods[static_cast<std::size_t>(which)], s, options, meter).Run(result.figures[static_cast<std::size_t>(which)]);
  });
  if (options.band_columns > 0) {
    const uint32_t columns = std::min<uint32_t>(options.band_columns, s.n);
    result.column_low.assign(columns, std::numeric_limits<float>::quiet_NaN());
    result.column_high.assign(columns, std::numeric_limits<float>::quiet_NaN());
    for (uint32_t c = 0; c < columns; ++c) {
      const uint32_t from = static_cast<uint32_t>(uint64_t{c} * s.n / columns);
      const uint32_t to = static_cast<uint32_t>(uint64_t{c + 1} * s.n / columns);
      float lo = std::numeric_limits<float>::infinity(), hi = -lo;
      for (uint32_t k = from; k < to; ++k) {
        if (Finite(s.keys[k])) {
          const float v = ValueOf(s.keys[k]);
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
      if (lo <= hi) {
        result.column_low[c] = lo;
        result.column_high[c] = hi;
      }
    }
  }
  for (Figures& f : result.figures) {
    f.f_opt = s.have_opt ? ValueOf(s.opt_key) : std::numeric_limits<float>::quiet_NaN();
    f.x_opt = s.have_opt ? s.x(s.opt_point) : std::numeric_limits<float>::quiet_NaN();
    f.global_points = s.globals.size();
  }
  meter.Finish();
  return result;
}

// Evaluation counts as one unit a point, each neighbourhood as one more.
uint64_t TotalWork(uint32_t n) { return uint64_t{n} * 4; }

}  // namespace

const char* NeighbourhoodWord(Neighbourhood n) {
  switch (n) {
    case Neighbourhood::Binary: return "binary";
    case Neighbourhood::Gray: return "gray";
    case Neighbourhood::Integer: return "integer";
  }
  return "?";
}

Landscape OfValues(std::vector<float> f, const PointX& x, const Options& options) {
  Shared s;
  s.bits = BitsOfSize(f.size());
  s.n = static_cast<uint32_t>(f.size());
  s.x = x ? x : PointX([](uint32_t k) { return static_cast<float>(k); });
  const int threads = ThreadCount(options.threads);
  s.keys = Array<int32_t>(s.n);
  for (uint32_t k = 0; k < s.n; ++k) s.keys[k] = KeyOf(f[k]);
  std::vector<float>().swap(f);
  Meter meter(options, TotalWork(s.n));
  meter.Add(s.n);
  return Analyse(s, options, meter, threads);
}

Landscape OfProblem(FunctionChoice function, const std::string& expression, int32_t lo, int32_t hi, int32_t len,
                    const Options& options) {
  if (len < 1 || len > kMaxBits) {
    if (len >= 1 && len <= kMaxBitLength)
      throw std::invalid_argument("A chromosome of " + std::to_string(len) + " bits has " +
                                  std::to_string(uint64_t{1} << len) +
                                  " points; the landscape looks at every one with all its neighbours, for at most " +
                                  std::to_string(kMaxBits) + " bits (" + std::to_string(uint64_t{1} << kMaxBits) +
                                  " points)");
    throw std::invalid_argument("The chromosome length must be 1 to " + std::to_string(kMaxBits) + " bits (it is " +
                                std::to_string(len) + ")");
  }
  const int threads = ThreadCount(options.threads);
  if (function == FunctionChoice::Input) {
    Objective probe;
    probe.Configure(function, expression);
    if (!probe.ok())
      throw std::runtime_error("The expression \"" + expression + "\" cannot be evaluated: " + probe.error());
  }
  Shared s;
  s.bits = len;
  s.n = uint32_t{1} << len;
  s.x = [lo, hi, len](uint32_t k) { return MapToRange(static_cast<int32_t>(k), lo, hi, len); };
  s.keys = Array<int32_t>(s.n);
  Meter meter(options, TotalWork(s.n));

  // f at every point, in blocks shared by the threads; rows that decode to
  // the same x come in a row and are evaluated once.
  constexpr uint32_t kEvalBlock = 1u << 14;
  const uint32_t blocks = (s.n + kEvalBlock - 1) / kEvalBlock;
  std::vector<Objective> objectives(static_cast<std::size_t>(threads));
  std::vector<char> configured(static_cast<std::size_t>(threads), 0);
  Share(threads, blocks, meter, [&](uint32_t b, int slot) {
    // Each thread evaluates with an objective of its own.
    Objective* objective = &objectives[static_cast<std::size_t>(slot)];
    if (!configured[static_cast<std::size_t>(slot)]) {
      objective->Configure(function, expression);
      configured[static_cast<std::size_t>(slot)] = 1;
    }
    const uint32_t from = b * kEvalBlock, to = std::min(s.n, from + kEvalBlock);
    uint32_t last_bits = 0;
    int32_t last_key = kNanKey;
    bool have_last = false;
    for (uint32_t k = from; k < to; ++k) {
      const float x = MapToRange(static_cast<int32_t>(k), lo, hi, len);
      const uint32_t xb = std::bit_cast<uint32_t>(x);
      if (!have_last || xb != last_bits) {
        float f;
        last_key = objective->TryEvaluate(x, f) ? KeyOf(f) : kNanKey;
        last_bits = xb;
        have_last = true;
      }
      s.keys[k] = last_key;
    }
    meter.Add(to - from);
  });
  return Analyse(s, options, meter, threads);
}

Landscape OfProblem(const ProblemSettings& p, const Options& options) {
  return OfProblem(p.function, p.expression, p.x_low, p.x_high, p.bit_length, options);
}

std::optional<std::string> Refusal(const ProblemSettings& p) {
  if (p.bit_length > kMaxBits)
    return "a chromosome of " + std::to_string(p.bit_length) + " bits has " +
           std::to_string(uint64_t{1} << p.bit_length) + " points; the landscape is computed for at most " +
           std::to_string(kMaxBits) + " bits (" + std::to_string(uint64_t{1} << kMaxBits) + " points)";
  return std::nullopt;
}

uint64_t BytesNeeded(int32_t len) {
  // The keys by point, and for each of two neighbourhoods at once their
  // moves, Gray keys and distances.
  const uint64_t n = uint64_t{1} << len;
  return n * (4 + 2 * (4 + 4 + 4));
}

}  // namespace allelon::landscape
