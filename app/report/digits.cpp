#include "app/report/digits.h"

#include <algorithm>
#include <cmath>

namespace quorvex {

int fIntervalDigits(double lower, double upper, double tolerance, int asked) {
  if (asked > 0) return asked;
  const double magnitude = std::max(std::fabs(lower), std::fabs(upper));
  const double width = std::max(upper - lower, tolerance);
  if (!(magnitude > 0) || !(width > 0) || !std::isfinite(magnitude) || !std::isfinite(width))
    return reportDigits;
  constexpr double slack = 1e-9;
  // The leading digit's place, 10^lead <= magnitude, and the last digit's place wanted,
  // 10^last <= width / 10; digits = lead - last + 1.
  const double lead = std::floor(std::log10(magnitude) + slack);
  const double last = std::floor(std::log10(width / 10) + slack);
  return static_cast<int>(std::clamp(lead - last + 1, double{reportDigits}, 17.0));
}

}  // namespace quorvex
