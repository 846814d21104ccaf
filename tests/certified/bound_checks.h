// Assertions for certified values against the __float128 oracle: on the promised side, and
// no further from it than the promised relative tightness. Both values print exactly.
#pragma once

#include <gtest/gtest.h>
#include <quadmath.h>

#include <cstdio>

namespace quorvex {

// The certified values are held to 1e-9 relative. A single-precision evaluation is off by
// about 1e-6 relative, so it fails these checks whichever side it errs on.
inline constexpr double certifiedTightness = 1e-9;

inline ::testing::AssertionResult fCertifiedSide(const char* what, double certified,
                                                 __float128 exact, bool upper) {
  const __float128 c = certified;
  const bool sideOk = upper ? c >= exact : c <= exact;
  const __float128 gap = upper ? c - exact : exact - c;
  const bool tightOk = gap <= certifiedTightness * exact;
  if (sideOk && tightOk) return ::testing::AssertionSuccess();
  char exactText[64];
  quadmath_snprintf(exactText, sizeof exactText, "%.30Qg", exact);
  char text[256];
  std::snprintf(text, sizeof text, "%s: certified %s %.17g (%a), exact %s: %s", what,
                upper ? "upper" : "lower", certified, certified, exactText,
                sideOk ? "looser than 1e-9 relative" : "on the wrong side");
  return ::testing::AssertionFailure() << text;
}

inline ::testing::AssertionResult fIsTightUpper(const char* what, double certified,
                                                __float128 exact) {
  return fCertifiedSide(what, certified, exact, true);
}

inline ::testing::AssertionResult fIsTightLower(const char* what, double certified,
                                                __float128 exact) {
  return fCertifiedSide(what, certified, exact, false);
}

}  // namespace quorvex
