// Comparing the parts of a computed bound with their exact values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

namespace quorvex {

// One part of a bound: its computed value, its exact value and the largest value the part
// takes, by which its error is scaled.
struct PartCheck {
  const char* name;
  float actual;
  long double exact;
  long double scale;
};

// Expects every part within tolerance of its exact value, relative to its scale; where names
// the sample in a failure. Returns the largest scaled error.
inline double fExpectPartsNear(std::initializer_list<PartCheck> parts, double tolerance,
                               const std::string& where) {
  double worst = 0;
  for (const PartCheck& p : parts) {
    const double error = static_cast<double>(std::fabs(p.actual - p.exact) / p.scale);
    worst = std::max(worst, error);
    EXPECT_LE(error, tolerance) << p.name << " " << where << " actual=" << p.actual
                                << " exact=" << static_cast<double>(p.exact);
  }
  return worst;
}

}  // namespace quorvex
