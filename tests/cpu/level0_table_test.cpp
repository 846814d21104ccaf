// The level-0 table and the E sums against the definitions and the kernel transcription.
#include "cpu/level0_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/cpu/exact_sample.h"
#include "tests/cpu/kernel_transcription.h"
#include "tests/cpu/part_errors.h"
#include "tests/support/near_relative.h"

namespace quorvex {
namespace {

using cx = std::complex<long double>;
const long double twoPi = 6.283185307179586476925286766559005768L;

struct Sample {
  unsigned n;
  unsigned zy;
};

// The default grid, and one whose y steps per unit, 5 * 37, are odd and no multiple of 8.
const RunParameters grids[] = {{800, 800, 800}, {13, 29, 37}};

// Block starts and ends, the first and last D block, the last E block, a few inside, and
// random ones.
std::vector<Sample> fSamples(const RunParameters& grid) {
  const unsigned my = grid.my;
  std::vector<Sample> samples = {{0, 0},  {0, 1},       {0, my / 2}, {0, my},   {1, 0},
                                 {4, my - 1}, {27, 0},  {27, my},    {28, 0},   {99, my / 7},
                                 {141, 0},    {141, my}};
  std::mt19937 rng(20240601);
  for (int i = 0; i < 300; ++i)
    samples.push_back(
        {static_cast<unsigned>(rng() % 142), static_cast<unsigned>(rng() % (my + 1))});
  return samples;
}

std::string fWhere(const RunParameters& grid, unsigned q, Sample s) {
  return "grid " + std::to_string(grid.mg) + "," + std::to_string(grid.mb) + "," +
         std::to_string(grid.my) + " q=" + std::to_string(q) + " n=" + std::to_string(s.n) +
         " zy=" + std::to_string(s.zy);
}

// A value computed in double and rounded to float once lies within half an ulp of the exact
// value, up to the double rounding (here below 1e-12 in absolute terms: the terms are at most
// 16 * 39.5 in modulus). The ulp is the spacing of the floats at the exact value, 2^-149 in the
// subnormal range and so at an exact zero (which has no exponent: std::ilogb(0) is
// FP_ILOGB0), where the check holds the value to 1e-12.
void fExpectRounded(float actual, long double exact, const char* what, const std::string& where) {
  const float rounded = static_cast<float>(exact);
  const long double subnormalUlp = std::ldexp(1.0L, -149);
  const long double ulp =
      rounded == 0.0f ? subnormalUlp
                      : std::max(std::ldexp(1.0L, std::ilogb(rounded) - 23), subnormalUlp);
  EXPECT_LE(std::fabs(actual - exact), ulp / 2 + 1e-12L)
      << what << " " << where << " actual=" << actual;
}

const DigitBase base5 = fDigitBase(5);

void fExpectRowRounded(const RunParameters& grid, Sample s) {
  const Level0Row row = fLevel0Row(grid, base5, s.n, s.zy);
  const long double y = (static_cast<long double>(grid.my) * s.n + s.zy) / (5.0L * grid.my);
  const std::string where = fWhere(grid, 0, s);
  const cx e5 = std::polar(1.0L, twoPi * 5.0L * y);
  fExpectRounded(row.b[0], e5.real(), "b.re", where);
  fExpectRounded(row.b[1], e5.imag(), "b.im", where);
  // The y part of the level-1 phase, with the kernel's literal for 1/rho.
  const cx yr = std::polar(1.0L, twoPi * static_cast<long double>(1.925824e-1f) * y);
  fExpectRounded(row.yr[0], yr.real(), "yr.re", where);
  fExpectRounded(row.yr[1], yr.imag(), "yr.im", where);
  for (unsigned q = 0; q < 5; ++q) {
    const std::string whereQ = fWhere(grid, q, s);
    cx a = 0, ay = 0, ayy = 0;
    for (int k = 0; k <= 4; ++k) {
      const cx u = std::polar(1.0L, twoPi * k * (y + q / 5.0L));
      a += u;
      ay += cx(0.0L, 1.0L) * static_cast<long double>(6.2831853e0f) *
            static_cast<long double>(k) * u;
      ayy -= static_cast<long double>(3.9478418e1f) * static_cast<long double>(k * k) * u;
    }
    const Level0Q l = fLevel0Q(grid, base5, q, s.n, s.zy);
    fExpectRounded(l.a[0], a.real(), "a.re", whereQ);
    fExpectRounded(l.a[1], a.imag(), "a.im", whereQ);
    fExpectRounded(l.ay[0], ay.real(), "ay.re", whereQ);
    fExpectRounded(l.ay[1], ay.imag(), "ay.im", whereQ);
    fExpectRounded(l.ayy[0], ayy.real(), "ayy.re", whereQ);
    fExpectRounded(l.ayy[1], ayy.imag(), "ayy.im", whereQ);
    fExpectRounded(l.absA, std::abs(a), "|a|", whereQ);
    fExpectRounded(l.absAy, std::abs(ay), "|ay|", whereQ);
    fExpectRounded(l.absAyy, std::abs(ayy), "|ayy|", whereQ);
  }
}

TEST(Level0Table, RowsAreTheRoundedFactorsAndDerivatives) {
  for (const RunParameters& grid : grids)
    for (const Sample s : fSamples(grid)) fExpectRowRounded(grid, s);
}

// The D table holds the rows of the D blocks and one level-0 class per residue class
// (n + q) mod a: the class that residue q of block n reads is that sample's own quantities.
TEST(Level0Table, DTableHoldsTheRowsAndTheClassesOfTheDBlocks) {
  for (const unsigned a : {1u, 2u, 5u, 7u})
    for (const RunParameters& grid : grids) {
      const DigitBase base = fDigitBase(a);
      const unsigned samples = grid.my + 1;
      const Level0DTable table = fLevel0DTable(grid, base);
      ASSERT_EQ(table.a, a);
      ASSERT_EQ(table.samples, samples);
      ASSERT_EQ(table.rows.size(), std::size_t{base.dLastBlock + 1} * samples);
      ASSERT_EQ(table.classes.size(), std::size_t{a} * samples);
      const unsigned last = base.dLastBlock;
      for (const Sample s : {Sample{0, 0}, Sample{last / 2, grid.my / 2 + 1}, Sample{last, grid.my}}) {
        const Level0Row expected = fLevel0Row(grid, base, s.n, s.zy);
        const Level0Row& actual = table.rows[s.n * samples + s.zy];
        EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << fWhere(grid, 0, s);
        for (unsigned q = 0; q < a; ++q) {
          const Level0Q expectedQ = fLevel0Q(grid, base, q, s.n, s.zy);
          const Level0Q& actualQ = table.classes[s.zy * a + (s.n + q) % a];
          EXPECT_EQ(std::memcmp(&actualQ, &expectedQ, sizeof actualQ), 0)
              << "a = " << a << " " << fWhere(grid, q, s);
        }
      }
    }
}

// At the first sample every phase is 0: Di_0_ = 5, Ei_0_ = 1, and the derivatives are
// 2 pi i (0+1+2+3+4) = 20 pi i and -4 pi^2 (0+1+4+9+16) = -120 pi^2 (with the literals).
TEST(Level0Table, FirstSampleIsExact) {
  const Level0Row row = fLevel0Row(RunParameters{}, base5, 0, 0);
  const Level0Q l = fLevel0Q(RunParameters{}, base5, 0, 0, 0);
  EXPECT_EQ(row.b[0], 1.0f);
  EXPECT_EQ(row.b[1], 0.0f);
  EXPECT_EQ(l.a[0], 5.0f);
  EXPECT_EQ(l.a[1], 0.0f);
  EXPECT_EQ(l.absA, 5.0f);
  EXPECT_EQ(l.ay[1], static_cast<float>(10.0 * double{6.2831853e0f}));
  EXPECT_EQ(l.ayy[0], static_cast<float>(-30.0 * double{3.9478418e1f}));
}

// eabs and its parts against the definitions, to 1e-6 of the largest value each part takes
// (at theta0 = 0, where every term of the level-0 factor is 1). eabs is computed in single
// precision from inputs rounded to float: a few roundings of relative size 2^-24 in each part.
TEST(Level0Table, ETermsMatchTheDefinitions) {
  double worst = 0;
  for (const RunParameters& grid : grids) {
    const ExactSample top = fExactSample(grid, 0, 0, 0, 0, 0);
    for (const Sample s : fSamples(grid))
      for (unsigned q = 0; q < 5; ++q) {
        const ExactSample x = fExactSample(grid, 0, 0, q, s.n, s.zy);
        const ETerms t = fETerms(grid, base5, q, s.n, s.zy);
        worst = std::max(worst, fExpectPartsNear({{"eabs", t.eabs, x.eabs, top.eabs},
                                                  {"|E|", t.e, x.e, top.e},
                                                  {"|E_y|", t.ey, x.ey, top.ey},
                                                  {"|E_gy|", t.egy, x.egy, top.egy},
                                                  {"|E_by|", t.eby, x.eby, top.eby},
                                                  {"|E_yy|", t.eyy, x.eyy, top.eyy}},
                                                 1e-6, fWhere(grid, q, s)));
      }
  }
  std::printf("largest error relative to the part's largest value: %.3g\n", worst);
  // The value at the first sample from the kernel, about 5.39247, to its digits.
  EXPECT_NEAR(fETerms(RunParameters{}, base5, 0, 0, 0).eabs, 5.39247, 5e-6);
}

// E's block sums against the transcription of the kernel in double precision (the bound in
// exact arithmetic) and in single precision. Tolerance 2e-6 relative: the sums add 142 block
// maxima in single precision, and since the E block maxima repeat with period 5 in n (eabs
// depends on theta0 mod 1 alone), each addition onto a partial sum in [256, 512) rounds away
// the same bits every time: the rounding errors do not cancel but add up, to about -1.2e-6 of
// the sum here (the worst case, 142 half-ulps of 512, is 5e-6). The kernel's own single
// precision sums differ from the exact ones by up to 5e-7 (larger level-0 phase errors).
TEST(Level0Table, ESumsMatchTheKernel) {
  float esums[5];
  const float esup = fESums(RunParameters{}, base5, esums);
  const KernelPointBound exact = fKernelPointBoundDouble(0, 0);
  const KernelPointBound single = fKernelPointBound(0, 0);
  const double fromKernel[5] = {414.41, 410.10, 410.10, 414.41, 418.46};
  for (unsigned q = 0; q < 5; ++q) {
    EXPECT_TRUE(fNearRelative(esums[q], exact.esums[q], 2e-6)) << "q=" << q;
    EXPECT_TRUE(fNearRelative(esums[q], single.esums[q], 2e-6)) << "q=" << q;
    EXPECT_NEAR(esums[q], fromKernel[q], 0.005) << "q=" << q;
  }
  EXPECT_EQ(esup, esums[4]);  // reached at q = 4
  EXPECT_NEAR(esup, 418.46, 0.005);
}

}  // namespace
}  // namespace quorvex
