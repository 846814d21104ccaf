// The grid points that the certified run leaves out (docs/certified-bound.md §12), layer by
// layer: the reduced phases and their distances against exact phases (MPFR at 256 bits); the
// Lipschitz constants against the formula of §12.1 recomputed in MPFR from the definitions of
// A, T1, T2 (not from the run's tables) and against the slopes of the __float128 oracle's block
// sums; the cutoff against its exact rational value; and the pruned walk against the exhaustive
// one: the same bits, and every point left out provably below both maxima.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

#include "base/digit_base.h"
#include "certified/certified_grid.h"
#include "certified/d_sums_simd.h"
#include "certified/grid_pruning.h"
#include "certified/phase_tables.h"
#include "tests/certified/mpfr_number.h"
#include "tests/certified/quad_oracle.h"

namespace quorvex {
namespace {

using Mp = MpfrNumber;

// c = 1 - 1/rho, rho = (a + sqrt(a^2 + 4))/2.
void fSetC(unsigned a, mpfr_t c) {
  Mp rho;
  mpfr_set_ui(rho.x, a * a + 4, MPFR_RNDN);
  mpfr_sqrt(rho.x, rho.x, MPFR_RNDN);
  mpfr_add_ui(rho.x, rho.x, a, MPFR_RNDN);
  mpfr_div_2ui(rho.x, rho.x, 1, MPFR_RNDN);
  mpfr_ui_div(c, 1, rho.x, MPFR_RNDN);
  mpfr_ui_sub(c, 1, c, MPFR_RNDN);
}

// The exact phase s = zg/mg + c zb/mb less the whole number that brings it nearest to
// `sigma` (the reduced phase of the code under test), into t.
void fSetNearPhase(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb, double sigma,
                   mpfr_t t) {
  Mp c, b;
  fSetC(a, c.x);
  mpfr_set_ui(t, zg, MPFR_RNDN);
  mpfr_div_ui(t, t, grid.mg, MPFR_RNDN);
  mpfr_mul_ui(b.x, c.x, zb, MPFR_RNDN);
  mpfr_div_ui(b.x, b.x, grid.mb, MPFR_RNDN);
  mpfr_add(t, t, b.x, MPFR_RNDN);
  mpfr_sub_d(b.x, t, sigma, MPFR_RNDN);
  mpfr_round(b.x, b.x);
  mpfr_sub(t, t, b.x, MPFR_RNDN);
}

TEST(GridPruning, ReducedPhasesAndTheirDistancesHoldTheExactOnes) {
  struct Case {
    unsigned a;
    RunParameters grid;
  };
  const Case cases[] = {{5, {800, 800, 800}}, {1, {3, 7, 1}}, {2, {1, 1, 1}}, {16, {999, 1, 5}},
                        {7, {16777216, 16777215, 1}}};
  std::mt19937 random(18);
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "a = " << k.a << ", mg " << k.grid.mg << ", mb "
                                      << k.grid.mb);
    const double c = fNearestC(k.a);
    struct Phase {
      double sigma;
      Mp exact;
    };
    std::vector<Phase> phases(400);
    for (std::size_t i = 0; i < phases.size(); ++i) {
      // The corners first, then points at random.
      const unsigned zg = i < 4 ? (i & 1) * k.grid.mg : random() % (k.grid.mg + 1);
      const unsigned zb = i < 4 ? (i >> 1) * k.grid.mb : random() % (k.grid.mb + 1);
      Phase& p = phases[i];
      p.sigma = fReducedPhase(k.grid, c, zg, zb);
      ASSERT_GE(p.sigma, 0.0);
      ASSERT_LT(p.sigma, 1.0);
      fSetNearPhase(k.a, k.grid, zg, zb, p.sigma, p.exact.x);
      Mp gap;
      mpfr_sub_d(gap.x, p.exact.x, p.sigma, MPFR_RNDN);
      EXPECT_LE(std::fabs(gap.fUp()), phaseError) << zg << ", " << zb;
    }
    for (std::size_t i = 0; i + 1 < phases.size(); ++i) {
      const Phase& x = phases[i];
      const Phase& y = phases[i + 1];
      const Phase& below = x.sigma <= y.sigma ? x : y;
      const Phase& above = x.sigma <= y.sigma ? y : x;
      for (const bool wrapped : {false, true}) {
        // The exact difference of the phases that the bound stands for, across the period
        // when wrapped: at or below the bound, by at most a few units of 2^-52.
        Mp exact;
        mpfr_sub(exact.x, above.exact.x, below.exact.x, MPFR_RNDN);
        if (wrapped) mpfr_add_ui(exact.x, exact.x, 1, MPFR_RNDN);
        const double bound = fPhaseDistanceUpper(below.sigma, above.sigma, wrapped);
        EXPECT_GE(bound, exact.fUp()) << std::hexfloat << below.sigma << " " << above.sigma;
        EXPECT_LE(bound, exact.fDown() + 0x1p-47);
      }
    }
  }
}

