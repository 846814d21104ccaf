// The digits of a proven interval: enough that its last digit shows the gap and the tolerance,
// never fewer than the 12 that the runs have always printed, at most the 17 that tell doubles
// apart; --digits overrides the rule.
#include <gtest/gtest.h>

#include <cmath>

#include "app/report/digits.h"

namespace quorvex {
namespace {

struct Case {
  double lower, upper, tolerance;
  int asked, digits;
};

// The default runs keep their 12 digits; finer gaps and tolerances get more.
const Case cases[] = {
    {175.26138521981321, 175.26138614577786, 1e-6, 0, 12},    // a = 5, Q_D by default
    {387.99999999999989, 388.00000000000006, 1e-6, 0, 12},    // a = 5, Q_E
    {385.8474223259, 385.8474223262, 1e-9, 0, 13},            // a = 7 to 1e-9: Q_D
    {1079.3491784377, 1079.3491784378, 1e-9, 0, 14},          // and Q_E
    {387.99999999999989, 388.00000000000006, 1e-13, 0, 17},   // the gap 1.7e-13 rules
    {175.26138527123675, 175.26138527123723, 1e-16, 0, 17},   // 18 wanted: at most 17
    {1372.05256193, 5727.56916526, 1e-9, 0, 12},              // a stopped search's gap
    {32.0, 32.0, 1e-9, 0, 12},                                // exact ends: the tolerance
    {1000.0, 1000.0, 1e-11, 0, 16},  // 1e-11 counts as 10^-11, though its double is below
    {0.0, 0.0, 1e-6, 0, 12},
    {181.808434652, 175.261344063, 0.0, 0, 12},  // certified: no tolerance, a wide pair
    {175.26138521981321, 175.26138614577786, 1e-6, 5, 5},
    {175.26138521981321, 175.26138614577786, 1e-6, 30, 30},
};

TEST(IntervalDigits, EnoughToShowTheGapAndTheTolerance) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << "[" << c.lower << ", " << c.upper
                                    << "], tolerance " << c.tolerance << ", asked " << c.asked);
    const int digits = fIntervalDigits(c.lower, c.upper, c.tolerance, c.asked);
    EXPECT_EQ(digits, c.digits);
    if (c.asked != 0 || c.upper < c.lower || c.upper == 0.0) continue;
    // Judged apart: the unit of the last digit of the larger end, 10^(lead - digits + 1), is at
    // most a tenth of the larger of the gap and the tolerance, unless the rule's bounds rule.
    const double width = std::fmax(c.upper - c.lower, c.tolerance);
    int lead = 0;
    while (std::pow(10.0, lead + 1) <= std::fmax(std::fabs(c.lower), std::fabs(c.upper))) ++lead;
    while (std::pow(10.0, lead) > std::fmax(std::fabs(c.lower), std::fabs(c.upper))) --lead;
    const double unit = std::pow(10.0, lead - digits + 1);
    if (digits < 17) {
      EXPECT_LE(unit, width / 10 * (1 + 1e-9));
    }
    if (digits > 12) {  // one digit fewer would not do
      EXPECT_GT(10 * unit, width / 10 * (1 + 1e-9));
    }
  }
}

}  // namespace
}  // namespace quorvex
