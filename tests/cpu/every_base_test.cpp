// The float CPU path in every digit base against the independent __float128 oracle of
// tests/support/base_oracle.h, and the properties of its code that must hold in every base.
//
// The tolerance of single precision. The oracle evaluates the definitions with the exact
// 1/rho; the float path differs from it by
//  (1) its roundings: e(s), e(c y) (or their half turns) rounded from double, their float
//      product u, and the harmonics u^h by one complex product each: at most about
//      (1.5 + a/2) ulps of 2^-23 each, which the weights j, j^2 carry into R0, T1, R2 relative
//      to their largest values; the level-0 values rounded once from double; and a few float
//      products and sums per part. Together at most (a/2 + 8) 2^-23 of the largest value of
//      dabs, the value at the first sample of the origin where every term of every factor is 1
//      (every part of dabs is largest there: all its terms align);
//  (2) the phase coefficient c, the float invRho, in place of 1/rho: theta1 moves by
//      (c - 1/rho)(y - b), and every term of a level-1 sum, e(k theta1) with k < a, by at most
//      2 pi (a - 1) times that relative to its modulus;
// so a sample's dabs lies within eps(a) top of the oracle's, with
// eps(a) = (a/2 + 8) 2^-23 + 2 pi (a - 1) |c - 1/rho| max(1, ymax) (eabs has no term (2): it
// does not depend on theta1). A block maximum inherits the bound of its samples; a sum of n
// block maxima adds n of them and its own n single-precision additions, each within 2^-24 of
// the sum. The errors seen are 5 to 50 times smaller (the printed figures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/digit_base.h"
#include "base/tile_backend.h"
#include "cpu/cpu_backend.h"
#include "cpu/d_bound_simd.h"
#include "cpu/level0_table.h"
#include "tests/support/base_oracle.h"