// The Lipschitz constants of §12.1 from the definitions, at 256 bits: per row r of the level-0
// phases theta0 = (my r + zy)/(a my), the largest |A|, |T1|, |T2| of A = sum_k e(k theta0),
// T1 = sum_k k e(k theta0), T2 = sum_k k^2 e(k theta0); then
//   L_q = 2 pi sum_n [ Am kA + T1m kT1 + T2m kT2 ]  over n = 0..dLastBlock, row (n + q) mod a,
//   kA = s1 + alpha1 s2 + alpha2 s3 + betaY s2/rho + betaGY s3/rho + betaYY s3/rho^2,
//   kT1 = betaY s1 + betaGY s2 + 2 betaYY s2/rho,   kT2 = betaYY s1.
// Rounded up to doubles. With `error` > 0 the row maxima are raised by s_0, s_1, s_2 times it:
// the rule for table entries whose components err by that much per unit of their bound.
std::vector<double> fExactLipschitz(unsigned a, const RunParameters& grid, double error = 0.0) {
  const unsigned my = grid.my;
  Mp pi, rho, c, h, hy, tmp;
  mpfr_const_pi(pi.x, MPFR_RNDN);
  fSetC(a, c.x);
  mpfr_ui_sub(rho.x, 1, c.x, MPFR_RNDN);
  mpfr_ui_div(rho.x, 1, rho.x, MPFR_RNDN);  // rho = 1/(1 - c)
  // H = 1/mg + c/mb, h_y = 1/(a my).
  mpfr_div_ui(h.x, c.x, grid.mb, MPFR_RNDN);
  mpfr_set_ui(tmp.x, 1, MPFR_RNDN);
  mpfr_div_ui(tmp.x, tmp.x, grid.mg, MPFR_RNDN);
  mpfr_add(h.x, h.x, tmp.x, MPFR_RNDN);
  mpfr_set_ui(hy.x, 1, MPFR_RNDN);
  mpfr_div_ui(hy.x, hy.x, a * my, MPFR_RNDN);
  auto power = [&](unsigned l) {
    unsigned long s = 0;
    for (unsigned k = 0; k < a; ++k) s += static_cast<unsigned long>(std::pow(k, l) + 0.5);
    return static_cast<double>(s);
  };
  const double s0 = power(0), s1 = power(1), s2 = power(2), s3 = power(3);
  // x = 2 pi H, y = 2 pi h_y: alpha1 = x, alpha2 = x^2/2, betaY = y, betaGY = x y,
  // betaYY = y^2/2.
  Mp x, y, kA, kT1, kT2, term;
  mpfr_mul(x.x, pi.x, h.x, MPFR_RNDN);
  mpfr_mul_2ui(x.x, x.x, 1, MPFR_RNDN);
  mpfr_mul(y.x, pi.x, hy.x, MPFR_RNDN);
  mpfr_mul_2ui(y.x, y.x, 1, MPFR_RNDN);
  Mp alpha2, betaGY, betaYY;
  mpfr_sqr(alpha2.x, x.x, MPFR_RNDN);
  mpfr_div_2ui(alpha2.x, alpha2.x, 1, MPFR_RNDN);
  mpfr_mul(betaGY.x, x.x, y.x, MPFR_RNDN);
  mpfr_sqr(betaYY.x, y.x, MPFR_RNDN);
  mpfr_div_2ui(betaYY.x, betaYY.x, 1, MPFR_RNDN);
  auto add = [&](mpfr_t sum, const mpfr_t factor, double weight, int rhoPower) {
    mpfr_mul_d(term.x, factor, weight, MPFR_RNDN);
    for (int i = 0; i < rhoPower; ++i) mpfr_div(term.x, term.x, rho.x, MPFR_RNDN);
    mpfr_add(sum, sum, term.x, MPFR_RNDN);
  };
  Mp one(1.0);
  mpfr_set_d(kA.x, 0, MPFR_RNDN);
  add(kA.x, one.x, s1, 0);
  add(kA.x, x.x, s2, 0);
  add(kA.x, alpha2.x, s3, 0);
  add(kA.x, y.x, s2, 1);
  add(kA.x, betaGY.x, s3, 1);
  add(kA.x, betaYY.x, s3, 2);
  mpfr_set_d(kT1.x, 0, MPFR_RNDN);
  add(kT1.x, y.x, s1, 0);
  add(kT1.x, betaGY.x, s2, 0);
  add(kT1.x, betaYY.x, 2 * s2, 1);
  mpfr_set_d(kT2.x, 0, MPFR_RNDN);
  add(kT2.x, betaYY.x, s1, 0);

  std::vector<Mp> row(a);
  Mp turn, re[3], im[3], cosine, sine, modulus, best[3], value;
  for (unsigned r = 0; r < a; ++r) {
    for (Mp& b : best) mpfr_set_d(b.x, 0, MPFR_RNDN);
    for (unsigned zy = 0; zy <= my; ++zy) {
      for (unsigned j = 0; j < 3; ++j) mpfr_set_d(re[j].x, 0, MPFR_RNDN), mpfr_set_d(im[j].x, 0, MPFR_RNDN);
      for (unsigned k = 0; k < a; ++k) {
        // e(k theta0), theta0 = (my r + zy)/(a my), as cos and sin of 2 pi k theta0.
        mpfr_set_ui(turn.x, 2 * k * (my * r + zy), MPFR_RNDN);
        mpfr_div_ui(turn.x, turn.x, a * my, MPFR_RNDN);
        mpfr_cospi(cosine.x, turn.x, MPFR_RNDN);
        mpfr_sinpi(sine.x, turn.x, MPFR_RNDN);
        const double weights[3] = {1.0, double(k), double(k) * k};
        for (unsigned j = 0; j < 3; ++j) {
          mpfr_mul_d(value.x, cosine.x, weights[j], MPFR_RNDN);
          mpfr_add(re[j].x, re[j].x, value.x, MPFR_RNDN);
          mpfr_mul_d(value.x, sine.x, weights[j], MPFR_RNDN);
          mpfr_add(im[j].x, im[j].x, value.x, MPFR_RNDN);
        }
      }
      for (unsigned j = 0; j < 3; ++j) {
        mpfr_hypot(modulus.x, re[j].x, im[j].x, MPFR_RNDN);
        mpfr_max(best[j].x, best[j].x, modulus.x, MPFR_RNDN);
      }
    }
    const double raise[3] = {s0 * error, s1 * error, s2 * error};
    for (unsigned j = 0; j < 3; ++j) mpfr_add_d(best[j].x, best[j].x, raise[j], MPFR_RNDN);
    mpfr_t& sum = row[r].x;
    mpfr_mul(sum, best[0].x, kA.x, MPFR_RNDN);
    mpfr_fma(sum, best[1].x, kT1.x, sum, MPFR_RNDN);
    mpfr_fma(sum, best[2].x, kT2.x, sum, MPFR_RNDN);
    mpfr_mul(sum, sum, pi.x, MPFR_RNDN);
    mpfr_mul_2ui(sum, sum, 1, MPFR_RNDN);
  }
  // The sums of the rows, rounded up to doubles.
  const DigitBase base = fDigitBase(a);
  std::vector<double> l(a);
  for (unsigned q = 0; q < a; ++q) {
    Mp sum(0.0);
    for (unsigned n = 0; n <= base.dLastBlock; ++n)
      mpfr_add(sum.x, sum.x, row[(n + q) % a].x, MPFR_RNDN);
    l[q] = sum.fUp();
  }
  return l;
}

