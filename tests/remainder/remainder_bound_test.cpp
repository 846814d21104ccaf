#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "remainder/index_tables.h"
#include "remainder/level_bounds.h"
#include "remainder/remainder_bound.h"
#include "tests/support/near_relative.h"

namespace quorvex {
namespace {

// Reference values from an independent 40-digit evaluation; the doubles may differ from them in
// the last places with the C library's pow.
TEST(RemainderResult, RemainderPair) {
  double drem = -1.0;
  double erem = -1.0;
  fDESupRemainder_a5_w2_d2(drem, erem);
  EXPECT_TRUE(fNearRelative(drem, 0.00865865949275504, 1e-14));
  EXPECT_TRUE(fNearRelative(erem, 0.0513255453569226, 1e-14));
  // The report adds them in single precision: 0.0086586596 and 0.051325545 to 8 digits.
  EXPECT_EQ(static_cast<float>(drem), 0.0086586596f);
  EXPECT_EQ(static_cast<float>(erem), 0.051325545f);
}

// One summand's remainder, and the block counts: the integer parts of rho^2 + 1 and rho^3 + 1
// plus one, 28 and 142, not rho^2 + 2 = 28.96... or rho^3 + 2 = 142.007...
TEST(RemainderResult, SummandRemaindersTimesBlockCounts) {
  const IndexTables tables = fIndexTables();
  const LevelBounds lb = fLevelBounds(tables, fRho());
  const double dsummandrem = fSummandRemainder(tables, lb.dbound[2]);
  const double esummandrem = fSummandRemainder(tables, lb.ebound[2]);
  EXPECT_TRUE(fNearRelative(dsummandrem, 3.09237839027e-4, 5e-12));
  EXPECT_TRUE(fNearRelative(esummandrem, 3.61447502514e-4, 5e-12));

  double drem = -1.0;
  double erem = -1.0;
  fDESupRemainder_a5_w2_d2(drem, erem);
  EXPECT_EQ(drem, 28.0 * dsummandrem);
  EXPECT_EQ(erem, 142.0 * esummandrem);
}

}  // namespace
}  // namespace quorvex
