// The check of the floating-point environment: it passes in the default environment and names
// every change of the rounding mode and of the flush-to-zero state, and the square root cases
// tell a correctly rounded root from one that is off by an ulp.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "numeric/fp_environment.h"

namespace quorvex {
namespace {

// Restores the rounding mode and the control register on scope exit, whatever the test did.
struct EnvironmentGuard {
  std::fenv_t saved;
#if defined(__x86_64__)
  unsigned mxcsr = _mm_getcsr();
#endif
  EnvironmentGuard() { std::fegetenv(&saved); }
  ~EnvironmentGuard() {
    std::fesetenv(&saved);
#if defined(__x86_64__)
    _mm_setcsr(mxcsr);
#endif
  }
};

TEST(FpEnvironment, TheDefaultEnvironmentIsTheAssumedOne) {
  EXPECT_EQ(fFpEnvironmentProblem(), "");
}

TEST(FpEnvironment, EveryOtherRoundingModeIsNamed) {
  const struct {
    int mode;
    const char* name;
  } cases[] = {{FE_UPWARD, "toward +infinity"},
               {FE_DOWNWARD, "toward -infinity"},
               {FE_TOWARDZERO, "toward zero"}};
  for (const auto& c : cases) {
    EnvironmentGuard guard;
    ASSERT_EQ(std::fesetround(c.mode), 0);
    const std::string problem = fFpEnvironmentProblem();
    EXPECT_NE(problem.find(std::string("the rounding mode is ") + c.name), std::string::npos)
        << problem;
  }
  EXPECT_EQ(fFpEnvironmentProblem(), "");  // restored
}

// Bits of the control register set one at a time, past what fegetround sees.
TEST(FpEnvironment, ControlRegisterBitsAreNamed) {
  struct Case {
    std::uint64_t bits;
    const char* name;
  };
#if defined(__x86_64__)
  const Case cases[] = {{0x8000, "flush-to-zero"},
                        {0x0040, "denormals-are-zero"},
                        {0x4000, "does not round to nearest"},  // RC = upward, x87 untouched
                        {0x6000, "does not round to nearest"}};
  for (const Case& c : cases) {
    EnvironmentGuard guard;
    _mm_setcsr(static_cast<unsigned>(_mm_getcsr() | c.bits));
    const std::string problem = fFpEnvironmentProblem();
    EXPECT_NE(problem.find(c.name), std::string::npos) << std::hex << c.bits << ": " << problem;
    EXPECT_NE(problem.find("MXCSR"), std::string::npos) << problem;
  }
#elif defined(__aarch64__)
  const Case cases[] = {{std::uint64_t{1} << 24, "flush-to-zero (FZ)"},
                        {std::uint64_t{1} << 22, "does not round to nearest"}};
  for (const Case& c : cases) {
    std::uint64_t fpcr = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    const std::uint64_t changed = fpcr | c.bits;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(changed));
    const std::string problem = fFpEnvironmentProblem();
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
    EXPECT_NE(problem.find(c.name), std::string::npos) << std::hex << c.bits << ": " << problem;
  }
#else
  GTEST_SKIP() << "no control register check on this architecture";
#endif
  EXPECT_EQ(fFpEnvironmentProblem(), "");
}

std::vector<double> fCorrectRoots(const std::vector<double>& in) {
  std::vector<double> out;
  for (double x : in) out.push_back(std::sqrt(x));
  return out;
}

// One ulp off at any case is reported, naming that case's input exactly.
TEST(FpEnvironment, ASquareRootOneUlpOffIsReported) {
  const std::vector<double>& cases = fSqrtHardCases();
  const std::vector<double> roots = fCorrectRoots(cases);
  ASSERT_EQ(fSqrtMismatch("sqrt", cases, roots), "");
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (const double direction : {-INFINITY, INFINITY}) {
      if (roots[i] == 0.0 && direction < 0) continue;
      std::vector<double> wrong = roots;
      wrong[i] = std::nextafter(roots[i], direction);
      char input[64];
      std::snprintf(input, sizeof input, "sqrt(%a)", cases[i]);
      const std::string problem = fSqrtMismatch("the test's root", cases, wrong);
      EXPECT_NE(problem.find(input), std::string::npos) << i << ": " << problem;
    }
}

// Roots that are nearly right tell the hard cases from easy ones: a root rounded in another
// direction differs at the near-midpoint cases, a flushed subnormal at 2^-1074, and a root from
// a float seed and one Newton step in double (accurate to about an ulp) somewhere.
TEST(FpEnvironment, NearlyRightRootsFailOnTheHardCases) {
  const std::vector<double>& cases = fSqrtHardCases();
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::vector<double> roots(cases.size());
    {
      EnvironmentGuard guard;
      std::fesetround(mode);
      for (std::size_t i = 0; i < cases.size(); ++i) {
        volatile double x = cases[i];
        roots[i] = std::sqrt(x);
      }
    }
    EXPECT_NE(fSqrtMismatch("directed", cases, roots), "") << mode;
  }
  std::vector<double> flushed = fCorrectRoots(cases);
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (std::fabs(cases[i]) < 0x1p-1022) flushed[i] = 0.0;
  // %a prints 2^-1074 as 0x0.0000000000001p-1022.
  EXPECT_NE(fSqrtMismatch("flushed", cases, flushed).find("sqrt(0x0.0000000000001p-1022) gave 0x0p+0"),
            std::string::npos);

  std::vector<double> newton(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const double x = cases[i];
    const int exponent = std::ilogb(x) / 2 * 2;  // scaled into the range of float
    const double scaled = x == 0.0 ? 0.0 : std::ldexp(x, -exponent);
    const double seed = std::sqrt(static_cast<float>(scaled));
    const double root = seed == 0.0 ? 0.0 : 0.5 * (seed + scaled / seed);
    newton[i] = x == 0.0 ? 0.0 : std::ldexp(root, exponent / 2);
  }
  EXPECT_NE(fSqrtMismatch("newton", cases, newton), "");
}

}  // namespace
}  // namespace quorvex
