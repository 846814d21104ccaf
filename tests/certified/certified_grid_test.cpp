// fCertifiedGridBounds on a small grid against the brute-force maxima of the naive __float128
// evaluation (tests/certified/quad_oracle.h), and the independence of its results from the
// number of threads and from the chunks of points that the threads take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "certified/certified_grid.h"
#include "certified/certified_point.h"
#include "tests/certified/bound_checks.h"
#include "tests/certified/quad_oracle.h"

namespace quorvex {
namespace {

const RunParameters smallGrid{4, 3, 24};

TEST(CertifiedGridBounds, BoundTheBruteForceMaximaOfASmallGrid) {
  __float128 dsup = -1, dlow = -1;
  unsigned dsupAt[3] = {0, 0, 0}, dlowAt[3] = {0, 0, 0};
  for (unsigned zg = 0; zg <= smallGrid.mg; ++zg)
    for (unsigned zb = 0; zb <= smallGrid.mb; ++zb)
      for (unsigned q = 0; q < 5; ++q) {
        const QuadSums s = fQuadSums(smallGrid, zg, zb, q, false);
        if (s.dabs > dsup) dsup = s.dabs, dsupAt[0] = zg, dsupAt[1] = zb, dsupAt[2] = q;
        if (s.d > dlow) dlow = s.d, dlowAt[0] = zg, dlowAt[1] = zb, dlowAt[2] = q;
      }
  // E is the same at every point; the oracle takes it at the far corner.
  __float128 esup = -1, elow = -1;
  unsigned esupQ = 0, elowQ = 0;
  for (unsigned q = 0; q < 5; ++q) {
    const QuadSums s = fQuadSums(smallGrid, smallGrid.mg, smallGrid.mb, q, true);
    if (s.eabs > esup) esup = s.eabs, esupQ = q;
    if (s.e > elow) elow = s.e, elowQ = q;
  }

  const CertifiedGridBounds c = fCertifiedGridBounds(smallGrid, 2);
  EXPECT_TRUE(fIsTightUpper("dsup", c.dsup.value, dsup));
  EXPECT_TRUE(fIsTightLower("dlow", c.dlow.value, dlow));
  EXPECT_TRUE(fIsTightUpper("esup", c.esup.value, esup));
  EXPECT_TRUE(fIsTightLower("elow", c.elow.value, elow));
  EXPECT_EQ(c.dsup.zg, dsupAt[0]);
  EXPECT_EQ(c.dsup.zb, dsupAt[1]);
  EXPECT_EQ(c.dsup.q, dsupAt[2]);
  EXPECT_EQ(c.dlow.zg, dlowAt[0]);
  EXPECT_EQ(c.dlow.zb, dlowAt[1]);
  EXPECT_EQ(c.dlow.q, dlowAt[2]);
  EXPECT_EQ(c.esup.q, esupQ);
  EXPECT_EQ(c.elow.q, elowQ);
}

// The grid walks points in chunks on several threads; a point alone gives the same bits.
TEST(CertifiedGridBounds, DoNotDependOnTheThreadCountOrTheChunks) {
  const RunParameters grid{16, 16, 50};
  unsigned lastDone = 0, lastTotal = 0;
  const CertifiedGridBounds one = fCertifiedGridBounds(grid, 1, [&](unsigned done, unsigned total) {
    EXPECT_GE(done, lastDone);
    lastDone = done;
    lastTotal = total;
  });
  EXPECT_EQ(lastDone, grid.mg + 1);
  EXPECT_EQ(lastTotal, grid.mg + 1);
  const CertifiedGridBounds four = fCertifiedGridBounds(grid, 4);
  for (const auto& [a, b] : {std::pair{one.dsup, four.dsup}, std::pair{one.esup, four.esup},
                             std::pair{one.dlow, four.dlow}, std::pair{one.elow, four.elow}}) {
    EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof(double)), 0) << a.value << " " << b.value;
    EXPECT_EQ(a.zg, b.zg);
    EXPECT_EQ(a.zb, b.zb);
    EXPECT_EQ(a.q, b.q);
  }
  const PhaseTables tables = fPhaseTables(grid);
  const ESums e = fCertifiedESums(grid);
  const CertifiedPointSums alone = fCertifiedPointSums(tables, e, one.dsup.zg, one.dsup.zb, one.dsup.q);
  EXPECT_EQ(std::memcmp(&alone.dUpper, &one.dsup.value, sizeof(double)), 0);
  const CertifiedPointSums lowAlone = fCertifiedPointSums(tables, e, one.dlow.zg, one.dlow.zb, one.dlow.q);
  EXPECT_EQ(std::memcmp(&lowAlone.dLower, &one.dlow.value, sizeof(double)), 0);
}

// The per-point upper values (--grid-values): at each point the largest over q of the point's
// certified sum, the same bits as the point alone gives, their maximum dsup where dsup says.
TEST(CertifiedGridBounds, PerPointUpperValuesAreThePointsOwn) {
  const RunParameters grid{12, 9, 30};
  std::vector<double> pointUpper;
  const CertifiedGridBounds c = fCertifiedGridBounds(grid, 3, {}, &pointUpper);
  ASSERT_EQ(pointUpper.size(), 13u * 10u);
  const std::size_t top = std::max_element(pointUpper.begin(), pointUpper.end()) - pointUpper.begin();
  EXPECT_EQ(pointUpper[top], c.dsup.value);
  EXPECT_EQ(top, std::size_t{c.dsup.zg} * 10 + c.dsup.zb);
  const PhaseTables tables = fPhaseTables(grid);
  const ESums e = fCertifiedESums(grid);
  for (const auto& [zg, zb] : {std::pair{0u, 0u}, std::pair{12u, 9u}, std::pair{5u, 2u}}) {
    double expected = 0.0;
    for (unsigned q = 0; q < 5; ++q)
      expected = std::max(expected, fCertifiedPointSums(tables, e, zg, zb, q).dUpper);
    EXPECT_EQ(pointUpper[std::size_t{zg} * 10 + zb], expected) << zg << ", " << zb;
  }
}

}  // namespace
}  // namespace quorvex
