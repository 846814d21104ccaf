// The block suprema of |E| = |Di_0| in closed form, and Q_E, against the 113-bit oracle, for
// every digit base.
#include <gtest/gtest.h>

#include <gmpxx.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/digit_base.h"
#include "enclosure/e_suprema.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

void fExpectTightEnclosure(const Interval& x, quad exact, const char* what) {
  EXPECT_TRUE(quad(x.lo) <= exact && exact <= quad(x.hi))
      << what << ": [" << x.lo << ", " << x.hi << "] misses " << fQuadText(exact);
  EXPECT_LE(x.hi - x.lo, 1e-14 * std::max(1.0, x.hi)) << what;
}

TEST(ESuprema, ClosedFormsOfTheDirichletModulus) {
  const quad tStar = fOracleSideLobeArgument(5, 1);
  ASSERT_TRUE(tStar > quad(0.2) && tStar < quad(0.4));
  const Interval lobe = fSideLobeArgument(5, 1);
  EXPECT_TRUE(quad(lobe.lo) <= tStar && tStar <= quad(lobe.hi)) << fQuadText(tStar);

  struct Case {
    unsigned a;
    double t1, t2;
    quad supremum;
    const char* what;
  };
  const Case cases[] = {
      {5, 0.8, 1.0, 5, "a block ending at a whole number"},
      {5, 0.0, 0.2, 5, "a block starting at a whole number"},
      {5, 0.25, 0.35, fOracleP(5, tStar), "inside (1/5, 2/5), around the side lobe"},
      {5, 0.21, 0.27, fOracleP(5, quad(0.27)), "inside (1/5, 2/5), below the side lobe"},
      {5, 0.3, 0.39, fOracleP(5, quad(0.3)), "inside (1/5, 2/5), above the side lobe"},
      {5, 0.65, 0.75, fOracleP(5, 1 - tStar), "the mirrored side lobe"},
      {5, 0.45, 0.55, 1, "around the centre lobe"},
      {1, 0.2, 0.7, 1, "a = 1: P = 1"},
      {2, 0.3, 0.6, fOracleP(2, quad(0.3)), "a = 2: |P| = 2 |cos(pi t)| falls to 1/2"},
      {2, 0.45, 0.9, fOracleP(2, quad(0.9)), "a = 2: and rises after it"},
      {7, 0.3, 0.5, fOracleP(7, fOracleSideLobeArgument(7, 2)), "a = 7: two lobes, the larger"},
      {16, 0.55, 0.62, fOracleP(16, fOracleSideLobeArgument(16, 9)), "a = 16: class 9"},
  };
  for (const Case& c : cases)
    fExpectTightEnclosure(fDirichletSupremum(c.a, c.t1, c.t2), c.supremum, c.what);
}

// The class suprema of every base against the oracle: a in classes 0 and a - 1, the oracle's
// peak in every other class, and no sample of the class above the value.
TEST(ESuprema, ClassSupremaOfEveryBase) {
  for (unsigned a = 1; a <= maxBase; ++a)
    for (unsigned m = 0; m < a; ++m) {
      SCOPED_TRACE(testing::Message() << "a = " << a << ", class " << m);
      const bool interior = m > 0 && m + 1 < a;
      if (interior) {
        const quad peak = fOracleSideLobeArgument(a, m);
        const Interval argument = fSideLobeArgument(a, m);
        EXPECT_TRUE(quad(argument.lo) <= peak && peak <= quad(argument.hi)) << fQuadText(peak);
        EXPECT_LE(argument.hi - argument.lo, 1e-15);
      }
      const quad exact = interior ? fOracleP(a, fOracleSideLobeArgument(a, m)) : quad(a);
      const Interval value = fEBlockSupremum(a, m);
      fExpectTightEnclosure(value, exact, "class supremum");
      for (int i = 0; i <= 200; ++i)
        EXPECT_LE(fOracleP(a, (m + quad(i) / 200) / a), quad(value.hi)) << i;
    }
}

