// The browser build's extended precision (quad rounded to a 64-bit
// significand) against the real thing: x86-64's 80-bit long double, whose
// arithmetic the x87 unit does. Here the quad form is built with __float128;
// every operation must give the same bits as long double, over random
// operands of every spread of exponents, edge values, and operands made so
// that quad's own result lies exactly halfway between two extended values
// while the exact result does not (where a plain second rounding goes wrong).
#include "core/extended.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__SIZEOF_FLOAT128__) && defined(__GLIBC__)

namespace allelon {
namespace {

using E = ExtendedEmulated;
using u128 = unsigned __int128;

bool SameBits(long double a, long double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, 10) == 0;
}

std::string Show(long double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", v);
  return text;
}

// Whether a quad result lies halfway between two extended values.
bool QuadHalfway(__float128 q) {
  u128 u;
  std::memcpy(&u, &q, sizeof u);
  return (u & ((u128{1} << 49) - 1)) == u128{1} << 48;
}

long double Make(uint64_t significand, int exponent, bool negative) {
  const long double v = std::ldexp(static_cast<long double>(significand), exponent - 63);
  return negative ? -v : v;
}

std::vector<long double> EdgeValues() {
  const long double inf = INFINITY;
  std::vector<long double> v = {0.0L, -0.0L, 1.0L, -1.0L, 0.5L, 3.0L, 0.1L, 0.29L, 0.54L, 100.0L, 32767.0L,
                                2147483647.0L, 4294967296.0L, 9223372036854775807.0L, 18446744073709551615.0L,
                                LDBL_MAX, -LDBL_MAX, LDBL_MIN, -LDBL_MIN, LDBL_TRUE_MIN, -LDBL_TRUE_MIN,
                                LDBL_MIN / 3, LDBL_EPSILON, 1 + LDBL_EPSILON, 1 - LDBL_EPSILON / 2, inf, -inf,
                                std::nanl(""), 1e-4000L, 1e4000L, 0.3333333333333333333333L};
  return v;
}

struct Operation {
  const char* name;
  std::function<long double(long double, long double)> native;
  std::function<E(E, E)> emulated;
  std::function<__float128(__float128, __float128)> quad;
};

const Operation kOperations[] = {
    {"sum", std::plus<long double>(), std::plus<E>(), std::plus<__float128>()},
    {"difference", std::minus<long double>(), std::minus<E>(), std::minus<__float128>()},
    {"product", std::multiplies<long double>(), std::multiplies<E>(), std::multiplies<__float128>()},
    {"quotient", std::divides<long double>(), std::divides<E>(), std::divides<__float128>()},
};

class ExtendedOperation : public ::testing::TestWithParam<Operation> {
 protected:
  // Compares one operation; counts the quad results that were halfway.
  void Check(long double a, long double b) {
    const Operation& op = GetParam();
    const long double want = op.native(a, b);
    const long double got = static_cast<long double>(op.emulated(E(a), E(b)));
    if (QuadHalfway(op.quad(a, b))) ++halfway_;
    ++checked_;
    if (!SameBits(want, got) && failures_++ < 5)
      ADD_FAILURE() << op.name << " of " << Show(a) << " and " << Show(b) << ": " << Show(got) << ", want "
                    << Show(want);
  }
  std::mt19937_64 rng_{20261215};
  int halfway_ = 0, checked_ = 0, failures_ = 0;
};

TEST_P(ExtendedOperation, EdgeValuesGiveTheSameBits) {
  for (long double a : EdgeValues())
    for (long double b : EdgeValues()) Check(a, b);
}

TEST_P(ExtendedOperation, RandomOperandsOfEverySpreadGiveTheSameBits) {
  // Exponent gaps from 0 to past 130 bits, where sums lose their residual to
  // quad, with short and full significands.
  for (int i = 0; i < 200000; ++i) {
    const int ea = static_cast<int>(rng_() % 200) - 100;
    const int eb = ea - static_cast<int>(rng_() % 140) + 5;
    uint64_t ma = rng_() | uint64_t{1} << 63, mb = rng_() | uint64_t{1} << 63;
    if (i % 4 == 0) ma &= ~uint64_t{0} << (rng_() % 60);
    if (i % 3 == 0) mb &= ~uint64_t{0} << (rng_() % 60);
    Check(Make(ma, ea, rng_() & 1), Make(mb, eb, rng_() & 1));
    Check(Make(mb, eb, rng_() & 1), Make(ma, ea, rng_() & 1));
  }
  // Near the ends of the range: overflow, and results in the subnormals.
  for (int i = 0; i < 20000; ++i) {
    const int ea = (i % 2 ? 16383 : -16382) - static_cast<int>(rng_() % 40);
    const int eb = static_cast<int>(rng_() % 80) - 40;
    Check(Make(rng_() | uint64_t{1} << 63, ea, rng_() & 1), Make(rng_() | uint64_t{1} << 63, eb, rng_() & 1));
  }
}

u128 InverseModPowerOfTwo(u128 a) {  // a odd; correct modulo 2^128
  u128 x = a;
  for (int i = 0; i < 7; ++i) x *= 2 - a * x;
  return x;
}

TEST_P(ExtendedOperation, QuadResultsHalfwayAreSettledByTheResidual) {
  const std::string name = GetParam().name;
  for (int i = 0; i < 20000; ++i) {
    const bool negative = rng_() & 1;
    const uint64_t tail = rng_() % 4096 + 1;
    if (name == "sum" || name == "difference") {
      // a has zeros past its 63rd bit; b puts a one at the half place and a
      // few bits past quad's last.
      const uint64_t ma = (rng_() | uint64_t{1} << 63) & ~uint64_t{1};
      const int ea = static_cast<int>(rng_() % 64) - 32;
      const long double a = Make(ma, ea, negative);
      const long double b = Make(uint64_t{1} << 63 | tail, ea - 64, rng_() & 1);
      Check(a, b);
      Check(b, a);
    } else if (name == "product") {
      // B chosen so that A B ends in 10...0 followed by a short tail (or the
      // same less the tail) at the place of the 64th bit.
      const uint64_t a = rng_() | uint64_t{1} << 63 | 1;
      const uint64_t inverse = static_cast<uint64_t>(InverseModPowerOfTwo(a));
      const int place = rng_() & 1 ? 63 : 62;
      const uint64_t low = rng_() & 1 ? (uint64_t{1} << place) + tail : (uint64_t{1} << place) - tail;
      const uint64_t b = low * inverse;
      if (!(b >> 63)) continue;
      Check(Make(a, static_cast<int>(rng_() % 40) - 20, negative), Make(b, static_cast<int>(rng_() % 40) - 20, false));
    } else {
      // a = (b m -/+ r) / 2^65 with m odd and of 65 bits: a / b falls just
      // short of (or past) m / 2^65, halfway between two extended values.
      const uint64_t b = rng_() | uint64_t{1} << 63 | 1;
      const u128 mod = u128{1} << 65;
      const u128 inverse = InverseModPowerOfTwo(b) % mod;
      const bool above = rng_() & 1;
      const u128 r = tail | 1;
      const u128 m = ((above ? mod - r : r) * inverse) % mod;
      if (m < (u128{1} << 64)) continue;
      const u128 low = b * (m - (u128{1} << 64));  // b m = b 2^64 + low
      const u128 x = above ? low + r : low - r;
      if (!above && low < r) continue;
      const u128 h = static_cast<u128>(b) + (x >> 64) + (above && x < low ? (u128{1} << 64) : 0);
      const u128 a = h >> 1;
      if (a >> 64 || !(a >> 63)) continue;
      Check(Make(static_cast<uint64_t>(a), static_cast<int>(rng_() % 40) - 20, negative),
            Make(b, static_cast<int>(rng_() % 40) - 20, rng_() & 1));
    }
  }
  EXPECT_GT(halfway_, checked_ / 10) << "the operands were to give quad results halfway";
}

INSTANTIATE_TEST_SUITE_P(Operations, ExtendedOperation, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Extended, ConversionsAndWholeNumbersGiveTheSameBits) {
  std::mt19937_64 rng(7);
  std::vector<long double> values = EdgeValues();
  for (int i = 0; i < 100000; ++i) {
    const int e = static_cast<int>(rng() % 140) - 70;
    values.push_back(Make(rng() | uint64_t{1} << 63, e, rng() & 1));
    values.push_back(std::ldexp(static_cast<long double>(static_cast<int64_t>(rng() % 20000) - 10000), -2));
  }
  int failures = 0;
  for (const long double v : values) {
    const E e(v);
    auto expect = [&](const char* what, long double want, long double got) {
      if (!SameBits(want, got) && failures++ < 5) ADD_FAILURE() << what << " of " << Show(v) << ": " << Show(got);
    };
    expect("Trunc", std::trunc(v), static_cast<long double>(Trunc(e)));
    expect("Ceil", std::ceil(v), static_cast<long double>(Ceil(e)));
    expect("Floor", std::floor(v), static_cast<long double>(Floor(e)));
    expect("Fabs", std::fabs(v), static_cast<long double>(Fabs(e)));
    expect("to double", static_cast<double>(v), static_cast<double>(e));
    expect("to float", static_cast<float>(v), static_cast<float>(e));
    EXPECT_EQ(std::isnan(v), IsNan(e));
    EXPECT_EQ(std::isinf(v), IsInf(e));
    EXPECT_EQ(std::isfinite(v), IsFinite(e));
    if (std::fabs(v) < 9e18L) {
      EXPECT_EQ(static_cast<int64_t>(v), static_cast<int64_t>(e)) << Show(v);
    }
    const double d = static_cast<double>(v);
    expect("from double", static_cast<long double>(d), static_cast<long double>(E(d)));
    const float f = static_cast<float>(v);
    expect("from float", static_cast<long double>(f), static_cast<long double>(E(f)));
  }
  const int64_t whole[] = {0, 1, -1, INT64_MAX, INT64_MIN, INT64_MAX - 1, int64_t{1} << 62};
  for (const int64_t n : whole) EXPECT_TRUE(SameBits(static_cast<long double>(n), static_cast<long double>(E(n))));
  EXPECT_TRUE(SameBits(std::numeric_limits<long double>::infinity(),
                       static_cast<long double>(std::numeric_limits<E>::infinity())));
  EXPECT_TRUE(SameBits(LDBL_MAX, static_cast<long double>(std::numeric_limits<E>::max())));
  EXPECT_TRUE(SameBits(LDBL_EPSILON, static_cast<long double>(std::numeric_limits<E>::epsilon())));
}

// Decimal texts as the panel's boxes pass them on: short ones, long ones,
// and ones a hair off an extended midpoint, which quad rounds onto it.
TEST(Extended, DecimalTextsReadAsStrtold) {
  std::mt19937_64 rng(11);
  std::vector<std::string> texts = {"0",     "0.29", "0.54", "0.53", "0.1",    "1e-5", "2.5e+3", "-0.7", "100",
                                    "0.001", "1e30", "1e-30", "1e5000", "1e-5000", "123456789012345678901234567890"};
  for (int i = 0; i < 20000; ++i) {
    texts.push_back(std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100000) + "e" +
                    std::to_string(static_cast<int>(rng() % 60) - 30));
    // An exact extended midpoint, then the same a little above and below.
    const long double lo = Make(rng() | uint64_t{1} << 63, static_cast<int>(rng() % 80) - 40, false);
    const long double hi = std::nextafter(lo, INFINITY);
    std::string mid = Float128QuadMath::Exact((static_cast<__float128>(lo) + hi) / 2);
    std::size_t e = mid.find('e');
    const std::size_t last = mid.find_last_not_of('0', e - 1);
    mid = mid.substr(0, last + 1) + mid.substr(e);
    e = last + 1;
    texts.push_back(mid);
    texts.push_back(mid.substr(0, e) + "000000000000000001" + mid.substr(e));
    std::string less = mid.substr(0, e);
    for (std::size_t k = less.size(); k-- > 0;) {
      if (less[k] == '.') continue;
      if (less[k] != '0') {
        --less[k];
        break;
      }
      less[k] = '9';
    }
    texts.push_back(less + "99999999999" + mid.substr(e));
  }
  int halfway = 0, failures = 0;
  for (const std::string& t : texts) {
    const long double want = std::strtold(t.c_str(), nullptr);
    const long double got = static_cast<long double>(E::FromDecimal(t));
    halfway += QuadHalfway(Float128QuadMath::Parse(t));
    if (!SameBits(want, got) && failures++ < 5) ADD_FAILURE() << t << ": " << Show(got) << ", want " << Show(want);
  }
  EXPECT_GT(halfway, 20000);
}

TEST(Extended, DecimalTextsCompareAsNumbers) {
  EXPECT_EQ(CompareDecimalTexts("0.29", "2.9e-1"), 0);
  EXPECT_EQ(CompareDecimalTexts("0.290000000000000000001", "2.9e-1"), 1);
  EXPECT_EQ(CompareDecimalTexts("-0.290000000000000000001", "-2.9e-1"), -1);
  EXPECT_EQ(CompareDecimalTexts("100", "99.99999999999999999999"), 1);
  EXPECT_EQ(CompareDecimalTexts("-0", "0.000"), 0);
  EXPECT_EQ(CompareDecimalTexts("0.0001", "-1e10"), 1);
}

}  // namespace
}  // namespace allelon

#endif
