#include "core/format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace allelon {

namespace {

using u128 = unsigned __int128;

// The 15 significant digits of a finite nonzero |v| (trailing zeros dropped)
// and X, the exponent of the first digit (v = d.ddd × 10^X). std::to_chars
// rounds the exact binary value to nearest, ties to even, as printf("%.14e")
// does, and it never looks at the process locale.
struct Digits {
  char digits[16];
  int count;
  int exponent;
};

Digits SignificantDigits(double v) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v),
                                    std::chars_format::scientific, 14);
  Digits d{};
  const char* p = buffer;
  for (; p != result.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits[d.count++] = *p;
  }
  // "e+XX" / "e-XXX"
  ++p;
  const bool negative = *p == '-';
  ++p;
  int exponent = 0;
  for (; p != result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  d.exponent = negative ? -exponent : exponent;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

// Exact powers of ten and five used by the fast path of NearestG15.
constexpr int kMaxExactPow10 = 22;  // 10^22 is the largest power of ten a double holds exactly

constexpr double kPow10[kMaxExactPow10 + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t Pow5(int n) {
  std::uint64_t r = 1;
  for (int i = 0; i < n; ++i) r *= 5;
  return r;
}

struct Pow5Table {
  std::uint64_t v[kMaxExactPow10 + 1];
  constexpr Pow5Table() : v{} {
    for (int i = 0; i <= kMaxExactPow10; ++i) v[i] = Pow5(i);
  }
};
constexpr Pow5Table kPow5;

// The decimal exponents the fast path handles: the scale 10^(14-E) and the
// result's 10^(E-14) must both be exact doubles, which holds for |14-E| <= 22.
constexpr int kFastMinExponent = 14 - kMaxExactPow10;  // -8
constexpr int kFastMaxExponent = 14 + kMaxExactPow10;  // 36

// 10^E as the nearest double for E in [kFastMinExponent, kFastMaxExponent + 1]:
// only a first guess for the exponent (the negative powers are inexact); the
// exact range check below decides whether the guess holds.
constexpr double kApproxPow10[] = {
    1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,
    1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27,
    1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37};
static_assert(sizeof kApproxPow10 / sizeof kApproxPow10[0] == kFastMaxExponent - kFastMinExponent + 2);
double ApproxPow10(int e) { return kApproxPow10[e - kFastMinExponent]; }

constexpr std::uint64_t kLow15 = 100000000000000ULL;    // 10^14
constexpr std::uint64_t kHigh15 = 1000000000000000ULL;  // 10^15

// The definition itself: the 15-digit text, read back. to_chars and
// from_chars round exactly as printf("%.14e") and strtod do, but never read
// the process locale, which could make the text use a comma.
double NearestG15Slow(float x) {
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(x),
                                     std::chars_format::scientific, 14);
  double value = 0.0;
#if defined(__cpp_lib_to_chars)
  std::from_chars(buffer, written.ptr, value);
#else
  // libc++ 19 (the browser build's) reads no doubles with from_chars;
  // WASI's strtod rounds the same and has only the C locale.
  *written.ptr = '\0';
  value = std::strtod(buffer, nullptr);
#endif
  return value;
}

}  // namespace

std::string FormatG15(double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0.0) return "0";

  const Digits d = SignificantDigits(value);
  // e places the digits as 0.d1d2... × 10^e; it is taken after rounding, so
  // 999999999999999.5 becomes 1E15 rather than a 16-digit integer.
  const int e = d.exponent + 1;
  std::string out;
  out.reserve(24);
  if (value < 0) out.push_back('-');

  if (e >= -3 && e <= 15) {
    if (e <= 0) {
      out.push_back('0');
      out.push_back(separator);
      out.append(static_cast<std::size_t>(-e), '0');
      out.append(d.digits, static_cast<std::size_t>(d.count));
    } else if (d.count <= e) {
      out.append(d.digits, static_cast<std::size_t>(d.count));
      out.append(static_cast<std::size_t>(e - d.count), '0');
    } else {
      out.append(d.digits, static_cast<std::size_t>(e));
      out.push_back(separator);
      out.append(d.digits + e, static_cast<std::size_t>(d.count - e));
    }
    return out;
  }

  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back(separator);
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out.push_back('E');
  if (d.exponent < 0) out.push_back('-');
  out += std::to_string(std::abs(d.exponent));
  return out;
}

