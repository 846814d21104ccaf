// How many significant digits a proven interval is printed with: enough to show the result.
#pragma once

namespace quorvex {

// The digits of a report line when nothing asks for more.
inline constexpr int reportDigits = 12;
// The most that --digits takes; the default rule gives at most 17, which tell any two doubles
// apart.
inline constexpr int maxReportDigits = 40;

// The significant digits for printing [lower, upper] (lower rounded down, upper rounded up):
// `asked` when it is not 0 (--digits); otherwise the fewest for which the unit of the last
// digit of the larger end in magnitude is at most a tenth of max(upper - lower, tolerance),
// at least reportDigits and at most 17. tolerance is 0 where there is none (the certified
// pairs of bounds). The rule is one of display: it reads the ends as given and allows a
// relative 1e-9 in the logarithms, so that a tolerance of 1e-6 counts as 10^-6 whatever its
// double is.
int fIntervalDigits(double lower, double upper, double tolerance, int asked = 0);

}  // namespace quorvex
