// Writes, for each function of the maths library that expressions and the
// built-in functions use, its double results over many single-precision x
// (as a run's x is), raw to stdout. Built natively (glibc) and for wasm32
// (wasi-libc); libm_compare.mjs counts where the two differ, as doubles and
// after rounding to single, which is how a run keeps f.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

uint32_t state = 12345;
float Uniform(float lo, float hi) {
  state = state * 1664525u + 1013904223u;
  return lo + (hi - lo) * static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
}
float LogUniform(float lo, float hi) { return std::exp(Uniform(std::log(lo), std::log(hi))); }

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 500000;
  std::vector<double> out(static_cast<std::size_t>(n));
  auto emit = [&](auto f) {
    std::fwrite(out.data(), sizeof(double), out.size(), stdout);
    (void)f;
  };
  // The inputs are drawn in single precision with an exact generator, so
  // both builds see the same x; exp and log above are only used to spread
  // them and are not part of what is compared.
  struct Function {
    double (*f)(double);
    float lo, hi;
    bool log_spread;
  };
  const Function functions[] = {
      {[](double x) { return std::sin(x); }, -1000, 1000, false},
      {[](double x) { return std::cos(x); }, -1000, 1000, false},
      {[](double x) { return std::tan(x); }, -1000, 1000, false},
      {[](double x) { return std::asin(x); }, -1, 1, false},
      {[](double x) { return std::acos(x); }, -1, 1, false},
      {[](double x) { return std::atan(x); }, -1000, 1000, false},
      {[](double x) { return std::sinh(x); }, -100, 100, false},
      {[](double x) { return std::cosh(x); }, -100, 100, false},
      {[](double x) { return std::tanh(x); }, -20, 20, false},
      {[](double x) { return std::exp(x); }, -700, 700, false},
      {[](double x) { return std::log(x); }, 1e-30f, 1e30f, true},
      {[](double x) { return std::log10(x); }, 1e-30f, 1e30f, true},
      {[](double x) { return std::log2(x); }, 1e-30f, 1e30f, true},
      {[](double x) { return std::sqrt(x); }, 1e-30f, 1e30f, true},
      {[](double x) { return std::pow(x, 0.5); }, 0, 1000, false},
      {[](double x) { return std::pow(x, 2.0); }, -1000, 1000, false},
      {[](double x) { return std::pow(x, 3.7); }, 0, 100, false},
  };
  for (const Function& fn : functions) {
    for (int i = 0; i < n; ++i) {
      const float x = fn.log_spread ? LogUniform(fn.lo, fn.hi) : Uniform(fn.lo, fn.hi);
      out[static_cast<std::size_t>(i)] = fn.f(static_cast<double>(x));
    }
    emit(0);
  }
  // pow(x, y) over both arguments, as ^ with a variable exponent.
  for (int i = 0; i < n; ++i) {
    const float x = Uniform(0, 100), y = Uniform(-3, 3);
    out[static_cast<std::size_t>(i)] = std::pow(static_cast<double>(x), static_cast<double>(y));
  }
  emit(0);
  return 0;
}