TEST(GridPruning, LipschitzConstantsFollowTheWriteUpFromAbove) {
  struct Case {
    unsigned a;
    RunParameters grid;
  };
  const Case cases[] = {{5, {800, 800, 800}}, {1, {800, 800, 800}}, {2, {40, 30, 20}},
                        {3, {200, 200, 200}}, {7, {100, 300, 50}}, {16, {50, 50, 20}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "a = " << k.a);
    const LipschitzBounds l = fLipschitzBounds(fPhaseTables(k.grid, fDigitBase(k.a), 4));
    const std::vector<double> exact = fExactLipschitz(k.a, k.grid);
    for (unsigned q = 0; q < k.a; ++q) {
      // A bound at or above the formula; above it only by the entries' and constants'
      // errors and the upward roundings, far below 1e-12 relative. (At a = 1 D does not
      // depend on s: the constant is 0, or the double next to it.)
      EXPECT_GE(l.dabs[q], exact[q]) << "q " << q;
      EXPECT_LE(l.dabs[q], exact[q] * (1 + 1e-12) + 1e-300) << "q " << q;
    }
    if (k.a == 5 && k.grid == RunParameters{}) {
      // The entries' errors enter as the write-up says: with an error far above the rounding
      // of the constant, the constant still covers the raised row maxima, which it would not
      // without them.
      PhaseTables t = fPhaseTables(k.grid, fDigitBase(k.a), 4);
      t.entryError = 0x1p-20;
      const LipschitzBounds raised = fLipschitzBounds(t);
      const std::vector<double> exactRaised = fExactLipschitz(k.a, k.grid, 0x1p-20);
      for (unsigned q = 0; q < k.a; ++q) EXPECT_GE(raised.dabs[q], exactRaised[q]) << "q " << q;
      std::cout << "L_q at a = 5, default grid: " << l.dabs[0] << " " << l.dabs[1] << " "
                << l.dabs[2] << " " << l.dabs[3] << " " << l.dabs[4] << "\n";
    }
  }
}

