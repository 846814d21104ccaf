// Arb balls as double intervals: the ends hold the ball, also where a ball's end lies below the
// normal range of doubles (moved out to 0 or 2^-1022 rather than rounded among subnormals).
#include <gtest/gtest.h>

#include <arb.h>

#include <cmath>

#include "enclosure/arb_interval.h"

namespace quorvex {
namespace {

TEST(ArbInterval, EndsBelowTheNormalRangeAreMovedOutward) {
  const struct {
    long exponent;  // the ball is the exact point sign 2^exponent
    int sign;
    double lower, upper;
  } cases[] = {
      {-1030, 1, 0.0, 0x1p-1022},   {-1030, -1, -0x1p-1022, 0.0},
      {-1100, 1, 0.0, 0x1p-1022},   {-1022, 1, 0x1p-1022, 0x1p-1022},  // normal: exact
      {-1000, -1, -0x1p-1000, -0x1p-1000},
  };
  arb_t x;
  arb_init(x);
  for (const auto& c : cases) {
    arb_one(x);
    arb_mul_2exp_si(x, x, c.exponent);
    if (c.sign < 0) arb_neg(x, x);
    const Interval interval = fArbInterval(x);
    EXPECT_EQ(interval.lo, c.lower) << c.sign << " 2^" << c.exponent;
    EXPECT_EQ(interval.hi, c.upper) << c.sign << " 2^" << c.exponent;
  }
  arb_zero(x);
  EXPECT_EQ(fArbInterval(x).lo, 0.0);
  EXPECT_EQ(fArbInterval(x).hi, 0.0);
  arb_indeterminate(x);  // not finite stays not finite, for the checks of the search
  EXPECT_FALSE(std::isfinite(fArbInterval(x).hi));
  arb_clear(x);
}

}  // namespace
}  // namespace quorvex