namespace quorvex {
namespace {

double fD(__float128 x) { return static_cast<double>(x); }

// The largest y of the D blocks, (dLastBlock + 1)/a.
double fYMax(const DigitBase& base) { return (base.dLastBlock + 1.0) / base.a; }

// eps(a) of the header, for dabs (withPhase) or eabs.
double fSampleEps(const DigitBase& base, const TaylorConstants& k, bool withPhase) {
  const double a = base.a;
  const double rounding = (a / 2 + 8) * std::ldexp(1.0, -23);
  if (!withPhase) return rounding;
  const double invRho = 2.0 / (a + std::sqrt(a * a + 4.0));
  const double pi = 3.14159265358979323846;
  return rounding + 2 * pi * (a - 1) * std::fabs(k.invRho - invRho) * std::max(1.0, fYMax(base));
}

// The tolerance of a sum of `blocks` block maxima whose samples lie within eps top.
double fSumTolerance(unsigned blocks, double eps, double top, double sum) {
  return blocks * (eps * top + std::ldexp(1.0, -24) * sum);
}

std::string fWhere(unsigned a, unsigned zg, unsigned zb, unsigned q) {
  return "a = " + std::to_string(a) + ", zg = " + std::to_string(zg) +
         ", zb = " + std::to_string(zb) + ", q = " + std::to_string(q);
}

// Bases with both parities, the golden ratio (a = 1, D-factors of one term), and the largest.
const unsigned sampleBases[] = {1, 2, 3, 4, 5, 7, 10, 16};

// dabs, |D| and the skipping bound at random samples, eabs and |E| from the level-0 table,
// against the oracle.
TEST(EveryBase, SampleValuesMatchTheOracle) {
  const RunParameters grid{3, 4, 6};
  for (const unsigned a : sampleBases) {
    const DigitBase base = fDigitBase(a);
    const DTables t = fDTables(grid, base);
    const OracleSample top = fOracleSample(a, grid, 0, 0, 0, 0, 0);
    const double dEps = fSampleEps(base, t.constants, true);
    const double eEps = fSampleEps(base, t.constants, false);
    std::mt19937 rng(a);
    double dWorst = 0, eWorst = 0;
    for (int i = 0; i < 200; ++i) {
      const unsigned zg = rng() % (grid.mg + 1), zb = rng() % (grid.mb + 1), q = rng() % a;
      const unsigned n = rng() % (base.dLastBlock + 1), zy = rng() % (grid.my + 1);
      const std::string where = fWhere(a, zg, zb, q) + ", n = " + std::to_string(n) +
                                ", zy = " + std::to_string(zy);
      const OracleSample o = fOracleSample(a, grid, zg, zb, q, n, zy);
      const DTerms x = fDTerms(t, zg, zb, q, n, zy);
      const ETerms e = fETerms(grid, base, q, n, zy);
      EXPECT_LE(std::fabs(x.dabs - fD(o.dabs)), dEps * fD(top.dabs)) << where;
      EXPECT_LE(std::fabs(x.d - fD(o.d)), dEps * fD(top.d)) << where;
      EXPECT_LE(std::fabs(e.eabs - fD(o.eabs)), eEps * fD(top.eabs)) << where;
      EXPECT_LE(std::fabs(e.e - fD(o.e)), eEps * fD(top.e)) << where;
      // The skipping bound is the triangle inequality: above dabs, up to the skip's slack.
      ASSERT_GE(x.bound, x.dabs * (1.0f - 1.0f / 65536.0f)) << where;
      dWorst = std::max(dWorst, std::fabs(x.dabs - fD(o.dabs)) / fD(top.dabs));
      eWorst = std::max(eWorst, std::fabs(e.eabs - fD(o.eabs)) / fD(top.eabs));
    }
    std::printf("a = %2u: dabs within %.3g of its largest value (tolerance %.3g), eabs %.3g "
                "(%.3g)\n",
                a, dWorst, dEps, eWorst, eEps);
  }
}

// Every grid point of a small grid through the tile seam, as a run computes it: channel 0 the
// largest D block sum over the a residues, channel 1 the largest E block sum, against the
// oracle's. Also the bases of the report (a = 1, 2, 3, 7 and 5) on a finer y grid, per residue,
// where |D| weighs more than the Taylor terms.
TEST(EveryBase, TheFloatRunMatchesTheOracle) {
  const RunParameters grid{2, 3, 4};
  for (const unsigned a : {1u, 2u, 3u, 5u, 7u}) {
    const DigitBase base = fDigitBase(a);
    ASSERT_EQ(base.dLastBlock, fOracleLastBlock(a, 2));
    ASSERT_EQ(base.eLastBlock, fOracleLastBlock(a, 3));
    const TaylorConstants k = fTaylorConstants(a);
    const OracleSample top = fOracleSample(a, grid, 0, 0, 0, 0, 0);
    const double dEps = fSampleEps(base, k, true), eEps = fSampleEps(base, k, false);

    std::vector<float> out(outputFloats, -1.0f);
    CpuBackend* backend = fCreateCpuBackend(grid, base, 2);
    const TileBackend tiles = fCpuTileBackend(backend);
    ASSERT_TRUE(tiles.fComputeTile(tiles.state, 0, 0, 1, 1, out.data()));
    fDestroyCpuBackend(backend);

    double eOracle = 0;
    for (unsigned q = 0; q < a; ++q)
      eOracle = std::max(eOracle, fD(fOracleSums(a, grid, 0, 0, q, true).eabs));
    const double eTolerance =
        fSumTolerance(base.eLastBlock + 1, eEps, fD(top.eabs), eOracle);
    double dWorst = 0, dOrigin = 0;
    for (unsigned zg = 0; zg <= grid.mg; ++zg)
      for (unsigned zb = 0; zb <= grid.mb; ++zb) {
        double dOracle = 0;
        for (unsigned q = 0; q < a; ++q)
          dOracle = std::max(dOracle, fD(fOracleSums(a, grid, zg, zb, q, false).dabs));
        if (zg == 0 && zb == 0) dOrigin = dOracle;
        const float dsup = out[(zg * tileSize + zb) * 2], esup = out[(zg * tileSize + zb) * 2 + 1];
        EXPECT_LE(std::fabs(dsup - dOracle),
                  fSumTolerance(base.dLastBlock + 1, dEps, fD(top.dabs), dOracle))
            << fWhere(a, zg, zb, 0) << " dsup " << dsup << " oracle " << dOracle;
        EXPECT_LE(std::fabs(esup - eOracle), eTolerance)
            << fWhere(a, zg, zb, 0) << " esup " << esup << " oracle " << eOracle;
        dWorst = std::max(dWorst, std::fabs(dsup - dOracle) / dOracle);
      }
    std::printf("a = %u, grid 2,3,4: at (0, 0) dsup %.9g (oracle %.9g), esup %.9g (oracle "
                "%.9g); dsup within %.3g relative\n",
                a, out[0], dOrigin, out[1], eOracle, dWorst);
  }
}

// Per residue on a grid with 25 samples per block, where |D| weighs more than the Taylor
// terms: the D sums at two points and the E sums.
TEST(EveryBase, ResidueSumsMatchTheOracleOnAFinerGrid) {
  const RunParameters grid{40, 40, 24};
  const struct {
    unsigned zg, zb;
  } points[] = {{0, 0}, {17, 23}};
  for (const unsigned a : {1u, 2u, 3u, 4u, 7u}) {
    const DigitBase base = fDigitBase(a);
    const DTables t = fDTables(grid, base);
    const OracleSample top = fOracleSample(a, grid, 0, 0, 0, 0, 0);
    const double dEps = fSampleEps(base, t.constants, true);
    const double eEps = fSampleEps(base, t.constants, false);
    std::vector<float> esums(a);
    fESums(grid, base, esums.data());
    double dWorst = 0, eWorst = 0;
    for (unsigned q = 0; q < a; ++q) {
      const double e = fD(fOracleSums(a, grid, 0, 0, q, true).eabs);
      EXPECT_LE(std::fabs(esums[q] - e),
                fSumTolerance(base.eLastBlock + 1, eEps, fD(top.eabs), e))
          << fWhere(a, 0, 0, q) << " " << esums[q] << " oracle " << e;
      eWorst = std::max(eWorst, std::fabs(esums[q] - e) / e);
    }
    for (const auto& p : points) {
      std::vector<float> dsums(a);
      fDSums(t, p.zg, p.zb, 1, dsums.data());
      for (unsigned q = 0; q < a; ++q) {
        const double d = fD(fOracleSums(a, grid, p.zg, p.zb, q, false).dabs);
        EXPECT_LE(std::fabs(dsums[q] - d),
                  fSumTolerance(base.dLastBlock + 1, dEps, fD(top.dabs), d))
            << fWhere(a, p.zg, p.zb, q) << " " << dsums[q] << " oracle " << d;
        dWorst = std::max(dWorst, std::fabs(dsums[q] - d) / d);
      }
    }
    std::printf("a = %u, grid 40,40,24: D sums within %.3g relative, E sums %.3g\n", a, dWorst,
                eWorst);
  }
}

// Skipping the samples whose bound lies below the running maximum changes no result, the
// vector width changes none, in every base; and at a = 5 the general code gives the bits of
// the code specialised for it.
TEST(EveryBase, SkippingAndTheVectorWidthChangeNoBit) {
  const RunParameters grids[] = {{13, 29, 37}, {800, 800, 60}};
  for (unsigned a = 1; a <= maxBase; ++a)
    for (const RunParameters& grid : grids) {
      const DTables t = fDTables(grid, fDigitBase(a));
      const unsigned zg = grid.mg / 3, zbFirst = grid.mb / 2 - 5, count = 11;
      std::vector<float> skipping(a * count), every(a * count), narrow(a * count);
      fDSums(t, zg, zbFirst, count, skipping.data());
      fDSumsExhaustive(t, zg, zbFirst, count, every.data());
      fDSumsOneLane(t, zg, zbFirst, count, narrow.data());
      for (unsigned i = 0; i < a * count; ++i) {
        ASSERT_EQ(skipping[i], every[i]) << fWhere(a, zg, zbFirst + i / a, i % a);
        ASSERT_EQ(skipping[i], narrow[i]) << fWhere(a, zg, zbFirst + i / a, i % a);
      }
    }
}

TEST(EveryBase, TheGeneralCodeGivesTheBitsOfTheA5Code) {
  for (const RunParameters& grid : {RunParameters{}, RunParameters{13, 29, 37}}) {
    const DTables t = fDTables(grid, fDigitBase(5));
    for (const unsigned zg : {0u, grid.mg / 2, grid.mg}) {
      const unsigned count = std::min(grid.mb + 1, 20u);
      std::vector<float> special(5 * count), general(5 * count);
      fDSums(t, zg, 0, count, special.data());
      fDSumsGeneral(t, zg, 0, count, general.data());
      for (unsigned i = 0; i < 5 * count; ++i)
        ASSERT_EQ(special[i], general[i]) << fWhere(5, zg, i / 5, i % 5);
    }
  }
}

}  // namespace
}  // namespace quorvex