TEST(GridPruning, LipschitzConstantsBoundTheOraclesSlopes) {
  // Neighbours in g, zb = 0: the phases differ by 1/mg exactly, and the slope of the oracle's
  // exact block sum of dabs between them is at most the constant. At random pairs, and at the
  // steepest pair of each grid (found by a scan over every zg and q), whose fraction of the
  // constant docs/certified-bound.md §12.4 states: the constant is not looser than that.
  struct Case {
    unsigned a;
    RunParameters grid;
    unsigned steepestZg, steepestQ;
    double steepest;  // the fraction of the constant the steepest pair reaches, to 3 digits
  };
  const Case cases[] = {{5, {400, 400, 40}, 81, 4, 0.167},
                        {3, {300, 300, 30}, 181, 1, 0.249},
                        {2, {200, 200, 30}, 104, 1, 0.329}};
  std::mt19937 random(12);
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "a = " << k.a);
    const LipschitzBounds l = fLipschitzBounds(fPhaseTables(k.grid, fDigitBase(k.a), 4));
    auto fraction = [&](unsigned zg, unsigned q) {
      const __float128 left = fQuadSums(k.a, k.grid, zg, 0, q, false).dabs;
      const __float128 right = fQuadSums(k.a, k.grid, zg + 1, 0, q, false).dabs;
      const double slope = static_cast<double>(fabsq(right - left) * k.grid.mg);
      EXPECT_LE(slope, l.dabs[q]) << "zg " << zg << ", q " << q;
      return slope / l.dabs[q];
    };
    double steepest = 0.0;
    for (int i = 0; i < 24; ++i) {
      const unsigned zg = random() % k.grid.mg, q = random() % k.a;
      steepest = std::max(steepest, fraction(zg, q));
    }
    EXPECT_LE(steepest, k.steepest + 5e-4);
    EXPECT_NEAR(fraction(k.steepestZg, k.steepestQ), k.steepest, 5e-4);
  }
}

