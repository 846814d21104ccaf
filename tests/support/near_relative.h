// A relative-tolerance assertion that prints both values exactly on failure.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace quorvex {

inline ::testing::AssertionResult fNearRelative(double actual, double expected, double tolerance) {
  if (std::fabs(actual - expected) <= tolerance * std::fabs(expected))
    return ::testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "%.17g (%a) differs from %.17g by more than %g relative",
                actual, actual, expected, tolerance);
  return ::testing::AssertionFailure() << text;
}

}  // namespace quorvex