double NearestG15(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const bool negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  if (biased == 0xFF) return static_cast<double>(x);  // NaN, infinities
  if (biased == 0) {
    if ((bits & 0x7FFFFF) == 0) return 0.0;  // +0 and -0 both give +0
    return NearestG15Slow(x);                // denormals lie far below the fast range
  }

  // |x| = m · 2^k exactly, m < 2^24.
  const std::uint64_t m = (bits & 0x7FFFFF) | 0x800000;
  const int k = biased - 150;

  // E = floor(log10 |x|): first from the binary exponent (floor(b·log10 2)
  // via 1233/4096), then one comparison; the exact check below confirms it.
  const int b = biased - 127;
  int exponent = (b * 1233) >> 12;
  const double magnitude = std::fabs(static_cast<double>(x));
  if (exponent + 1 <= kFastMaxExponent + 1 && exponent + 1 >= kFastMinExponent &&
      magnitude >= ApproxPow10(exponent + 1)) {
    ++exponent;
  }
  if (exponent < kFastMinExponent || exponent > kFastMaxExponent) return NearestG15Slow(x);

  // N = |x| · 10^(14-E) rounded to an integer, ties to even, in exact integer
  // arithmetic. 10^14 <= |x| · 10^(14-E) < 10^15 must hold, else E was wrong.
  const int scale = 14 - exponent;
  std::uint64_t n;
  if (scale >= 0) {
    const u128 a = static_cast<u128>(m) * kPow5.v[scale];  // |x|·10^s = a · 2^(k+s)
    const int shift = k + scale;
    if (shift >= 0) {
      if (shift > 50) return NearestG15Slow(x);  // N < 10^15 < 2^50 needs no more
      const u128 v = a << shift;
      if (v < kLow15 || v >= kHigh15) return NearestG15Slow(x);
      n = static_cast<std::uint64_t>(v);
    } else {
      const int r = -shift;
      if (r > 70) return NearestG15Slow(x);
      if (a < (static_cast<u128>(kLow15) << r) || a >= (static_cast<u128>(kHigh15) << r)) {
        return NearestG15Slow(x);
      }
      n = static_cast<std::uint64_t>(a >> r);
      const u128 rest = a - (static_cast<u128>(n) << r);
      const u128 half = static_cast<u128>(1) << (r - 1);
      if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    }
  } else {
    // |x| / 10^t = m · 2^(k-t) / 5^t; 5^t is odd, so no remainder is an exact half.
    const int t = -scale;
    const int shift = k - t;
    if (shift < 0 || shift > 100) return NearestG15Slow(x);
    const u128 numerator = static_cast<u128>(m) << shift;
    const std::uint64_t p = kPow5.v[t];
    if (numerator < static_cast<u128>(kLow15) * p || numerator >= static_cast<u128>(kHigh15) * p) {
      return NearestG15Slow(x);
    }
    n = static_cast<std::uint64_t>(numerator / p);
    const u128 rest = numerator - static_cast<u128>(n) * p;
    if (2 * rest > p) ++n;
  }

  // N <= 10^15 < 2^53 and 10^|14-E| are exact doubles, so one IEEE operation
  // gives the correctly rounded N · 10^(E-14), which is what strtod of the
  // 15-digit text yields.
  const double dn = static_cast<double>(n);
  const double result = scale >= 0 ? dn / kPow10[scale] : dn * kPow10[-scale];
  return negative ? -result : result;
}

namespace {

// "(#####.##" (before_parenthesis) and "#####.##)": the value is rounded to
// two decimals first, so that -0.001 has no sign and no digit at all.
std::string FormatBest(float value, char separator, bool opening) {
  const double v = value;
  if (!std::isfinite(v) || std::fabs(v) >= 1e18) {
    // Read as words and numbers, inside the same parentheses as the others.
    const std::string text = std::isnan(v) ? "nan" : std::isinf(v) ? (v < 0 ? "-inf" : "inf") : FormatG15(v, separator);
    return opening ? "(" + text : text + ")";
  }

  char buffer[48];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v), std::chars_format::fixed, 2);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t point = text.find('.');
  std::string_view integer = text.substr(0, point);
  std::string_view fraction = text.substr(point + 1);
  if (integer == "0") integer = {};
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  const bool negative = v < 0 && !(integer.empty() && fraction.empty());

  std::string out;
  out.reserve(integer.size() + 6);
  if (negative) out.push_back('-');
  if (opening) out.push_back('(');
  out.append(integer);
  if (!fraction.empty()) {
    out.push_back(separator);
    out.append(fraction);
  }
  if (!opening) out.push_back(')');
  return out;
}

}  // namespace

std::string FormatBestX(float value, char separator) { return FormatBest(value, separator, true); }

std::string FormatBestValue(float value, char separator) {
  return FormatBest(value, separator, false);
}

namespace {

template <class T>
std::string Shortest(T value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string ShortestText(double value) { return Shortest(value); }
std::string ShortestText(float value) { return Shortest(value); }

}  // namespace allelon
