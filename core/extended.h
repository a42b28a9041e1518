// Extended: the extended precision the search computes in where single or
// double would round differently, with a 64-bit significand and a 15-bit
// exponent, as x86's long double. Where long double is that type (x86-64),
// Extended is plain long double and the code compiles as it always has.
// Where long double is IEEE quad (wasm32, for the browser), Extended is
// ExtendedInQuad, which rounds each quad result to a 64-bit significand so
// that every run is the same draw for draw. Building with
// ALLELON_EXTENDED_IN_QUAD uses the quad form on x86-64 too (with
// __float128), which is how it is tested against the real thing.
//
// Code using Extended calls Trunc, Ceil, Floor, Fabs, IsNan, IsInf and IsFinite
// rather than std::'s, and ExtendedFromDecimal rather than strtold.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/extended_in_quad.h"

namespace allelon {

inline long double Trunc(long double v) { return std::trunc(v); }
inline long double Ceil(long double v) { return std::ceil(v); }
inline long double Floor(long double v) { return std::floor(v); }
inline long double Fabs(long double v) { return std::fabs(v); }
inline bool IsNan(long double v) { return std::isnan(v); }
inline bool IsInf(long double v) { return std::isinf(v); }
inline bool IsFinite(long double v) { return std::isfinite(v); }

#if LDBL_MANT_DIG == 113
// wasm32 (and other targets whose long double is quad).
struct LongDoubleQuadMath {
  static long double Fma(long double a, long double b, long double c) { return std::fma(a, b, c); }
  static long double Parse(const std::string& text) { return std::strtold(text.c_str(), nullptr); }
  static std::string Exact(long double q);
};
using ExtendedEmulated = ExtendedInQuad<long double, LongDoubleQuadMath>;
#elif defined(__x86_64__) && defined(__SIZEOF_FLOAT128__) && defined(__GLIBC__)
// x86-64 with glibc's _Float128 functions.
struct Float128QuadMath {
  static __float128 Fma(__float128 a, __float128 b, __float128 c);
  static __float128 Parse(const std::string& text);
  static std::string Exact(__float128 q);
};
using ExtendedEmulated = ExtendedInQuad<__float128, Float128QuadMath>;
#endif

#if LDBL_MANT_DIG == 64 && !defined(ALLELON_EXTENDED_IN_QUAD)
using Extended = long double;
inline Extended ExtendedFromDecimal(const std::string& text) { return std::strtold(text.c_str(), nullptr); }
#else
using Extended = ExtendedEmulated;
inline Extended ExtendedFromDecimal(const std::string& text) { return Extended::FromDecimal(text); }
#endif

}  // namespace allelon
