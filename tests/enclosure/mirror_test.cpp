// Lemma S, the mirror residue, against the 113-bit oracle: |D| at (s, y; q) equals |D| at
// (s', N/5 - y; mu(q)) pointwise, the block sums F_q(s) and F_mu(q)(s') agree, and the search
// over one residue of each pair encloses the same maximum as the search over all of them.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <algorithm>
#include <random>
#include <vector>

#include "enclosure/d_search.h"
#include "enclosure/mirror.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

quad fRho() { return (5 + sqrtq(quad(29))) / 2; }

// s' = -s - N/(5 rho) in [0, 1), in 113 bits.
quad fOracleMirror(quad s, unsigned blockCount) {
  const quad x = -s - blockCount / (5 * fRho());
  return x - floorq(x);
}

TEST(Mirror, ResiduesPairUpByTheFormula) {
  // N = 28 (the sum of D): 0 with 2, 1 with itself, 3 with 4.
  EXPECT_EQ(fMirrorResidue(0, 28), 2u);
  EXPECT_EQ(fMirrorResidue(1, 28), 1u);
  EXPECT_EQ(fMirrorResidue(2, 28), 0u);
  EXPECT_EQ(fMirrorResidue(3, 28), 4u);
  EXPECT_EQ(fMirrorResidue(4, 28), 3u);
  EXPECT_EQ(fResiduesOnePerMirrorPair(28), (std::vector<unsigned>{0, 1, 3}));
  for (unsigned blockCount : {1u, 2u, 4u, 7u, 28u, 142u}) {
    const std::vector<unsigned> searched = fResiduesOnePerMirrorPair(blockCount);
    for (unsigned q = 0; q < 5; ++q) {
      const unsigned mirror = fMirrorResidue(q, blockCount);
      EXPECT_EQ((blockCount + q + mirror) % 5, 0u) << blockCount << " " << q;
      EXPECT_EQ(fMirrorResidue(mirror, blockCount), q);  // an involution
      const bool listed = std::count(searched.begin(), searched.end(), q) == 1;
      const bool mirrorListed = std::count(searched.begin(), searched.end(), mirror) == 1;
      EXPECT_TRUE(listed || mirrorListed) << blockCount << " " << q;
      if (mirror != q) {
        EXPECT_FALSE(listed && mirrorListed) << blockCount << " " << q;
      }
    }
  }
}

TEST(Mirror, PointIsTheReflectionToTwelveDigitsAndBeyond) {
  std::mt19937_64 random(20261226);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> points = {0.0, 0.0152740478515625, 0.5, 1.0 - 0x1p-53};
  for (int i = 0; i < 100; ++i) points.push_back(unit(random));
  for (unsigned blockCount : {2u, 28u, 142u})
    for (double s : points) {
      const double mirror = fMirrorPoint(s, blockCount);
      EXPECT_TRUE(mirror >= 0.0 && mirror < 1.0) << mirror;
      // Within half an ulp of 1 of the exact point, modulo 1.
      quad error = fabsq(quad(mirror) - fOracleMirror(s, blockCount));
      error = std::min(error, 1 - error);
      EXPECT_LE(error, quad(0x1p-53)) << std::hexfloat << s << " " << blockCount;
    }
}

TEST(Mirror, ModulusOfDIsTheSameAtTheReflectedPoint) {
  std::mt19937_64 random(20261227);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (unsigned blockCount : {28u, 4u, 142u})
    for (int i = 0; i < 100; ++i) {
      const unsigned q = static_cast<unsigned>(random() % 5);
      const quad s = unit(random), y = quad(unit(random)) * blockCount / 5;
      const quad here = fOracleDModulus(q, s, 0, y);
      const quad there = fOracleDModulus(fMirrorResidue(q, blockCount),
                                         fOracleMirror(s, blockCount), 0,
                                         quad(blockCount) / 5 - y);
      EXPECT_LE(fabsq(here - there), quad(1e-28) * (1 + here))
          << "q = " << q << ", N = " << blockCount << ": " << fQuadText(here) << " "
          << fQuadText(there);
    }
}

// F_q(s), the block maxima of the oracle's |D| over the first blockCount blocks: 160 samples per
// block, then golden section on every sampled local maximum within 0.5 of the best.
quad fOracleBlockSum(unsigned q, quad s, unsigned blockCount) {
  auto modulus = [&](unsigned n, quad u) { return fOracleDModulus(q, s, 0, (n + u) / 5); };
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
  const struct {
    unsigned q;
    double s;
  } cases[] = {{3, 0.0152740478515625}, {3, 0.37}, {0, 0.81}, {1, 0.23}};
  for (const auto& c : cases) {
    const quad here = fOracleBlockSum(c.q, c.s, 28);
    const quad there = fOracleBlockSum(fMirrorResidue(c.q, 28), fMirrorPoint(c.s, 28), 28);
    EXPECT_LE(fabsq(here - there), quad(1e-12))
        << "q = " << c.q << ", s = " << c.s << ": " << fQuadText(here) << " " << fQuadText(there);
  }
}

DEnclosure fSearch(unsigned lastBlock, std::vector<unsigned> residues) {
  DSearchOptions options;
  options.lastBlock = lastBlock;
  options.tolerance = 1e-7;
  options.threads = 2;
  options.residues = std::move(residues);
  return fEncloseQD(options);
}

TEST(Mirror, SearchOverOneResiduePerPairEnclosesTheSameMaximum) {
  // Four blocks: mu(q) = (1 - q) mod 5 pairs 0 with 1 and 2 with 4, and fixes 3.
  const unsigned lastBlock = 3;
  const DEnclosure paired = fSearch(lastBlock, {});
  EXPECT_EQ(paired.residues, (std::vector<unsigned>{0, 2, 3}));
  const DEnclosure all = fSearch(lastBlock, {0, 1, 2, 3, 4});
  ASSERT_TRUE(paired.toleranceMet && all.toleranceMet);
  EXPECT_LE(all.lower, paired.upper);
  EXPECT_LE(paired.lower, all.upper);
  // Each residue alone against its mirror alone.
  for (unsigned q : {1u, 4u}) {
    const DEnclosure one = fSearch(lastBlock, {q});
    const DEnclosure mirror = fSearch(lastBlock, {fMirrorResidue(q, lastBlock + 1)});
    EXPECT_LE(one.lower, mirror.upper) << q;
    EXPECT_LE(mirror.lower, one.upper) << q;
  }
  // The report's mirror of the witness.
  EXPECT_EQ(paired.mirrorQ, fMirrorResidue(paired.q, lastBlock + 1));
  EXPECT_EQ(paired.mirrorS, fMirrorPoint(paired.s, lastBlock + 1));
}

}  // namespace
}  // namespace quorvex