TEST(GridPruning, TheCutoffLeavesRoomForTheRoundingOfTheSums) {
  // A computed upper sum is at most (F_q + 2 (n_D + 1) dabsMargin) times the factor of a point,
  // (1 + u)(1 + 3u)^(n_D + 1) (§12.3): one rounding of each block's upper value, then the
  // outward additions of the n_D + 1 blocks, each up to 1.5 ulp, nearly 3u, above its exact
  // sum. 1 + (2^-53 + 2^-60) lies just above the midpoint of 1 and 1 + 2u: it rounds to
  // 1 + 2u, which the step takes to 1 + 4u, 3u - 2^-60 above it (a factor 1 + 2u per addition
  // would not hold).
  const mpq_class u(1, mpz_class(1) << 53);
  const double y = 0x1.02p-53;
  const mpq_class exact = 1 + mpq_class(y);
  const double sum = std::nextafter(1.0 + y, HUGE_VAL);  // fUp(s + upper) of §5.3
  const mpq_class excess = (mpq_class(sum) - exact) / exact;
  EXPECT_GT(excess, mpq_class(29, 10) * u);
  EXPECT_LE(excess, 3 * u);
  // The cutoff lies below mUp over that factor, less the margins, exactly, and not far below.
  for (const unsigned a : {1u, 5u, 16u}) {
    const PhaseTables t = fPhaseTables({40, 40, 20}, fDigitBase(a), 4);
    const unsigned blocks = t.base.dLastBlock + 1;
    mpq_class factor = 1 + u;
    for (unsigned n = 0; n < blocks; ++n) factor *= 1 + 3 * u;
    for (const double mUp : {1.0, 26.0, 181.808434652, 3.1e3}) {
      const mpq_class bound =
          mpq_class(mUp) / factor - 2 * mpq_class(blocks) * mpq_class(t.dabsMargin);
      const double cutoff = fUpperCutoff(mUp, t);
      EXPECT_LE(mpq_class(cutoff), bound) << "a = " << a << ", " << mUp;
      EXPECT_GE(mpq_class(cutoff), bound - mpq_class(mUp) * mpq_class(1, mpz_class(1) << 40));
    }
  }
}

TEST(GridPruning, EachCandidateIsJudgedByItsNeighboursAcrossThePeriod) {
  // Ten points at sigma = j/10, positions 0 and 5 evaluated, L = 1, cutoff 10: an evaluated
  // point with upper sum 9.85 proves the points within 0.15 of it, one with 20 none. The
  // first point proves the last across the period; a point is left out only when every
  // residue is proven, by either neighbour.
  std::vector<double> sigma;
  for (int j = 0; j < 10; ++j) sigma.push_back(j / 10.0);
  const std::vector<std::size_t> done = {0, 5}, candidates = {1, 2, 3, 4, 6, 7, 8, 9};
  std::vector<std::size_t> slot(10, 0);
  slot[5] = 1;
  struct Case {
    unsigned a;
    std::vector<double> upper;  // a per evaluated point: position 0, then position 5
    std::vector<std::size_t> kept;
  };
  const Case cases[] = {{1, {9.85, 20}, {2, 3, 4, 6, 7, 8}},
                        {1, {20, 9.85}, {1, 2, 3, 7, 8, 9}},
                        {1, {9.85, 9.85}, {2, 3, 7, 8}},
                        {2, {9.85, 20, 9.85, 9.85}, {1, 2, 3, 7, 8, 9}},
                        {2, {9.85, 9.85, 20, 20}, {2, 3, 4, 6, 7, 8}},
                        {2, {9.85, 20, 20, 9.85}, {1, 2, 3, 4, 6, 7, 8, 9}}};
  for (const Case& k : cases) {
    LipschitzBounds l{};
    for (unsigned q = 0; q < k.a; ++q) l.dabs[q] = 1.0;
    const EvaluatedPoints evaluated{sigma, done, slot, k.upper};
    EXPECT_EQ(fKeptPositions(evaluated, candidates, k.a, l, 10.0, 2), k.kept)
        << "a = " << k.a << ", upper " << k.upper[0] << ", " << k.upper[1];
  }
}

