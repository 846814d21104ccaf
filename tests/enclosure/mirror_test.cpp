// Lemma S, the mirror residue, against the 113-bit oracle at several digit bases: |D| at
// (s, y; q) equals |D| at (s', N/a - y; mu(q)) pointwise, the block sums F_q(s) and F_mu(q)(s')
// agree, and the search over one residue of each pair encloses the same maximum as the search
// over all of them.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/digit_base.h"
#include "enclosure/d_search.h"
#include "enclosure/mirror.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

// s' = -s - N/(a rho) in [0, 1), in 113 bits.
quad fOracleMirror(unsigned a, quad s, unsigned blockCount) {
  const quad x = -s - blockCount / (a * fOracleRho(a));
  return x - floorq(x);
}

TEST(Mirror, ResiduesPairUpByTheFormula) {
  // a = 5, N = 28 (the sum of D): 0 with 2, 1 with itself, 3 with 4.
  EXPECT_EQ(fMirrorResidue(5, 0, 28), 2u);
  EXPECT_EQ(fMirrorResidue(5, 1, 28), 1u);
  EXPECT_EQ(fMirrorResidue(5, 2, 28), 0u);
  EXPECT_EQ(fMirrorResidue(5, 3, 28), 4u);
  EXPECT_EQ(fMirrorResidue(5, 4, 28), 3u);
  EXPECT_EQ(fResiduesOnePerMirrorPair(5, 28), (std::vector<unsigned>{0, 1, 3}));
  // a = 3, N = 12: mu(q) = -q mod 3 pairs 1 with 2 and fixes 0; a = 1: the one residue.
  EXPECT_EQ(fResiduesOnePerMirrorPair(3, 12), (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(fResiduesOnePerMirrorPair(1, 4), (std::vector<unsigned>{0}));
  for (unsigned a = 1; a <= 16; ++a)
    for (unsigned blockCount : {1u, 2u, 4u, 7u, 28u, 142u, fDigitBase(a).dLastBlock + 1}) {
      const std::vector<unsigned> searched = fResiduesOnePerMirrorPair(a, blockCount);
      // One of each pair: a/2 of them when no residue is fixed, up to a/2 + 1 otherwise.
      EXPECT_LE(searched.size(), a / 2 + 1) << a << " " << blockCount;
      for (unsigned q = 0; q < a; ++q) {
        const unsigned mirror = fMirrorResidue(a, q, blockCount);
        EXPECT_LT(mirror, a);
        EXPECT_EQ((blockCount + q + mirror) % a, 0u) << a << " " << blockCount << " " << q;
        EXPECT_EQ(fMirrorResidue(a, mirror, blockCount), q);  // an involution
        const bool listed = std::count(searched.begin(), searched.end(), q) == 1;
        const bool mirrorListed = std::count(searched.begin(), searched.end(), mirror) == 1;
        EXPECT_TRUE(listed || mirrorListed) << a << " " << blockCount << " " << q;
        if (mirror != q) {
          EXPECT_FALSE(listed && mirrorListed) << a << " " << blockCount << " " << q;
        }
      }
    }
}

TEST(Mirror, PointIsTheReflectionToTwelveDigitsAndBeyond) {
  std::mt19937_64 random(20261226);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> points = {0.0, 0.0152740478515625, 0.5, 1.0 - 0x1p-53};
  for (int i = 0; i < 100; ++i) points.push_back(unit(random));
  for (unsigned a : {5u, 1u, 2u, 3u, 7u, 16u})
    for (unsigned blockCount : {2u, 28u, 142u})
      for (double s : points) {
        const double mirror = fMirrorPoint(a, s, blockCount);
        EXPECT_TRUE(mirror >= 0.0 && mirror < 1.0) << mirror;
        // Within half an ulp of 1 of the exact point, modulo 1.
        quad error = fabsq(quad(mirror) - fOracleMirror(a, s, blockCount));
        error = std::min(error, 1 - error);
        EXPECT_LE(error, quad(0x1p-53)) << std::hexfloat << s << " " << a << " " << blockCount;
      }
}

TEST(Mirror, ModulusOfDIsTheSameAtTheReflectedPoint) {
  std::mt19937_64 random(20261227);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (unsigned a : {5u, 1u, 2u, 3u, 7u})
    for (unsigned blockCount : {28u, 4u, 142u, fDigitBase(a).dLastBlock + 1})
      for (int i = 0; i < 100; ++i) {
        const unsigned q = static_cast<unsigned>(random() % a);
        const quad s = unit(random), y = quad(unit(random)) * blockCount / a;
        const quad here = fOracleDModulus(a, q, s, 0, y);
        const quad there = fOracleDModulus(a, fMirrorResidue(a, q, blockCount),
                                           fOracleMirror(a, s, blockCount), 0,
                                           quad(blockCount) / a - y);
        EXPECT_LE(fabsq(here - there), quad(1e-28) * (1 + here))
            << "a = " << a << ", q = " << q << ", N = " << blockCount << ": " << fQuadText(here)
            << " " << fQuadText(there);
      }
}

// F_q(s), the block maxima of the oracle's |D| over the first blockCount blocks: 160 samples per
// block, then golden section on every sampled local maximum within 0.5 of the best.
quad fOracleBlockSum(unsigned a, unsigned q, quad s, unsigned blockCount) {
  auto modulus = [&](unsigned n, quad u) { return fOracleDModulus(a, q, s, 0, (n + u) / a); };
  quad sum = 0;
  for (unsigned n = 0; n < blockCount; ++n) {
    const int samples = 160;
    std::vector<quad> value(samples + 1);
    for (int i = 0; i <= samples; ++i) value[i] = modulus(n, quad(i) / samples);
    quad best = *std::max_element(value.begin(), value.end());
    const quad top = best;
    for (int i = 0; i <= samples; ++i) {
      const bool peak = (i == 0 || value[i] >= value[i - 1]) &&
                        (i == samples || value[i] >= value[i + 1]);
      if (!peak || value[i] < top - quad(0.5)) continue;
      quad lo = std::max(quad(0), quad(i - 1) / samples);
      quad hi = std::min(quad(1), quad(i + 1) / samples);
      const quad golden = (3 - sqrtq(quad(5))) / 2;
      for (int step = 0; step < 70; ++step) {
        const quad m1 = lo + (hi - lo) * golden, m2 = hi - (hi - lo) * golden;
        if (modulus(n, m1) < modulus(n, m2)) lo = m1; else hi = m2;
      }
      best = std::max(best, modulus(n, (lo + hi) / 2));
    }
    sum += best;
  }
  return sum;
}

TEST(Mirror, BlockSumsAgreeAtTheMirrorPoint) {
  // At a = 5, N = 28: F_3(s) = F_4(-s - 28/(5 rho)), F_0 with F_2, F_1 with itself; the s of the
  // report's witness among them. fMirrorPoint's double is within 1e-16 of s', and F changes by
  // less than 1e4 per unit of s, so the sums agree to 1e-12 (they differ by 3e-14 at most).
  // a = 3 and 7 with all their blocks (12 and 53): F grows with a^4, the slope with a^5.
  const struct {
    unsigned a;
    unsigned q;
    double s;
  } cases[] = {{5, 3, 0.0152740478515625}, {5, 3, 0.37}, {5, 0, 0.81}, {5, 1, 0.23},
               {3, 1, 0.41}, {3, 0, 0.66}, {7, 6, 0.58}};
  for (const auto& c : cases) {
    const unsigned blockCount = fDigitBase(c.a).dLastBlock + 1;
    const quad here = fOracleBlockSum(c.a, c.q, c.s, blockCount);
    const quad there = fOracleBlockSum(c.a, fMirrorResidue(c.a, c.q, blockCount),
                                       fMirrorPoint(c.a, c.s, blockCount), blockCount);
    EXPECT_LE(fabsq(here - there), quad(1e-12) * (c.a == 7 ? 100 : 1))
        << "a = " << c.a << ", q = " << c.q << ", s = " << c.s << ": " << fQuadText(here) << " "
        << fQuadText(there);
  }
}

DEnclosure fSearch(unsigned a, unsigned lastBlock, std::vector<unsigned> residues) {
  DSearchOptions options;
  options.a = a;
  options.lastBlock = lastBlock;
  options.tolerance = 1e-7;
  options.threads = 2;
  options.residues = std::move(residues);
  return fEncloseQD(options);
}

TEST(Mirror, SearchOverOneResiduePerPairEnclosesTheSameMaximum) {
  // a = 5, four blocks: mu(q) = (1 - q) mod 5 pairs 0 with 1 and 2 with 4, and fixes 3.
  // a = 7, three blocks: mu(q) = (4 - q) mod 7 pairs 0-4, 1-3, 5-6 and fixes 2.
  const struct {
    unsigned a, lastBlock;
    std::vector<unsigned> searched, alone;
  } cases[] = {{5, 3, {0, 2, 3}, {1, 4}}, {7, 2, {0, 1, 2, 5}, {3, 6}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a = " << c.a);
    const DEnclosure paired = fSearch(c.a, c.lastBlock, {});
    EXPECT_EQ(paired.residues, c.searched);
    std::vector<unsigned> every;
    for (unsigned q = 0; q < c.a; ++q) every.push_back(q);
    const DEnclosure all = fSearch(c.a, c.lastBlock, every);
    ASSERT_TRUE(paired.toleranceMet && all.toleranceMet);
    EXPECT_LE(all.lower, paired.upper);
    EXPECT_LE(paired.lower, all.upper);
    // Each residue alone against its mirror alone.
    for (unsigned q : c.alone) {
      const DEnclosure one = fSearch(c.a, c.lastBlock, {q});
      const DEnclosure mirror =
          fSearch(c.a, c.lastBlock, {fMirrorResidue(c.a, q, c.lastBlock + 1)});
      EXPECT_LE(one.lower, mirror.upper) << q;
      EXPECT_LE(mirror.lower, one.upper) << q;
    }
    // The report's mirror of the witness.
    EXPECT_EQ(paired.mirrorQ, fMirrorResidue(c.a, paired.q, c.lastBlock + 1));
    EXPECT_EQ(paired.mirrorS, fMirrorPoint(c.a, paired.s, c.lastBlock + 1));
  }
}

}  // namespace
}  // namespace quorvex
