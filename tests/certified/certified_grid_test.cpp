// fCertifiedGridBounds on a small grid against the brute-force maxima of the naive __float128
// evaluation (tests/certified/quad_oracle.h), and the independence of its results from the
// number of threads and from the chunks of points that the threads take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/digit_base.h"
#include "certified/certified_grid.h"
#include "certified/certified_point.h"
#include "tests/certified/bound_checks.h"
#include "tests/certified/quad_oracle.h"

namespace quorvex {
namespace {

// The oracle's sums at every grid point and residue of a small grid in the base, and their
// maxima.
struct BruteForce {
  std::vector<QuadSums> d;  // at (zg (mb + 1) + zb) a + q
  std::vector<QuadSums> e;  // at q
  __float128 dsup = -1, dlow = -1, esup = -1, elow = -1;
};

BruteForce fBruteForce(unsigned a, const RunParameters& grid) {
  BruteForce m;
  for (unsigned zg = 0; zg <= grid.mg; ++zg)
    for (unsigned zb = 0; zb <= grid.mb; ++zb)
      for (unsigned q = 0; q < a; ++q) {
        m.d.push_back(fQuadSums(a, grid, zg, zb, q, false));
        m.dsup = fmaxq(m.dsup, m.d.back().dabs);
        m.dlow = fmaxq(m.dlow, m.d.back().d);
      }
  // E is the same at every point; the oracle takes it at the far corner.
  for (unsigned q = 0; q < a; ++q) {
    m.e.push_back(fQuadSums(a, grid, grid.mg, grid.mb, q, true));
    m.esup = fmaxq(m.esup, m.e.back().eabs);
    m.elow = fmaxq(m.elow, m.e.back().e);
  }
  return m;
}

// The certified maximum is reached where the oracle's is: at its place when no other point
// and residue comes within the oracle's rounding of it, else at one of those that do (points
// whose sums are equal in exact arithmetic, g = 0 and g = 1 giving the same factors, may differ
// in the oracle's last bits). values[i] is the oracle's sum at place i, `at` the certified one.
::testing::AssertionResult fAtTheMaximiser(const char* what, const std::vector<__float128>& values,
                                           std::size_t at) {
  const __float128 maximum = *std::max_element(values.begin(), values.end());
  const __float128 near = maximum * (1 - (__float128)1e-24);
  const std::size_t top = std::max_element(values.begin(), values.end()) - values.begin();
  const long ties = std::count_if(values.begin(), values.end(), [&](__float128 v) { return v >= near; });
  if (ties == 1 ? at == top : values[at] >= near) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": certified maximum at place " << at
                                       << ", the oracle's at " << top << " (" << ties
                                       << " within its rounding)";
}

void fExpectBruteForce(unsigned a, const RunParameters& grid) {
  SCOPED_TRACE(::testing::Message() << "a = " << a << ", grid " << grid.mg << "," << grid.mb
                                    << "," << grid.my);
  const BruteForce m = fBruteForce(a, grid);
  const CertifiedGridBounds c = fCertifiedGridBounds(grid, fDigitBase(a), 2);
  EXPECT_TRUE(fIsTightUpper("dsup", c.dsup.value, m.dsup));
  EXPECT_TRUE(fIsTightLower("dlow", c.dlow.value, m.dlow));
  EXPECT_TRUE(fIsTightUpper("esup", c.esup.value, m.esup));
  EXPECT_TRUE(fIsTightLower("elow", c.elow.value, m.elow));
  std::vector<__float128> dabs, d, eabs, e;
  for (const QuadSums& x : m.d) dabs.push_back(x.dabs), d.push_back(x.d);
  for (const QuadSums& x : m.e) eabs.push_back(x.eabs), e.push_back(x.e);
  auto place = [&](const GridMaximum& x) {
    return (std::size_t{x.zg} * (grid.mb + 1) + x.zb) * a + x.q;
  };
  EXPECT_TRUE(fAtTheMaximiser("dsup", dabs, place(c.dsup)));
  EXPECT_TRUE(fAtTheMaximiser("dlow", d, place(c.dlow)));
  EXPECT_TRUE(fAtTheMaximiser("esup", eabs, c.esup.q));
  EXPECT_TRUE(fAtTheMaximiser("elow", e, c.elow.q));
}

TEST(CertifiedGridBounds, BoundTheBruteForceMaximaOfASmallGrid) {
  fExpectBruteForce(5, {4, 3, 24});
}

// The same in other bases, on grids small enough for the oracle's brute force (its cost grows
// like a^4 per grid point: at a = 16 a single point takes seconds, so the largest base is held
// to the oracle point by point in certified_point_test): the single term, half turns with one
// and with two harmonics, odd bases with one and with three harmonics.
TEST(CertifiedGridBounds, BoundTheBruteForceMaximaInEveryBase) {
  const struct {
    unsigned a;
    RunParameters grid;
  } cases[] = {{1, {6, 5, 30}}, {2, {4, 3, 24}}, {3, {4, 3, 16}}, {4, {3, 2, 10}}, {7, {2, 2, 4}}};
  for (const auto& c : cases) fExpectBruteForce(c.a, c.grid);
}

// The grid walks points in chunks on several threads; a point alone gives the same bits.
TEST(CertifiedGridBounds, DoNotDependOnTheThreadCountOrTheChunks) {
  const RunParameters grid{16, 16, 50};
  unsigned lastDone = 0, lastTotal = 0;
  const CertifiedGridBounds one = fCertifiedGridBounds(grid, fDigitBase(5), 1, [&](unsigned done, unsigned total) {
    EXPECT_GE(done, lastDone);
    lastDone = done;
    lastTotal = total;
  });
  EXPECT_EQ(lastDone, grid.mg + 1);
  EXPECT_EQ(lastTotal, grid.mg + 1);
  const CertifiedGridBounds four = fCertifiedGridBounds(grid, fDigitBase(5), 4);
  for (const auto& [a, b] : {std::pair{one.dsup, four.dsup}, std::pair{one.esup, four.esup},
                             std::pair{one.dlow, four.dlow}, std::pair{one.elow, four.elow}}) {
    EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof(double)), 0) << a.value << " " << b.value;
    EXPECT_EQ(a.zg, b.zg);
    EXPECT_EQ(a.zb, b.zb);
    EXPECT_EQ(a.q, b.q);
  }
  const PhaseTables tables = fPhaseTables(grid, fDigitBase(5));
  const ESums e = fCertifiedESums(grid, fDigitBase(5));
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
  const CertifiedGridBounds c = fCertifiedGridBounds(grid, fDigitBase(5), 3, {}, &pointUpper);
  ASSERT_EQ(pointUpper.size(), 13u * 10u);
  const std::size_t top = std::max_element(pointUpper.begin(), pointUpper.end()) - pointUpper.begin();
  EXPECT_EQ(pointUpper[top], c.dsup.value);
  EXPECT_EQ(top, std::size_t{c.dsup.zg} * 10 + c.dsup.zb);
  const PhaseTables tables = fPhaseTables(grid, fDigitBase(5));
  const ESums e = fCertifiedESums(grid, fDigitBase(5));
  for (const auto& [zg, zb] : {std::pair{0u, 0u}, std::pair{12u, 9u}, std::pair{5u, 2u}}) {
    double expected = 0.0;
    for (unsigned q = 0; q < 5; ++q)
      expected = std::max(expected, fCertifiedPointSums(tables, e, zg, zb, q).dUpper);
    EXPECT_EQ(pointUpper[std::size_t{zg} * 10 + zb], expected) << zg << ", " << zb;
  }
}

}  // namespace
}  // namespace quorvex