// The pruned walk against the exhaustive one: the same four maxima, places and margins, bit
// for bit, and every point left out below both maxima, with a proof the test finds itself:
// for each residue some evaluated point i with U_q(i) + L_q d(p, i) below the cutoff, d the
// exact periodic distance of the phases (rounded up), the cutoff recomputed as
// min(dsup/(1 + 2^-43) - 2 (n_D + 1) dabsMargin, dlow).
TEST(GridPruning, PrunedWalkGivesTheExhaustiveBitsAndLeavesOutOnlyProvenPoints) {
  struct Case {
    unsigned a;
    RunParameters grid;
    unsigned stride;
  };
  // Grids fine enough that the Taylor terms leave room below the maxima (where much is left
  // out), and coarse or tiny ones, where nothing is.
  const Case cases[] = {{5, {200, 200, 200}, 32}, {2, {60, 60, 200}, 5}, {2, {60, 60, 200}, 32},
                        {3, {300, 300, 300}, 32}, {5, {60, 60, 40}, 3},  {5, {1, 1, 2}, 32},
                        {1, {6, 5, 4}, 2},        {7, {30, 30, 20}, 16}, {16, {12, 10, 6}, 4}};
  bool somePruned = false;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "a = " << k.a << ", grid " << k.grid.mg << ","
                                      << k.grid.mb << "," << k.grid.my << ", stride "
                                      << k.stride);
    const DigitBase base = fDigitBase(k.a);
    std::vector<unsigned char> evaluated;
    CertifiedGridWalk pruned;
    pruned.subsetStride = k.stride;
    pruned.evaluated = &evaluated;
    CertifiedGridWalk exhaustive;
    exhaustive.exhaustive = true;
    const CertifiedGridBounds p = fCertifiedGridBounds(k.grid, base, 3, {}, nullptr, pruned);
    const CertifiedGridBounds e = fCertifiedGridBounds(k.grid, base, 1, {}, nullptr, exhaustive);
    ASSERT_EQ(p.problem, "");
    for (const auto& [x, y] : {std::pair{p.dsup, e.dsup}, {p.dlow, e.dlow}, {p.esup, e.esup},
                               {p.elow, e.elow}}) {
      EXPECT_EQ(std::memcmp(&x.value, &y.value, sizeof x.value), 0) << x.value << " " << y.value;
      EXPECT_EQ(x.zg, y.zg);
      EXPECT_EQ(x.zb, y.zb);
      EXPECT_EQ(x.q, y.q);
    }
    EXPECT_EQ(std::memcmp(&p.margins, &e.margins, sizeof p.margins), 0);

    // Every point's sums, and the exact phases rounded to the nearest double.
    const PhaseTables t = fPhaseTables(k.grid, base, 2);
    const unsigned cols = k.grid.mb + 1;
    const std::size_t count = std::size_t{k.grid.mg + 1} * cols;
    ASSERT_EQ(evaluated.size(), count);
    std::vector<DPointSums> sums(count);
    std::vector<double> scratch(fDScratchSize(k.grid.my));
    for (unsigned zg = 0; zg <= k.grid.mg; ++zg)
      fCertifiedDSums(t, zg, 0, cols, scratch.data(), &sums[std::size_t{zg} * cols]);
    std::vector<double> phase(count);
    for (std::size_t i = 0; i < count; ++i) {
      Mp s;
      fSetNearPhase(k.a, k.grid, i / cols, i % cols, 0.5, s.x);  // in [-1/2, 3/2)
      mpfr_frac(s.x, s.x, MPFR_RNDN);
      if (mpfr_sgn(s.x) < 0) mpfr_add_ui(s.x, s.x, 1, MPFR_RNDN);
      phase[i] = mpfr_get_d(s.x, MPFR_RNDN);  // within 2^-53 of the exact reduced phase
    }
    const LipschitzBounds l = fLipschitzBounds(t);
    const double cutoff = std::min(
        mpq_class(mpq_class(e.dsup.value) / (1 + mpq_class(1, mpz_class(1) << 43)) -
                  2 * mpq_class(base.dLastBlock + 1) * mpq_class(t.dabsMargin))
            .get_d(),
        e.dlow.value);
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (evaluated[i]) continue;
      ++skipped;
      for (unsigned q = 0; q < k.a; ++q) {
        ASSERT_LT(sums[i].upper[q], e.dsup.value) << "point " << i << ", q " << q;
        ASSERT_LT(sums[i].lower[q], e.dlow.value) << "point " << i << ", q " << q;
        // Its own computed upper sum below the cutoff proves it at once; else some evaluated
        // point must.
        bool proven = sums[i].upper[q] < cutoff;
        for (std::size_t j = 0; j < count && !proven; ++j) {
          if (!evaluated[j]) continue;
          double d = std::fabs(phase[i] - phase[j]);
          d = std::nextafter(std::min(d, 1.0 - d), 1.0) + 0x1p-52;
          proven = sums[j].upper[q] + l.dabs[q] * d * (1 + 0x1p-50) < cutoff * (1 - 0x1p-50);
        }
        ASSERT_TRUE(proven) << "point " << i << ", q " << q;
      }
    }
    somePruned |= skipped > 0;
    std::cout << "a = " << k.a << ", stride " << k.stride << ": " << skipped << " of " << count
              << " points left out\n";
  }
  EXPECT_TRUE(somePruned);
}


