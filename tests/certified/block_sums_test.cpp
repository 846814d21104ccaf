// The block values and the block sums of the certified D loops in several digit bases,
// against their contracts: per block and residue, the pruning threshold and the upper value at
// or above the exact block maximum of dabs and above it by at most twice dabsMargin
// (docs/certified-bound.md §6.1), the lower value at or below the exact block maximum of |D|
// (§5.2) and as close; per point, each upper sum at or above the exact sum of its block doubles
// (28 at a = 5) and each lower sum at or below it (exact rationals, GMP), no further than the
// outward rounding of its additions (§5.3). The exact values come from the __float128 oracle
// (tests/certified/quad_oracle.h).
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "base/digit_base.h"
#include "certified/d_sums_simd.h"
#include "certified/phase_tables.h"
#include "certified/sample_trace.h"
#include "tests/certified/quad_oracle.h"

namespace quorvex {
namespace {

constexpr double u = 0x1p-53;

// A grid with three seeds per block (zy = 0, 64, 128) and few enough samples for the oracle.
const RunParameters grid{800, 800, 128};

struct Point {
  unsigned zg, zb;
};

// A point of the grid in a base.
struct BlockCase {
  unsigned a;
  Point p;
};

class BlockSums : public ::testing::TestWithParam<BlockCase> {};

// The exact block maxima of dabs and |D| over all samples, and of dabs over the seeds.
struct ExactBlock {
  __float128 dabs = 0, d = 0, seedDabs = 0;
};

ExactBlock fExactBlock(unsigned a, const Point& p, unsigned n, unsigned q) {
  ExactBlock b;
  for (unsigned zy = 0; zy <= grid.my; ++zy) {
    const QuadSample e = fQuadSample(a, grid, p.zg, p.zb, n, q, zy);
    b.dabs = fmaxq(b.dabs, e.dabs);
    b.d = fmaxq(b.d, e.d);
    if (zy % seedStride == 0) b.seedDabs = fmaxq(b.seedDabs, e.dabs);
  }
  return b;
}

std::string fQ(__float128 x) {
  char text[64];
  quadmath_snprintf(text, sizeof text, "%.25Qg", x);
  return text;
}

// The unit in the last place of a positive double x.
double fUlp(double x) { return std::nextafter(x, 2 * x) - x; }

// The blocks held against the oracle: all of them up to a = 3; in larger bases, whose D sums
// have 52 (a = 7) to 259 (a = 16) blocks, the first three, three inside and the last two.
bool fChecked(const DigitBase& base, unsigned n) {
  const unsigned last = base.dLastBlock;
  return base.a <= 3 || n < 3 || n == last / 3 || n == last / 2 || n == 2 * last / 3 ||
         n + 2 > last;
}

TEST_P(BlockSums, BlockValuesHoldTheExactMaximaTightly) {
  const unsigned a = GetParam().a;
  const Point p = GetParam().p;
  const PhaseTables t = fPhaseTables(grid, fDigitBase(a));
  std::vector<BlockTrace> blocks(t.base.dLastBlock + 1);
  DPointSums sums{};
  fTraceBlocks(t, p.zg, p.zb, blocks.data(), sums);
  for (unsigned n = 0; n <= t.base.dLastBlock; ++n)
    for (unsigned q = 0; q < a && fChecked(t.base, n); ++q) {
      SCOPED_TRACE(::testing::Message() << "a = " << a << ", zg " << p.zg << ", zb " << p.zb
                                        << ", n " << n << ", q " << q);
      const ExactBlock e = fExactBlock(a, p, n, q);
      const BlockTrace& b = blocks[n];
      // The threshold is the upper value of a seed: at or above the seeds' exact dabs, and
      // as an upper value of one sample of the block, at most 2 dabsMargin above the block's
      // exact maximum.
      EXPECT_GE((__float128)b.threshold[q], e.seedDabs) << std::hexfloat << b.threshold[q] << " " << fQ(e.seedDabs);
      EXPECT_LE((__float128)b.threshold[q], e.dabs + 2 * t.dabsMargin)
          << std::hexfloat << b.threshold[q] << " " << fQ(e.dabs);
      EXPECT_GE((__float128)b.upper[q], e.dabs) << std::hexfloat << b.upper[q] << " " << fQ(e.dabs);
      EXPECT_LE((__float128)b.upper[q], e.dabs + 2 * t.dabsMargin)
          << std::hexfloat << b.upper[q] << " " << fQ(e.dabs);
      EXPECT_LE((__float128)b.lower[q], e.d) << std::hexfloat << b.lower[q] << " " << fQ(e.d);
      EXPECT_GE((__float128)b.lower[q], e.d - 2 * t.dModulusError - 8 * u * e.d)
          << std::hexfloat << b.lower[q] << " " << fQ(e.d);
    }
}

// fTraceBlocks runs the code of fCertifiedDSums; its sums are the same bits. Each sum is
// on its side of the exact sum of the block doubles, by less than two units in the last place
// of the sum per addition.
void fExpectSums(const PhaseTables& t, const Point& p) {
  SCOPED_TRACE(::testing::Message() << "a = " << t.base.a << ", zg " << p.zg << ", zb " << p.zb);
  const unsigned blockCount = t.base.dLastBlock + 1;
  std::vector<BlockTrace> blocks(blockCount);
  DPointSums traced{}, sums{};
  fTraceBlocks(t, p.zg, p.zb, blocks.data(), traced);
  std::vector<double> scratch(fDScratchSize(grid.my));
  fCertifiedDSums(t, p.zg, p.zb, 1, scratch.data(), &sums);
  EXPECT_EQ(std::memcmp(traced.upper, sums.upper, sizeof sums.upper), 0);
  EXPECT_EQ(std::memcmp(traced.lower, sums.lower, sizeof sums.lower), 0);
  EXPECT_EQ(traced.fullEvaluations, sums.fullEvaluations);
  for (unsigned q = 0; q < t.base.a; ++q) {
    mpq_class upper = 0, lower = 0;
    for (unsigned n = 0; n < blockCount; ++n) {
      upper += blocks[n].upper[q];
      lower += blocks[n].lower[q];
    }
    // Each rounded addition moves by at most half a unit and the outward step by one, in
    // units of the last place of the final sum at most.
    const mpq_class upperSlack = mpq_class(2 * blockCount) * fUlp(sums.upper[q]);
    const mpq_class lowerSlack = mpq_class(2 * blockCount) * fUlp(sums.lower[q]);
    EXPECT_GE(mpq_class(sums.upper[q]), upper) << "q " << q << ": " << std::hexfloat << sums.upper[q];
    EXPECT_LE(mpq_class(sums.upper[q]), upper + upperSlack) << "q " << q;
    EXPECT_LE(mpq_class(sums.lower[q]), lower) << "q " << q << ": " << std::hexfloat << sums.lower[q];
    EXPECT_GE(mpq_class(sums.lower[q]), lower - lowerSlack) << "q " << q;
  }
}

TEST(BlockSums, SumsBoundTheExactSumsOfTheirBlockValues) {
  const PhaseTables t = fPhaseTables(grid, fDigitBase(5));
  std::vector<Point> points = {{0, 0}, {168, 690}, {570, 300}, {800, 800}, {0, 800}, {800, 0}};
  std::mt19937 random(1224);
  std::uniform_int_distribution<unsigned> index(0, 800);
  for (int i = 0; i < 60; ++i) points.push_back({index(random), index(random)});
  for (const Point& p : points) fExpectSums(t, p);
  for (const unsigned a : {1u, 2u, 3u, 7u, 16u}) {
    const PhaseTables other = fPhaseTables(grid, fDigitBase(a));
    for (unsigned i = 0; i < 12; ++i) fExpectSums(other, points[i]);
  }
}

// a = 5 runs an instantiation of the loops of its own; the general one, which every other base
// runs, gives its bits there, point for point.
TEST(BlockSums, TheGeneralLoopsGiveTheBitsOfTheFiveOnesAtFive) {
  for (const RunParameters& g : {grid, RunParameters{16, 16, 50}, RunParameters{1, 1, 1}}) {
    const PhaseTables t = fPhaseTables(g, fDigitBase(5));
    std::vector<double> scratch(fDScratchSize(g.my));
    for (unsigned zg = 0; zg <= g.mg; zg += std::max(1u, g.mg / 7)) {
      const unsigned count = g.mb + 1;
      std::vector<DPointSums> five(count), general(count);
      fCertifiedDSums(t, zg, 0, count, scratch.data(), five.data());
      fCertifiedDSumsGeneral(t, zg, 0, count, scratch.data(), general.data());
      for (unsigned zb = 0; zb < count; ++zb) {
        EXPECT_EQ(std::memcmp(five[zb].upper, general[zb].upper, sizeof five[zb].upper), 0)
            << "zg " << zg << ", zb " << zb;
        EXPECT_EQ(std::memcmp(five[zb].lower, general[zb].lower, sizeof five[zb].lower), 0)
            << "zg " << zg << ", zb " << zb;
        EXPECT_EQ(five[zb].fullEvaluations, general[zb].fullEvaluations);
      }
    }
  }
}

// At a = 5 where the bound is largest (every factor aligned at the origin), the maximiser of the
// default run's dsup and dlow, a far corner; in the other bases the origin and one point
// inside.
INSTANTIATE_TEST_SUITE_P(Points, BlockSums,
                         ::testing::Values(BlockCase{5, {0, 0}}, BlockCase{5, {168, 690}},
                                           BlockCase{5, {570, 300}}, BlockCase{5, {800, 800}},
                                           BlockCase{1, {0, 0}}, BlockCase{1, {311, 47}},
                                           BlockCase{2, {0, 0}}, BlockCase{2, {311, 47}},
                                           BlockCase{3, {0, 0}}, BlockCase{3, {311, 47}},
                                           BlockCase{7, {0, 0}}, BlockCase{7, {311, 47}},
                                           BlockCase{16, {0, 0}}, BlockCase{16, {311, 47}}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                           return "a" + std::to_string(info.param.a) + "_g" +
                                  std::to_string(info.param.p.zg) + "_b" +
                                  std::to_string(info.param.p.zb);
                         });

}  // namespace
}  // namespace quorvex
