// x86's 80-bit extended precision (a 64-bit significand, a 15-bit exponent)
// made of IEEE quad arithmetic (a 113-bit significand, the same exponent
// range), for targets whose long double is quad: each operation is done in
// quad, whose result is then rounded to a 64-bit significand, to nearest,
// ties to even. Quad's own rounding can land exactly halfway between two
// extended neighbours when the exact result is not; the operation's exact
// residual (TwoSum for a sum, an FMA for a product and a quotient, the
// decimal text itself for a conversion) then tells on which side the exact
// result lies, so each result is the one rounding of the exact result, as
// the x87 unit makes it.
//
// Both formats share the exponent range, subnormals included: an extended
// value is a quad value whose low 49 significand bits are zero, in the
// normal and in the subnormal range alike, so rounding is done on the quad
// bits at one fixed place. (One limit: a product or quotient below quad's
// normal range, 2^-16382, may lose its residual, and is then settled to even.)
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace allelon {

// Compares two decimal numbers given as text ([sign] digits [. digits]
// [e [sign] digits]) exactly: -1, 0 or 1.
int CompareDecimalTexts(const std::string& a, const std::string& b);

// QuadMath supplies, for the quad type Quad: Fma(a, b, c) with one rounding,
// Parse(text) correctly rounded from decimal, and Exact(q), q's decimal
// expansion with every digit (or as many as fit a few thousand).
template <class Quad, class QuadMath>
class ExtendedInQuad {
  using Bits = unsigned __int128;
  static_assert(sizeof(Quad) == sizeof(Bits) && std::numeric_limits<Bits>::digits == 128);

 public:
  ExtendedInQuad() = default;
  template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, Quad>)
  ExtendedInQuad(T x) : v_(RoundOf(static_cast<Quad>(x), 0)) {}  // NOLINT: converts as long double does
  ExtendedInQuad(Quad q) : v_(RoundOf(q, 0)) {}                      // NOLINT

  template <class T>
    requires std::is_arithmetic_v<T>
  explicit operator T() const {
    return static_cast<T>(v_);
  }

  // The value as quad (exact).
  Quad quad() const { return v_; }

  // strtold of a text in the C locale's form.
  static ExtendedInQuad FromDecimal(const std::string& text) {
    const Quad q = QuadMath::Parse(text);
    if (!IsHalfway(q)) return Rounded(q, 0);
    return Rounded(q, CompareDecimalTexts(text, QuadMath::Exact(q)));
  }

  friend ExtendedInQuad operator+(ExtendedInQuad a, ExtendedInQuad b) {
    const Quad s = a.v_ + b.v_;
    const Quad bb = s - a.v_;
    const Quad error = (a.v_ - (s - bb)) + (b.v_ - bb);  // TwoSum: exact
    return Rounded(s, SignOf(error));
  }
  friend ExtendedInQuad operator-(ExtendedInQuad a, ExtendedInQuad b) { return a + (-b); }
  friend ExtendedInQuad operator*(ExtendedInQuad a, ExtendedInQuad b) {
    const Quad p = a.v_ * b.v_;
    if (!Tiny(p)) return Rounded(p, SignOf(QuadMath::Fma(a.v_, b.v_, -p)));
    // Near the subnormals the residual would be lost below quad's range:
    // it is taken 2^16000 times larger, through the smaller factor.
    const bool a_smaller = Magnitude(a.v_) < Magnitude(b.v_);
    const Quad small = (a_smaller ? a.v_ : b.v_) * kBig, large = a_smaller ? b.v_ : a.v_;
    return Rounded(p, SignOf(QuadMath::Fma(small, large, -(p * kBig))));
  }
  friend ExtendedInQuad operator/(ExtendedInQuad a, ExtendedInQuad b) {
    const Quad q = a.v_ / b.v_;
    // a - q b is exact, and has the sign of (a / b - q) b; near the
    // subnormals it is taken 2^16000 or 2^32000 times larger.
    const Quad qs = Tiny(q) ? q * kBig : q, bs = Tiny(b.v_) ? b.v_ * kBig : b.v_;
    Quad as = a.v_;
    if (Tiny(q)) as *= kBig;
    if (Tiny(b.v_)) as *= kBig;
    return Rounded(q, SignOf(QuadMath::Fma(-qs, bs, as)) * SignOf(b.v_));
  }
  ExtendedInQuad operator-() const { return Exactly(-v_); }
  ExtendedInQuad operator+() const { return *this; }
  ExtendedInQuad& operator+=(ExtendedInQuad b) { return *this = *this + b; }
  ExtendedInQuad& operator-=(ExtendedInQuad b) { return *this = *this - b; }
  ExtendedInQuad& operator*=(ExtendedInQuad b) { return *this = *this * b; }
  ExtendedInQuad& operator/=(ExtendedInQuad b) { return *this = *this / b; }

  friend bool operator==(ExtendedInQuad a, ExtendedInQuad b) { return a.v_ == b.v_; }
  friend bool operator!=(ExtendedInQuad a, ExtendedInQuad b) { return a.v_ != b.v_; }
  friend bool operator<(ExtendedInQuad a, ExtendedInQuad b) { return a.v_ < b.v_; }
  friend bool operator>(ExtendedInQuad a, ExtendedInQuad b) { return a.v_ > b.v_; }
  friend bool operator<=(ExtendedInQuad a, ExtendedInQuad b) { return a.v_ <= b.v_; }
  friend bool operator>=(ExtendedInQuad a, ExtendedInQuad b) { return a.v_ >= b.v_; }

  friend bool IsNan(ExtendedInQuad x) { return x.v_ != x.v_; }
  friend bool IsInf(ExtendedInQuad x) { return (std::bit_cast<Bits>(x.v_) << 1) == (Bits{0x7fff} << 113); }
  friend bool IsFinite(ExtendedInQuad x) { return !IsNan(x) && !IsInf(x); }
  friend bool SignBit(ExtendedInQuad x) { return (std::bit_cast<Bits>(x.v_) >> 127) != 0; }
  friend ExtendedInQuad Fabs(ExtendedInQuad x) { return SignBit(x) ? -x : x; }
  friend ExtendedInQuad Trunc(ExtendedInQuad x) {
    // From 2^63 on every extended value is a whole number.
    if (!(x.v_ < Quad(9223372036854775808.0) && x.v_ > -Quad(9223372036854775808.0))) return x;
    const Quad t = static_cast<Quad>(static_cast<int64_t>(x.v_));
    return Exactly(t == 0 && SignBit(x) ? -t : t);
  }
  friend ExtendedInQuad Ceil(ExtendedInQuad x) {
    const ExtendedInQuad t = Trunc(x);
    return t < x ? t + 1 : t;  // t < x only for x > 0
  }
  friend ExtendedInQuad Floor(ExtendedInQuad x) { return -Ceil(-x); }

  static ExtendedInQuad Infinity() { return Exactly(std::bit_cast<Quad>(Bits{0x7fff} << 112)); }
  static ExtendedInQuad QuietNan() { return Exactly(std::bit_cast<Quad>(Bits{0xffff} << 111)); }
  static ExtendedInQuad Largest() { return Exactly(std::bit_cast<Quad>((Bits{0x7fff} << 112) - (Bits{1} << 49))); }
  static ExtendedInQuad SmallestNormal() { return Exactly(std::bit_cast<Quad>(Bits{1} << 112)); }
  static ExtendedInQuad Epsilon() { return ExtendedInQuad(1) / ExtendedInQuad(9223372036854775808.0); }

 private:
  static constexpr int kDropped = 112 - 63;  // quad fraction bits extended lacks

  static ExtendedInQuad Exactly(Quad q) {
    ExtendedInQuad e;
    e.v_ = q;
    return e;
  }
  static ExtendedInQuad Rounded(Quad q, int residual) { return Exactly(RoundOf(q, residual)); }
  static int SignOf(Quad q) { return q > 0 ? 1 : q < 0 ? -1 : 0; }
  static Quad Magnitude(Quad q) { return q < 0 ? -q : q; }
  static Quad PowerOfTwo(int e) { return std::bit_cast<Quad>(static_cast<Bits>(e + 16383) << 112); }
  // Nonzero and below 2^-16300, where a residual may fall below quad's range.
  static bool Tiny(Quad q) { return q != 0 && Magnitude(q) < PowerOfTwo(-16300); }
  static inline const Quad kBig = PowerOfTwo(16000);

  static bool IsHalfway(Quad q) {
    const Bits m = std::bit_cast<Bits>(q) & ~(Bits{1} << 127);
    return m < (Bits{0x7fff} << 112) && (m & ((Bits{1} << kDropped) - 1)) == Bits{1} << (kDropped - 1);
  }

  // q rounded to extended; residual is the sign of (exact result - q).
  static Quad RoundOf(Quad q, int residual) {
    const Bits u = std::bit_cast<Bits>(q);
    const Bits sign = u & (Bits{1} << 127);
    Bits m = u ^ sign;
    if (m >= (Bits{0x7fff} << 112)) return q;  // infinity or NaN
    const Bits half = Bits{1} << (kDropped - 1);
    const Bits rest = m & ((Bits{1} << kDropped) - 1);
    m -= rest;
    const int beyond = sign ? -residual : residual;  // of the magnitude
    const bool odd = ((m >> kDropped) & 1) != 0;
    if (rest > half || (rest == half && (beyond > 0 || (beyond == 0 && odd))))
      m += Bits{1} << kDropped;  // a carry moves into the exponent, up to infinity
    return std::bit_cast<Quad>(m | sign);
  }

  Quad v_ = 0;
};

}  // namespace allelon

template <class Quad, class QuadMath>
class std::numeric_limits<allelon::ExtendedInQuad<Quad, QuadMath>> {
  using E = allelon::ExtendedInQuad<Quad, QuadMath>;

 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = false;
  static constexpr bool is_exact = false;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = true;
  static constexpr int digits = 64;
  static constexpr int radix = 2;
  static constexpr int min_exponent = -16381;
  static constexpr int max_exponent = 16384;
  static E infinity() { return E::Infinity(); }
  static E quiet_NaN() { return E::QuietNan(); }
  static E max() { return E::Largest(); }
  static E lowest() { return -E::Largest(); }
  static E min() { return E::SmallestNormal(); }
  static E epsilon() { return E::Epsilon(); }
};