// Q_E for the base a from the oracle's class values: the block sums for every residue and the
// residues where the largest one is reached (ties within 1e-25).
struct OracleQE {
  quad value = 0;
  std::vector<unsigned> argmax;
};
OracleQE fOracleQE(unsigned a, unsigned lastBlock) {
  std::vector<quad> block(a);
  for (unsigned m = 0; m < a; ++m)
    block[m] = m > 0 && m + 1 < a ? fOracleP(a, fOracleSideLobeArgument(a, m)) : quad(a);
  std::vector<quad> sum(a, 0);
  OracleQE result;
  for (unsigned q = 0; q < a; ++q) {
    for (unsigned n = 0; n <= lastBlock; ++n) sum[q] += block[(n + q) % a];
    result.value = std::max(result.value, sum[q]);
  }
  for (unsigned q = 0; q < a; ++q)
    if (sum[q] >= result.value - quad(1e-25)) result.argmax.push_back(q);
  return result;
}

TEST(ESuprema, QEIsEnclosedAndItsWitnessesReachTheLowerBound) {
  for (unsigned a : {5u, 1u, 2u, 3u, 7u, 10u, 16u}) {
    SCOPED_TRACE(testing::Message() << "a = " << a);
    const unsigned lastBlock = fDigitBase(a).eLastBlock;
    const EEnclosure e = fEncloseQE(a, lastBlock);
    ASSERT_EQ(e.y.size(), lastBlock + 1);
    const OracleQE qe = fOracleQE(a, lastBlock);
    EXPECT_NE(std::find(qe.argmax.begin(), qe.argmax.end(), e.q), qe.argmax.end()) << e.q;
    EXPECT_TRUE(quad(e.lower) <= qe.value && qe.value <= quad(e.upper)) << fQuadText(qe.value);
    EXPECT_LE(e.upper - e.lower, 1e-15 * qe.value * std::max(1.0, double(lastBlock) / 28));

    // The upper end is at least the exact sum of the upper ends of the block suprema for every
    // residue, rounded up once: an upper end rounded down would fall below it.
    std::vector<double> classUpper(a);
    for (unsigned m = 0; m < a; ++m) classUpper[m] = fEBlockSupremum(a, m).hi;
    mpq_class largest = 0;
    for (unsigned q = 0; q < a; ++q) {
      mpq_class sum = 0;
      for (unsigned n = 0; n <= lastBlock; ++n) sum += mpq_class(classUpper[(n + q) % a]);
      largest = std::max(largest, sum);
    }
    EXPECT_GE(mpq_class(e.upper), largest);
    EXPECT_LT(mpq_class(std::nextafter(e.upper, 0.0)), largest);

    // The witness: each value a lower bound of |E| at its point, and `lower` their exact sum
    // rounded down once.
    ASSERT_EQ(e.value.size(), lastBlock + 1);
    quad witness = 0;
    mpq_class exactSum = 0;
    for (unsigned n = 0; n <= lastBlock; ++n) {
      const quad fromBlockStart = a * quad(e.y[n]) - n;  // exact: y has 53 bits
      EXPECT_TRUE(fromBlockStart >= 0 && fromBlockStart <= 1) << n;
      const quad modulus = fOracleEModulus(a, e.q, 0.3, 0.7, e.y[n]);  // any (g, b): |Ei_1| = 1
      // At a whole number the value a is exact, and the oracle's own rounding (1e-33) shows.
      EXPECT_LE(quad(e.value[n]), modulus + quad(1e-28)) << "block " << n << ": "
                                                         << fQuadText(modulus);
      EXPECT_GE(quad(e.value[n]), modulus - quad(1e-14) * a) << "block " << n;
      witness += modulus;
      exactSum += mpq_class(e.value[n]);
    }
    EXPECT_GE(witness, quad(e.lower));
    EXPECT_LE(witness - quad(e.lower), qe.value * quad(1e-15) * std::max(1u, lastBlock / 28));
    EXPECT_LE(mpq_class(e.lower), exactSum);
    EXPECT_GT(mpq_class(std::nextafter(e.lower, 1e300)), exactSum);
  }
}

}  // namespace
}  // namespace quorvex