// The forecast that a walk gives after its pilot: the points it will evaluate, against those it
// did (a count, the same on every machine), within a tenth on grids where much is left out and
// where nothing is; the exhaustive walk says all of them, with a pilot smaller than the grid
// and one that is all of it. The pilot is a part of the walk, so the bits are those of the
// test above.
TEST(GridPruning, TheForecastAfterThePilotHoldsThePointsEvaluated) {
  struct Case {
    unsigned a;
    RunParameters grid;
    bool exhaustive;
  };
  const Case cases[] = {{5, {200, 200, 200}, false}, {3, {300, 300, 60}, false},
                        {5, {400, 400, 60}, false},  {10, {150, 150, 40}, false},
                        {5, {60, 60, 40}, false},    {5, {60, 60, 40}, true},
                        {5, {100, 100, 20}, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "a = " << k.a << ", grid " << k.grid.mg << ","
                                      << k.grid.mb << "," << k.grid.my
                                      << (k.exhaustive ? ", exhaustive" : ", pruned"));
    CertifiedGridWalk walk;
    walk.exhaustive = k.exhaustive;
    CertifiedWalkForecast forecast;
    int calls = 0;
    walk.forecast = [&](const CertifiedWalkForecast& f) {
      forecast = f;
      ++calls;
    };
    const CertifiedGridBounds b =
        fCertifiedGridBounds(k.grid, fDigitBase(k.a), 3, {}, nullptr, walk);
    ASSERT_EQ(b.problem, "");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(forecast.points, b.work.points);
    EXPECT_GT(forecast.pilot, 0u);
    // About pilotPoints, and for the pruned walk a part of its first pass.
    if (k.exhaustive) {
      EXPECT_EQ(forecast.pilot, std::min(pilotPoints, b.work.points));
    } else {
      EXPECT_LE(forecast.pilot, std::min(b.work.subset, 2 * pilotPoints));
    }
    EXPECT_NEAR(static_cast<double>(forecast.evaluated) / static_cast<double>(b.work.evaluated),
                1.0, 0.1)
        << forecast.evaluated << " against " << b.work.evaluated << " of " << b.work.points;
    std::cout << "a = " << k.a << ": forecast " << forecast.evaluated << ", evaluated "
              << b.work.evaluated << " of " << b.work.points << "\n";
  }
}

}  // namespace
}  // namespace quorvex
