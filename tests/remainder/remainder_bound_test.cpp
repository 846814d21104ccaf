#include <gtest/gtest.h>
#include <quadmath.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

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
  const LevelBounds lb = fLevelBounds(tables, 5, fRho(5));
  const double dsummandrem = fSummandRemainder(tables, lb.dbound[2], 800.0, 800.0, 4000.0);
  const double esummandrem = fSummandRemainder(tables, lb.ebound[2], 800.0, 800.0, 4000.0);
  EXPECT_TRUE(fNearRelative(dsummandrem, 3.09237839027e-4, 5e-12));
  EXPECT_TRUE(fNearRelative(esummandrem, 3.61447502514e-4, 5e-12));

  double drem = -1.0;
  double erem = -1.0;
  fDESupRemainder_a5_w2_d2(drem, erem);
  EXPECT_EQ(drem, 28.0 * dsummandrem);
  EXPECT_EQ(erem, 142.0 * esummandrem);
}

// The general routine at the default grid is the fixed one, to the last bit.
TEST(RemainderForAGrid, EqualsTheFixedRoutineAtTheDefaultGrid) {
  double dfixed = -1.0, efixed = -1.0, dgeneral = -2.0, egeneral = -2.0;
  fDESupRemainder_a5_w2_d2(dfixed, efixed);
  fDESupRemainder(RunParameters{}, fDigitBase(5), dgeneral, egeneral);
  EXPECT_EQ(std::memcmp(&dfixed, &dgeneral, sizeof dfixed), 0) << std::hexfloat << dfixed << " "
                                                               << dgeneral;
  EXPECT_EQ(std::memcmp(&efixed, &egeneral, sizeof efixed), 0) << std::hexfloat << efixed << " "
                                                               << egeneral;
}

// Every term carries three steps, so halving all of them divides the remainder by 8; the
// doubled step counts only shift exponents, hence the tight tolerance.
TEST(RemainderForAGrid, ThirdPowerScalingWhenAllStepsHalve) {
  const RunParameters grids[] = {{800, 800, 800}, {100, 300, 70}, {7, 1, 123}};
  for (const unsigned a : {1u, 5u, 12u})
    for (const RunParameters& grid : grids) {
      double drem = 0.0, erem = 0.0, dfine = 0.0, efine = 0.0;
      fDESupRemainder(grid, fDigitBase(a), drem, erem);
      fDESupRemainder({2 * grid.mg, 2 * grid.mb, 2 * grid.my}, fDigitBase(a), dfine, efine);
      EXPECT_TRUE(fNearRelative(8.0 * dfine, drem, 4e-16))
          << "a = " << a << ", " << grid.mg << "," << grid.mb << "," << grid.my;
      EXPECT_TRUE(fNearRelative(8.0 * efine, erem, 4e-16))
          << "a = " << a << ", " << grid.mg << "," << grid.mb << "," << grid.my;
    }
}

// An independent evaluation in __float128 for the base a, by multi-indices instead of
// direction words: for |alpha| = 3 the Taylor remainder is sum_alpha B(alpha) h^alpha / alpha!,
// with the Leibniz bound B(alpha) = sum_{beta <= alpha} C(alpha, beta) B_first(beta)
// B_second(alpha - beta) of a product and, for a factor sum_{k<a} e(k t) with t linear,
// (2 pi)^|beta| sum_k k^|beta| times the product of |dt/dz|^beta_z (for e(a t): (2 pi a)^|beta|
// times the same). The block counts are the floors of rho^2 + 1 and rho^3 + 1 in __float128,
// each at least 1/a^3 away from a whole number for a <= 16.
struct MultiIndexRemainder {
  __float128 d = 0;
  __float128 e = 0;
};

MultiIndexRemainder fMultiIndexRemainder(const RunParameters& grid, int a) {
  using quad = __float128;
  const quad pi = acosq(-1);
  const quad rho = (a + sqrtq(quad(a) * a + 4)) / 2;
  // dt/dg, dt/db, dt/dy at the two levels.
  const quad slope[2][3] = {{0, 0, 1}, {1, 1 - 1 / rho, 1 / rho}};
  const quad h[3] = {quad(1) / grid.mg, quad(1) / grid.mb, 1 / (quad(a) * grid.my)};
  auto power = [](quad x, int n) {
    quad p = 1;  // 0^0 = 1
    for (int i = 0; i < n; ++i) p *= x;
    return p;
  };
  auto factorial = [](int n) { return n <= 1 ? quad(1) : n == 2 ? quad(2) : quad(6); };
  auto slopes = [&](int level, const int* beta) {
    return power(slope[level][0], beta[0]) * power(slope[level][1], beta[1]) *
           power(slope[level][2], beta[2]);
  };
  auto dfactor = [&](int level, const int* beta) {
    const int order = beta[0] + beta[1] + beta[2];
    quad terms = 0;
    for (int k = 0; k < a; ++k) terms += power(k, order);
    return power(2 * pi, order) * terms * slopes(level, beta);
  };
  auto efactor = [&](int level, const int* beta) {
    return power(2 * pi * a, beta[0] + beta[1] + beta[2]) * slopes(level, beta);
  };

  MultiIndexRemainder r;
  for (int ag = 0; ag <= 3; ++ag)
    for (int ab = 0; ab + ag <= 3; ++ab) {
      const int alpha[3] = {ag, ab, 3 - ag - ab};
      quad dbound = efactor(0, alpha);
      quad ebound = 0;
      for (int bg = 0; bg <= alpha[0]; ++bg)
        for (int bb = 0; bb <= alpha[1]; ++bb)
          for (int by = 0; by <= alpha[2]; ++by) {
            const int beta[3] = {bg, bb, by};
            const int rest[3] = {alpha[0] - bg, alpha[1] - bb, alpha[2] - by};
            quad binomial = 1;
            for (int z = 0; z < 3; ++z)
              binomial *= factorial(alpha[z]) / (factorial(beta[z]) * factorial(rest[z]));
            dbound += binomial * dfactor(0, beta) * dfactor(1, rest);
            ebound += binomial * dfactor(0, beta) * efactor(1, rest);
          }
      quad step = 1;
      for (int z = 0; z < 3; ++z) step *= power(h[z], alpha[z]) / factorial(alpha[z]);
      r.d += dbound * step;
      r.e += ebound * step;
    }
  r.d *= floorq(rho * rho + 1) + 1;
  r.e *= floorq(rho * rho * rho + 1) + 1;
  return r;
}

TEST(RemainderForAGrid, AgreesWithAnIndependentMultiIndexEvaluationInEveryBase) {
  const RunParameters grids[] = {{800, 800, 800}, {100, 300, 70}, {1, 1, 1}, {12345, 77, 4001}};
  for (const int a : {1, 2, 3, 5, 7, 10, 16})
    for (const RunParameters& grid : grids) {
      double drem = 0.0, erem = 0.0;
      fDESupRemainder(grid, fDigitBase(static_cast<unsigned>(a)), drem, erem);
      const MultiIndexRemainder reference = fMultiIndexRemainder(grid, a);
      // A few double roundings per term, against __float128.
      EXPECT_TRUE(fNearRelative(drem, static_cast<double>(reference.d), 1e-14))
          << "a = " << a << ", " << grid.mg << "," << grid.mb << "," << grid.my
          << std::hexfloat << ": " << drem;
      EXPECT_TRUE(fNearRelative(erem, static_cast<double>(reference.e), 1e-14))
          << "a = " << a << ", " << grid.mg << "," << grid.mb << "," << grid.my
          << std::hexfloat << ": " << erem;
    }
}

}  // namespace
}  // namespace quorvex
