// The vectorised D bound against the definitions and the kernel transcription, and the
// independence of its results from the vector width, the lane and the instruction set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpu/d_bound_simd.h"
#include "cpu/level0_table.h"
#include "hwy/targets.h"
#include "tests/cpu/exact_sample.h"
#include "tests/cpu/kernel_transcription.h"
#include "tests/cpu/part_errors.h"
#include "tests/support/near_relative.h"

namespace quorvex {
namespace {

const DTables& fTables() {
  static const DTables tables = fDTables(RunParameters{}, fDigitBase(5));
  return tables;
}

// A coarse grid with unequal steps, and y steps per unit (5 * 37) no multiple of 8.
const RunParameters coarse{13, 29, 37};
const DTables& fCoarseTables() {
  static const DTables tables = fDTables(coarse, fDigitBase(5));
  return tables;
}

// At the first sample of (0, 0) every phase is 0, so D = 5 * 5 + 1 = 26 and dabs comes from
// the closed forms alone; the kernel gives about 26.8295.
TEST(DBoundSample, FirstSampleOfTheOrigin) {
  const DTerms t = fDTerms(fTables(), 0, 0, 0, 0, 0);
  const ExactSample exact = fExactSample(RunParameters{}, 0, 0, 0, 0, 0);
  EXPECT_NEAR(t.d, 26.0, 5e-5);
  EXPECT_NEAR(t.dabs, static_cast<double>(exact.dabs), 5e-5);
  EXPECT_NEAR(t.dabs, 26.8295, 5e-5);
}

// Each part of dabs against the definitions, to 2e-6 of the largest value that part takes
// (at the first sample of the origin, where every term of both factors is 1). The error
// comes from the level-1 factor: v = e(s) e(c y) is the float product of two factors rounded
// from double, off by at most about 1.5 ulp (2e-7), and the products forming v^k add about
// an ulp each, so v^k is off by at most (k + 0.5) 1.2e-7. Summed with the weights 1, k, k^2
// this puts S0, S1 and S2 within 6e-7, 8e-7 and 1e-6 of their largest moduli 5, 10 and 30;
// the level-0 values (rounded from double) and the float products and sums add a few 1e-7.
//
// The skipping bound must lie above dabs at every sample; it is no tighter than the
// moduli allow, so only its side is checked (and that it is finite).
struct SamplePoint {
  unsigned zg, zb, q, n, zy;
};

struct GridCase {
  const char* name;
  const RunParameters* grid;
  const DTables& (*tables)();
};
const RunParameters defaultGrid{};
const GridCase gridCases[] = {{"default", &defaultGrid, fTables},
                               {"coarse", &coarse, fCoarseTables}};

TEST(DBoundSample, TermsMatchTheDefinitionsAndTheBoundHolds) {
  for (const GridCase& c : gridCases) {
    const RunParameters& grid = *c.grid;
    std::vector<SamplePoint> samples = {{0, 0, 0, 0, grid.my},
                                        {grid.mg, grid.mb, 4, 27, grid.my},
                                        {0, grid.mb, 2, 27, 0},
                                        {grid.mg, 0, 1, 13, grid.my / 2},
                                        {grid.mg / 2, grid.mb / 2, 3, 5, 1},
                                        {grid.mg / 7, grid.mb / 3, 2, 26, grid.my - 1}};
    std::mt19937 rng(7);
    const auto draw = [&rng](unsigned count) { return static_cast<unsigned>(rng() % count); };
    for (int i = 0; i < 2000; ++i)
      samples.push_back(
          {draw(grid.mg + 1), draw(grid.mb + 1), draw(5), draw(28), draw(grid.my + 1)});

    const ExactSample top = fExactSample(grid, 0, 0, 0, 0, 0);
    double worst = 0;
    for (const SamplePoint& s : samples) {
      const DTerms t = fDTerms(c.tables(), s.zg, s.zb, s.q, s.n, s.zy);
      const ExactSample x = fExactSample(grid, s.zg, s.zb, s.q, s.n, s.zy);
      const std::string where = std::string(c.name) + " zg=" + std::to_string(s.zg) +
                                " zb=" + std::to_string(s.zb) + " q=" + std::to_string(s.q) +
                                " n=" + std::to_string(s.n) + " zy=" + std::to_string(s.zy);
      worst = std::max(worst, fExpectPartsNear({{"dabs", t.dabs, x.dabs, top.dabs},
                                                {"|D|", t.d, x.d, top.d},
                                                {"g, b terms", t.gb, x.dgb, top.dgb},
                                                {"|D_y|", t.dy, x.dy, top.dy},
                                                {"|D_gy|", t.dgy, x.dgy, top.dgy},
                                                {"|D_by|", t.dby, x.dby, top.dby},
                                                {"|D_yy|", t.dyy, x.dyy, top.dyy}},
                                               2e-6, where));
      ASSERT_TRUE(std::isfinite(t.bound)) << where;
      ASSERT_GE(t.bound, t.dabs * (1.0f - 1.0f / 65536.0f)) << where;
    }
    std::printf("%s grid: largest error relative to the part's largest value: %.3g\n", c.name,
                worst);
  }
}

std::vector<float> fSums(unsigned zg, unsigned zbFirst, unsigned count,
                         const DTables& tables = fTables()) {
  std::vector<float> dsums(5 * count);
  fDSums(tables, zg, zbFirst, count, dsums.data());
  return dsums;
}

// The block sums per residue against the kernel transcription.
//  - Double precision (the bound in exact arithmetic): 1e-6 relative. The backend's sample
//    values carry errors of up to about 1e-5 absolute (see above), which the maximum over
//    801 samples and the sum over 28 blocks mostly average out; its 28 single-precision
//    additions add at most 28 half-ulps of 256 (1e-6 of a sum near 180), typically far less.
//    The largest difference seen at ten points is 3.9e-7.
//  - Single precision (the kernel as it runs): 2e-6 relative. The transcription forms the
//    level-0 arguments up to 25.6 and the angles up to 161 rad in float, whose rounding
//    (up to 7.6e-6 rad) puts its own sums up to 1.5e-6 away from the exact ones at the same
//    ten points; the two distances add.
struct PointCase {
  unsigned zg, zb;
};
const PointCase referencePoints[] = {{0, 0}, {400, 400}, {0, 800}, {123, 456}, {800, 0}};

TEST(DBoundSums, MatchTheKernelTranscription) {
  for (const PointCase& p : referencePoints) {
    const std::vector<float> dsums = fSums(p.zg, p.zb, 1);
    const KernelPointBound exact = fKernelPointBoundDouble(p.zg, p.zb);
    const KernelPointBound single = fKernelPointBound(p.zg, p.zb);
    for (unsigned q = 0; q < 5; ++q) {
      EXPECT_TRUE(fNearRelative(dsums[q], exact.dsums[q], 1e-6))
          << "zg=" << p.zg << " zb=" << p.zb << " q=" << q;
      EXPECT_TRUE(fNearRelative(dsums[q], single.dsums[q], 2e-6))
          << "zg=" << p.zg << " zb=" << p.zb << " q=" << q;
    }
  }
}

// The kernel's per-residue sums at the origin, to about four significant digits.
TEST(DBoundSums, OriginPerResidue) {
  const std::vector<float> dsums = fSums(0, 0, 1);
  const double fromKernel[5] = {143.03, 138.06, 161.30, 180.18, 166.22};
  for (unsigned q = 0; q < 5; ++q) EXPECT_NEAR(dsums[q], fromKernel[q], 0.005) << "q=" << q;
}

// A point's sums do not depend on where it sits in a run: the main loop and the tail, and
// every lane, run the same operations on their own point.
TEST(DBoundSums, IndependentOfLaneAndRun) {
  const unsigned zg = 321, zb0 = 780, count = 21;  // runs up to zb = 800
  const std::vector<float> whole = fSums(zg, zb0, count);
  for (const unsigned shift : {1u, 3u, 7u, 13u}) {
    const std::vector<float> part = fSums(zg, zb0 + shift, count - shift);
    for (unsigned i = 0; i + shift < count; ++i)
      for (unsigned q = 0; q < 5; ++q)
        ASSERT_EQ(part[i * 5 + q], whole[(i + shift) * 5 + q])
            << "zb=" << zb0 + shift + i << " q=" << q << " shift=" << shift;
  }
  for (unsigned i = 0; i < count; i += 5) {
    const std::vector<float> single = fSums(zg, zb0 + i, 1);
    for (unsigned q = 0; q < 5; ++q) ASSERT_EQ(single[q], whole[i * 5 + q]) << "zb=" << zb0 + i;
  }
}

TEST(DBoundSums, IndependentOfVectorWidth) {
  const unsigned zg = 55, zb0 = 600, count = 11;
  const std::vector<float> wide = fSums(zg, zb0, count);
  std::vector<float> narrow(5 * count);
  fDSumsOneLane(fTables(), zg, zb0, count, narrow.data());
  for (unsigned i = 0; i < 5 * count; ++i)
    ASSERT_EQ(narrow[i], wide[i]) << "zb=" << zb0 + i / 5 << " q=" << i % 5;
}

// Skipping the samples whose bound lies below the running maximum changes no result: the
// sums equal those of the evaluation at every sample, bit for bit, on both grids and over
// runs longer than one chunk of vectors.
TEST(DBoundSums, SkippingChangesNothing) {
  struct Run {
    const DTables& (*tables)();
    unsigned zg, zbFirst, count;
  };
  const Run runs[] = {{fTables, 0, 0, 9}, {fTables, 611, 700, 101}, {fCoarseTables, 0, 0, 30},
                      {fCoarseTables, 13, 0, 30}, {fCoarseTables, 6, 3, 27}};
  for (const Run& r : runs) {
    const std::vector<float> skipping = fSums(r.zg, r.zbFirst, r.count, r.tables());
    std::vector<float> every(5 * r.count);
    fDSumsExhaustive(r.tables(), r.zg, r.zbFirst, r.count, every.data());
    for (unsigned i = 0; i < 5 * r.count; ++i)
      ASSERT_EQ(skipping[i], every[i])
          << "zg=" << r.zg << " zb=" << r.zbFirst + i / 5 << " q=" << i % 5;
  }
}

// Every instruction set that was compiled and that this processor runs gives the same sums
// bit for bit: the values use only correctly rounded products, sums and square roots, in
// the same order on every target, and no fused multiply-adds.
TEST(DBoundSums, InstructionSets) {
  const unsigned zg = 700, zb0 = 123, count = 9;
  std::vector<int64_t> targets;
  for (int bit = 0; bit < 63; ++bit) {
    const int64_t t = int64_t{1} << bit;
    if ((t & HWY_TARGETS & hwy::SupportedTargets()) != 0) targets.push_back(t);
  }
  std::vector<std::vector<float>> sums;
  std::vector<unsigned> lanes;
  for (const int64_t t : targets) {
    hwy::SetSupportedTargetsForTest(t);
    lanes.push_back(fDLanes());
    sums.push_back(fSums(zg, zb0, count));
    EXPECT_STREQ(fDTargetName(), hwy::TargetName(t));  // the name follows the dispatch
    std::printf("%s: %u lanes\n", fDTargetName(), lanes.back());
  }
  hwy::SetSupportedTargetsForTest(0);
  std::printf("dispatched: %s\n", fDTargetName());
  ASSERT_FALSE(targets.empty());
  for (std::size_t a = 0; a < targets.size(); ++a)
    for (std::size_t b = a + 1; b < targets.size(); ++b)
      for (unsigned i = 0; i < 5 * count; ++i)
        ASSERT_EQ(sums[a][i], sums[b][i])
            << hwy::TargetName(targets[a]) << " (" << lanes[a] << " lanes) vs "
            << hwy::TargetName(targets[b]) << " (" << lanes[b] << " lanes), i=" << i;
}

}  // namespace
}  // namespace quorvex
