// The block suprema of |E| = |Di_0| in closed form, and Q_E, against the 113-bit oracle.
#include <gtest/gtest.h>

#include <gmpxx.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>

#include "base/run_parameters.h"
#include "enclosure/e_suprema.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

void fExpectTightEnclosure(const Interval& x, quad exact, const char* what) {
  EXPECT_TRUE(quad(x.lo) <= exact && exact <= quad(x.hi))
      << what << ": [" << x.lo << ", " << x.hi << "] misses " << fQuadText(exact);
  EXPECT_LE(x.hi - x.lo, 1e-14) << what;
}

TEST(ESuprema, ClosedFormsOfTheDirichletModulus) {
  const quad tStar = fOracleSideLobeArgument();
  ASSERT_TRUE(tStar > quad(0.2) && tStar < quad(0.4));
  const Interval lobe = fSideLobeArgument();
  EXPECT_TRUE(quad(lobe.lo) <= tStar && tStar <= quad(lobe.hi)) << fQuadText(tStar);

  struct Case {
    double t1, t2;
    quad supremum;
    const char* what;
  };
  const Case cases[] = {
      {0.8, 1.0, 5, "a block ending at a whole number"},
      {0.0, 0.2, 5, "a block starting at a whole number"},
      {0.25, 0.35, fOracleP(tStar), "inside (1/5, 2/5), around the side lobe"},
      {0.21, 0.27, fOracleP(quad(0.27)), "inside (1/5, 2/5), below the side lobe"},
      {0.3, 0.39, fOracleP(quad(0.3)), "inside (1/5, 2/5), above the side lobe"},
      {0.65, 0.75, fOracleP(1 - tStar), "the mirrored side lobe"},
      {0.45, 0.55, 1, "around the centre lobe"},
  };
  for (const Case& c : cases)
    fExpectTightEnclosure(fDirichletSupremum(c.t1, c.t2), c.supremum, c.what);

  // The five block values.
  const quad block[5] = {5, fOracleP(tStar), 1, fOracleP(tStar), 5};
  for (unsigned m = 0; m < 5; ++m) fExpectTightEnclosure(fEBlockSupremum(m), block[m], "block");
}

TEST(ESuprema, QEIsEnclosedAndItsWitnessesReachTheLowerBound) {
  const EEnclosure e = fEncloseQE(eLastBlock);
  ASSERT_EQ(e.y.size(), eLastBlock + 1);
  // Q_E from the oracle's side lobe: the block sums for every residue, their maximum.
  const quad lobe = fOracleP(fOracleSideLobeArgument());
  const quad block[5] = {5, lobe, 1, lobe, 5};
  quad qe = 0;
  unsigned argmax = 0;
  for (unsigned q = 0; q < 5; ++q) {
    quad sum = 0;
    for (unsigned n = 0; n <= eLastBlock; ++n) sum += block[(n + q) % 5];
    if (sum > qe) qe = sum, argmax = q;
  }
  EXPECT_EQ(e.q, argmax);
  EXPECT_TRUE(quad(e.lower) <= qe && qe <= quad(e.upper)) << fQuadText(qe);
  EXPECT_LE(e.upper - e.lower, 1e-12);

  // The upper end is at least the exact sum of the upper ends of the block suprema for every
  // residue, rounded up once: an upper end rounded down would fall below it.
  mpq_class largest = 0;
  for (unsigned q = 0; q < 5; ++q) {
    mpq_class sum = 0;
    for (unsigned n = 0; n <= eLastBlock; ++n) sum += mpq_class(fEBlockSupremum((n + q) % 5).hi);
    largest = std::max(largest, sum);
  }
  EXPECT_GE(mpq_class(e.upper), largest);
  EXPECT_LT(mpq_class(std::nextafter(e.upper, 0.0)), largest);

  // The witness: each value a lower bound of |E| at its point, and `lower` their exact sum
  // rounded down once.
  ASSERT_EQ(e.value.size(), eLastBlock + 1);
  quad witness = 0;
  mpq_class exactSum = 0;
  for (unsigned n = 0; n <= eLastBlock; ++n) {
    const quad fromBlockStart = 5 * quad(e.y[n]) - n;  // exact: y has 53 bits
    EXPECT_TRUE(fromBlockStart >= 0 && fromBlockStart <= 1) << n;
    const quad modulus = fOracleEModulus(e.q, 0.3, 0.7, e.y[n]);  // any (g, b): |Ei_1| = 1
    EXPECT_LE(quad(e.value[n]), modulus) << "block " << n;
    EXPECT_GE(quad(e.value[n]), modulus - quad(1e-14)) << "block " << n;
    witness += modulus;
    exactSum += mpq_class(e.value[n]);
  }
  EXPECT_GE(witness, quad(e.lower));
  EXPECT_LE(witness - quad(e.lower), quad(1e-12));
  EXPECT_LE(mpq_class(e.lower), exactSum);
  EXPECT_GT(mpq_class(std::nextafter(e.lower, 1e300)), exactSum);
}

}  // namespace
}  // namespace quorvex
