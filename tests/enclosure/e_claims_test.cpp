// The claims of Q_E (enclosure/e_claims.h) against an independent 113-bit evaluation of
// |P(t)| = |sum_{k<a} e(k t)| in several bases: the boxes of each class tile [0, 1], every claim
// lies above |P| on its box, the largest claim of a class lies within the promised margin above
// the class supremum, and the upper end of Q_E is the exact sum of the largest claims rounded up
// once, between Q_E and (1 + margin) Q_E.
#include <gtest/gtest.h>

#include <gmpxx.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/digit_base.h"
#include "enclosure/e_claims.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

// |P(t)|, every term with its own cosine and sine.
quad fModulusP(unsigned a, quad t) {
  const quad tau = 8 * atanq(1);
  quad re = 0, im = 0;
  for (unsigned k = 0; k < a; ++k) {
    re += cosq(tau * k * t);
    im += sinq(tau * k * t);
  }
  return sqrtq(re * re + im * im);
}

// sup |P| over [t0, t1]: the best of 4097 samples refined by golden-section search on the two
// sample steps around it (|P| is unimodal near its maxima); within 1e-25 of the supremum.
quad fSupremumP(unsigned a, quad t0, quad t1) {
  constexpr int samples = 4096;
  int best = 0;
  quad bestValue = -1;
  for (int j = 0; j <= samples; ++j) {
    const quad value = fModulusP(a, t0 + (t1 - t0) * j / samples);
    if (value > bestValue) bestValue = value, best = j;
  }
  quad lo = t0 + (t1 - t0) * std::max(best - 1, 0) / samples;
  quad hi = t0 + (t1 - t0) * std::min(best + 1, samples) / samples;
  const quad ratio = (sqrtq(5) - 1) / 2;
  for (int step = 0; step < 200; ++step) {
    const quad x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
    if (fModulusP(a, x1) < fModulusP(a, x2)) lo = x1;
    else hi = x2;
  }
  return std::max(bestValue, fModulusP(a, (lo + hi) / 2));
}

class EClaimsTest : public ::testing::TestWithParam<unsigned> {
 protected:
  // The base and N_E = floor(rho^3 + 1) + 1, its number of E blocks.
  struct Base {
    unsigned a, blocks;
  };
  static Base fBase() { return {GetParam(), fDigitBase(GetParam()).eLastBlock + 1}; }
};

TEST_P(EClaimsTest, ClaimsTileEachClassAndBoundPOnTheirBoxes) {
  const Base base = fBase();
  const EClaims claims = fEClaims(base.a, base.blocks);
  ASSERT_TRUE(claims.finite);
  ASSERT_EQ(claims.classes.size(), base.a);
  for (unsigned m = 0; m < base.a; ++m) {
    const std::vector<EClaimBox>& boxes = claims.classes[m];
    double end = 0.0, largest = 0.0;
    for (const EClaimBox& box : boxes) {
      ASSERT_EQ(box.u0, end) << "a " << base.a << " class " << m;
      ASSERT_LT(box.u0, box.u1);
      end = box.u1;
      largest = std::max(largest, box.c);
      // 33 points of the box, its ends among them.
      for (int j = 0; j <= 32; ++j) {
        const quad u = quad(box.u0) + (quad(box.u1) - box.u0) * j / 32;
        const quad modulus = fModulusP(base.a, (m + u) / base.a);
        ASSERT_LE(modulus, quad(box.c)) << "a " << base.a << " class " << m << " u in ["
                                        << box.u0 << ", " << box.u1 << "] claim " << box.c;
      }
    }
    EXPECT_EQ(end, 1.0);
    EXPECT_EQ(claims.classMax[m], largest);
  }
}

// The largest claim of class m lies in [V_m, (1 + margin) V_m] with V_m = sup |P| over the
// class, and the upper end is the exact maximum over q of the sums of the largest claims,
// rounded up once.
TEST_P(EClaimsTest, LargestClaimsAreWithinTheMarginOfTheClassSuprema) {
  const Base base = fBase();
  const EClaims claims = fEClaims(base.a, base.blocks);
  ASSERT_TRUE(claims.finite);
  std::vector<quad> supremum(base.a);
  for (unsigned m = 0; m < base.a; ++m) {
    supremum[m] = fSupremumP(base.a, quad(m) / base.a, quad(m + 1) / base.a);
    EXPECT_GE(quad(claims.classMax[m]), supremum[m]) << "a " << base.a << " class " << m;
    EXPECT_LE(quad(claims.classMax[m]), supremum[m] * (1 + quad(eClaimMargin)))
        << "a " << base.a << " class " << m;
  }
  mpq_class largestSum = 0;
  quad qE = 0;
  for (unsigned q = 0; q < base.a; ++q) {
    mpq_class sum = 0;
    quad exact = 0;
    for (unsigned n = 0; n < base.blocks; ++n) {
      sum += mpq_class(claims.classMax[(n + q) % base.a]);
      exact += supremum[(n + q) % base.a];
    }
    largestSum = std::max(largestSum, sum);
    qE = std::max(qE, exact);
  }
  EXPECT_GE(mpq_class(claims.upper), largestSum);
  EXPECT_LT(mpq_class(std::nextafter(claims.upper, 0.0)), largestSum);
  EXPECT_LE(quad(claims.upper), qE * (1 + quad(eClaimMargin)) + quad(1e-12));
}

