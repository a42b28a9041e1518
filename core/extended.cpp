#include "core/extended.h"

#include <cstdio>
#include <vector>

namespace allelon {

namespace {

// A decimal number as its significant digits (no leading or trailing
// zeros) and the power of ten of the first one.
struct DecimalDigits {
  bool negative = false;
  std::string digits;  // empty for zero
  long exponent = 0;
};

DecimalDigits ReadDecimal(const std::string& text) {
  DecimalDigits d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  long point = -1, count = 0;
  std::string all;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      point = count;
    } else if (text[i] >= '0' && text[i] <= '9') {
      all += text[i];
      ++count;
    } else {
      break;
    }
  }
  if (point < 0) point = count;
  long e = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      if (e < 100000000) e = e * 10 + (text[i] - '0');
    if (neg) e = -e;
  }
  const std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return d;
  const std::size_t last = all.find_last_not_of('0');
  d.digits = all.substr(first, last - first + 1);
  d.exponent = point - static_cast<long>(first) - 1 + e;
  return d;
}

int CompareMagnitudes(const DecimalDigits& a, const DecimalDigits& b) {
  if (a.digits.empty() || b.digits.empty()) return (a.digits.empty() ? 0 : 1) - (b.digits.empty() ? 0 : 1);
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  const int c = a.digits.compare(b.digits);  // equal lengths of leading digits compare as numbers
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

int CompareDecimalTexts(const std::string& a, const std::string& b) {
  const DecimalDigits x = ReadDecimal(a), y = ReadDecimal(b);
  const bool xn = x.negative && !x.digits.empty(), yn = y.negative && !y.digits.empty();
  if (xn != yn) return xn ? -1 : 1;
  const int m = CompareMagnitudes(x, y);
  return xn ? -m : m;
}

#if LDBL_MANT_DIG == 113
std::string LongDoubleQuadMath::Exact(long double q) {
  std::vector<char> text(5000);
  std::snprintf(text.data(), text.size(), "%.4000Le", q);
  return text.data();
}
#elif defined(__x86_64__) && defined(__SIZEOF_FLOAT128__) && defined(__GLIBC__)
extern "C" {
__float128 fmaf128(__float128, __float128, __float128);
__float128 strtof128(const char*, char**);
int strfromf128(char*, std::size_t, const char*, __float128);
}
__float128 Float128QuadMath::Fma(__float128 a, __float128 b, __float128 c) { return fmaf128(a, b, c); }
__float128 Float128QuadMath::Parse(const std::string& text) { return strtof128(text.c_str(), nullptr); }
std::string Float128QuadMath::Exact(__float128 q) {
  std::vector<char> text(5000);
  strfromf128(text.data(), text.size(), "%.4000e", q);
  return text.data();
}
#endif

}  // namespace allelon
