#include "numeric/fp_environment.h"

#include <mpfr.h>

#include <cfenv>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

// What the compiler decides, checked where it decides it (docs/certified-bound.md §4.1).
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "the proofs assume IEEE binary64 doubles");
static_assert(FLT_EVAL_METHOD == 0,
              "the proofs assume that every double operation rounds to double (FLT_EVAL_METHOD 0)");
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the proofs assume IEEE semantics: build without -ffast-math and -ffinite-math-only"
#endif

namespace quorvex {

namespace {

std::string fHex(std::uint64_t bits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIx64, bits);
  return text;
}

std::string fHexFloat(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

std::string fRoundingName(int mode) {
  switch (mode) {
    case FE_TONEAREST: return "to nearest";
    case FE_UPWARD: return "toward +infinity";
    case FE_DOWNWARD: return "toward -infinity";
    case FE_TOWARDZERO: return "toward zero";
    default: return "unknown (" + std::to_string(mode) + ")";
  }
}

// The control register of the vector unit, which the double loops and the compiler's scalar
// code use: "" or what differs from round-to-nearest with gradual underflow.
std::string fControlRegisterProblem() {
#if defined(__x86_64__)
  // MXCSR: bits 13-14 rounding control (0 = to nearest), bit 15 flush-to-zero, bit 6
  // denormals-are-zero. fegetround reads the x87 control word, so MXCSR is read here itself.
  const std::uint32_t mxcsr = _mm_getcsr();
  const std::string where = "the SSE control register (MXCSR " + fHex(mxcsr) + ")";
  if ((mxcsr >> 13 & 3u) != 0) return where + " does not round to nearest";
  if ((mxcsr & 0x8000u) != 0) return where + " has flush-to-zero set";
  if ((mxcsr & 0x40u) != 0) return where + " has denormals-are-zero set";
  return "";
#elif defined(__aarch64__)
  // FPCR: bits 22-23 RMode (0 = to nearest), bit 24 FZ (flush-to-zero), bit 0 FIZ (flush
  // inputs to zero) and bit 1 AH (alternate handling), both of FEAT_AFP and read as 0 where it
  // is missing.
  std::uint64_t fpcr = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  const std::string where = "the floating-point control register (FPCR " + fHex(fpcr) + ")";
  if ((fpcr >> 22 & 3u) != 0) return where + " does not round to nearest";
  if ((fpcr >> 24 & 1u) != 0) return where + " has flush-to-zero (FZ) set";
  if ((fpcr & 1u) != 0) return where + " flushes subnormal inputs to zero (FIZ)";
  if ((fpcr >> 1 & 1u) != 0) return where + " has the alternate handling (AH) set";
  return "";
#elif defined(__riscv)
  return "";  // RISC-V has no flush-to-zero mode; the rounding mode is what fegetround reads
#else
  return "the flush-to-zero state of this processor cannot be checked";
#endif
}

// a b + c with a b = 1 - 2^-60: rounded once per operation it is 0, fused it is -2^-60. The
// operands are read at run time, so the compiler cannot fold them.
bool fContracts() {
  volatile double a = 1.0 + 0x1p-30, b = 1.0 - 0x1p-30, c = -1.0;
  const double x = a, y = b, z = c;
  return x * y + z != 0.0;
}

std::vector<double> fMakeSqrtHardCases() {
  std::vector<double> cases = {
      0.0, 1.0, 4.0, 9.0, 0x1p-1022, 0x1p+1022,
      // (2^26 + 1)^2 and (1 + 2^-26)^2 are doubles: their roots are exact.
      4503599761588225.0, 1.0 + 0x1p-25 + 0x1p-52,
      0x1p-1074,  // the smallest subnormal: its root 2^-537 is exact, and 0 if it is flushed
      0x1.ffffffffffffep-1023,  // the largest subnormal
      DBL_MAX, std::nextafter(DBL_MAX, 0.0), DBL_MIN, std::nextafter(DBL_MIN, 1.0), 2.0, 0.5, 3.0};
  // Midpoints h = 1 + (2j + 1) 2^-53 and h = 1 - (2j + 1) 2^-54 between two doubles: x = fl(h^2)
  // differs from h^2 by (2j + 1)^2 2^-106 or less, so sqrt(x) is that close to the midpoint h.
  mpfr_t h, square;
  mpfr_init2(h, 56);
  mpfr_init2(square, 120);
  for (const long j : {0L, 1L, 2L, 3L, 1000L})
    for (const int side : {1, -1}) {
      mpfr_set_si(h, (2 * j + 1) * side, MPFR_RNDN);
      mpfr_mul_2si(h, h, side > 0 ? -53 : -54, MPFR_RNDN);
      mpfr_add_ui(h, h, 1, MPFR_RNDN);  // exact at 56 bits
      mpfr_sqr(square, h, MPFR_RNDN);   // exact at 120 bits
      const double x = mpfr_get_d(square, MPFR_RNDN);
      for (const int binade : {-500, -1, 0, 1, 500})
        for (const double at : {std::nextafter(x, 0.0), x, std::nextafter(x, 4.0)})
          cases.push_back(std::ldexp(at, 2 * binade));  // exact: the roots scale by 2^binade
    }
  mpfr_clear(h);
  mpfr_clear(square);
  return cases;
}

}  // namespace

const std::vector<double>& fSqrtHardCases() {
  static const std::vector<double> cases = fMakeSqrtHardCases();
  return cases;
}

std::string fSqrtMismatch(const std::string& what, const std::vector<double>& in,
                          const std::vector<double>& out) {
  mpfr_t x;
  mpfr_init2(x, 53);
  std::string problem;
  for (std::size_t i = 0; i < in.size() && problem.empty(); ++i) {
    mpfr_set_d(x, in[i], MPFR_RNDN);  // exact
    mpfr_sqrt(x, x, MPFR_RNDN);       // correctly rounded, and exact in double
    const double expected = mpfr_get_d(x, MPFR_RNDN);
    // Compared as bits: -0 and 0 differ, and a NaN matches nothing.
    if (std::memcmp(&expected, &out[i], sizeof expected) != 0)
      problem = what + " is not correctly rounded: sqrt(" + fHexFloat(in[i]) + ") gave " +
                fHexFloat(out[i]) + ", the correctly rounded root is " + fHexFloat(expected);
  }
  mpfr_clear(x);
  return problem;
}

std::string fFpEnvironmentProblem() {
  const int mode = std::fegetround();
  if (mode != FE_TONEAREST)
    return "the rounding mode is " + fRoundingName(mode) + " (fegetround), not to nearest";
  const std::string control = fControlRegisterProblem();
  if (!control.empty()) return control;
  if (fContracts())
    return "a b + c is computed with one rounding (a fused multiply-add): the build must pass "
           "-ffp-contract=off";
  const std::vector<double>& cases = fSqrtHardCases();
  std::vector<double> roots(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    volatile double x = cases[i];  // read at run time, so the root is the processor's
    roots[i] = std::sqrt(x);
  }
  return fSqrtMismatch("the scalar square root", cases, roots);
}

}  // namespace quorvex