// a = 5: Q_E = 388 (docs/enclosure.md, Lemma 2a), classes (5, 5/4, 1, 5/4, 5).
INSTANTIATE_TEST_SUITE_P(Bases, EClaimsTest, ::testing::Values(1u, 2u, 3u, 5u, 16u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "a" + std::to_string(info.param);
                         });

// One box's claim against the oracle's Taylor bound: f = |P|^2 and its first two derivatives
// at the centre, M3 = 2 (2 pi)^3 (S_3 S_0 + 3 S_2 S_1), r the half-width in t. The claim lies
// above sqrt(f + |f'| r + max(f'', 0) r^2/2 + M3 r^3/6) (1 + 2^-52) and within 1e-15 of it: each
// case has a term that moves it further (the third order on wide boxes, the second where f'' > 0
// near a zero of P, the first away from a maximum).
TEST(EClaims, BoxClaimIsTheTaylorBoundOfTheOracle) {
  struct Case {
    unsigned a, m;
    double u0, u1;
  };
  const Case cases[] = {
      {5, 0, 0.0, 1.0},         {5, 1, 0.0, 0.5},          {5, 1, 0.25, 0.375},
      {5, 2, 0.0, 0x1p-9},      {5, 2, 0.46875, 0.53125},  {5, 3, 0.5, 0.5 + 0x1p-20},
      {5, 4, 1.0 - 0x1p-7, 1.0}, {3, 1, 0.0, 0x1p-6},      {3, 2, 0.125, 0.25},
      {2, 0, 0.5, 0.75},        {16, 7, 0.375, 0.5},
  };
  const quad tau = 8 * atanq(1);
  for (const Case& c : cases) {
    const quad t = (c.m + (quad(c.u0) + c.u1) / 2) / c.a, r = (quad(c.u1) - c.u0) / (2 * c.a);
    quad p[3][2] = {};  // P, P', P'': real and imaginary parts
    quad s[4] = {};
    for (unsigned k = 0; k < c.a; ++k) {
      const quad re = cosq(tau * k * t), im = sinq(tau * k * t), w = tau * k;
      p[0][0] += re, p[0][1] += im;
      p[1][0] -= w * im, p[1][1] += w * re;
      p[2][0] -= w * w * re, p[2][1] -= w * w * im;
      for (int j = 0; j < 4; ++j) s[j] += powq(k, j);
    }
    const quad f = p[0][0] * p[0][0] + p[0][1] * p[0][1];
    const quad f1 = 2 * (p[1][0] * p[0][0] + p[1][1] * p[0][1]);
    const quad f2 = 2 * (p[2][0] * p[0][0] + p[2][1] * p[0][1]) +
                    2 * (p[1][0] * p[1][0] + p[1][1] * p[1][1]);
    const quad m3 = 2 * tau * tau * tau * (s[3] * s[0] + 3 * s[2] * s[1]);
    const quad expected = sqrtq(f + fabsq(f1) * r + fmaxq(f2, 0) * r * r / 2 + m3 * r * r * r / 6) *
                          (1 + ldexpq(1, eClaimEnlargementExponent));
    double centre = 0.0;
    const double claim = fEBoxClaim(c.a, c.m, c.u0, c.u1, centre);
    SCOPED_TRACE("a " + std::to_string(c.a) + " class " + std::to_string(c.m) + " u in [" +
                 std::to_string(c.u0) + ", " + std::to_string(c.u1) + "]");
    EXPECT_GE(quad(claim), expected * (1 - quad(1e-25))) << fQuadText(expected);
    EXPECT_LE(quad(claim), expected * (1 + quad(1e-15))) << fQuadText(expected);
    EXPECT_LE(quad(centre), sqrtq(f) + quad(1e-25)) << fQuadText(sqrtq(f));
    EXPECT_GE(quad(centre), sqrtq(f) - quad(1e-14));
  }
}

TEST(EClaims, UpperEndAtBaseFiveIsWithinTheMarginOf388) {
  const EClaims claims = fEClaims(5, 142);
  EXPECT_GE(claims.upper, 388.0);
  EXPECT_LE(claims.upper, 388.0 * (1 + eClaimMargin));
  EXPECT_EQ(claims.q, 4u);
}

}  // namespace
}  // namespace quorvex
