// The E row values of the certified sums (docs/certified-bound.md §7) at single level-0
// phases, and the E sums of their doubles, in several digit bases, against an Arb enclosure at
// 320 bits of the definition: eabs = |E| + sum_i |E_i| h_i
// + (1/2) sum_{i,j} |E_ij| h_i h_j with E = Di_0 Ei_1 and its derivatives by the product rule,
// and |E| = |A|. The 192-bit values lie within half their margin of the exact ones; with the
// margin they are on their side and within twice the margin; their doubles are on the same
// side and within a unit in the last place.
#include <acb.h>
#include <arb.h>
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/digit_base.h"
#include "certified/e_rows.h"
#include "certified/e_sums.h"

namespace quorvex {
namespace {

constexpr slong oracleBits = 320;

struct Ball {
  arb_t x;
  Ball() { arb_init(x); }
  ~Ball() { arb_clear(x); }
  Ball(const Ball&) = delete;
  Ball& operator=(const Ball&) = delete;
};
struct ComplexBall {
  acb_t x;
  ComplexBall() { acb_init(x); }
  ~ComplexBall() { acb_clear(x); }
  ComplexBall(const ComplexBall&) = delete;
  ComplexBall& operator=(const ComplexBall&) = delete;
};

// A factor and its derivatives along g, b, y (0, 1, 2): sum over k in [kFirst, kLast] of
// e(k theta), the phase theta having the gradient c.
struct Factor {
  ComplexBall v, d1[3], d2[3][3];
};

void fFactor(const arb_t theta, const Ball* c, int kFirst, int kLast, Factor& f) {
  Ball twoPiK, turns, cz;
  ComplexBall e, term;
  for (int k = kFirst; k <= kLast; ++k) {
    // e(k theta) = exp(pi i 2 k theta)
    arb_mul_si(turns.x, theta, 2 * k, oracleBits);
    acb_set_arb(term.x, turns.x);
    acb_exp_pi_i(e.x, term.x, oracleBits);
    acb_add(f.v.x, f.v.x, e.x, oracleBits);
    arb_const_pi(twoPiK.x, oracleBits);
    arb_mul_si(twoPiK.x, twoPiK.x, 2 * k, oracleBits);
    for (int i = 0; i < 3; ++i) {
      // d/dz e(k theta) = 2 pi k c_z i e(k theta)
      arb_mul(cz.x, twoPiK.x, c[i].x, oracleBits);
      acb_mul_arb(term.x, e.x, cz.x, oracleBits);
      acb_mul_onei(term.x, term.x);
      acb_add(f.d1[i].x, f.d1[i].x, term.x, oracleBits);
      for (int j = 0; j < 3; ++j) {
        Ball czw;
        arb_mul(czw.x, cz.x, twoPiK.x, oracleBits);
        arb_mul(czw.x, czw.x, c[j].x, oracleBits);
        acb_mul_arb(term.x, e.x, czw.x, oracleBits);
        acb_sub(f.d2[i][j].x, f.d2[i][j].x, term.x, oracleBits);
      }
    }
  }
}

// The exact eabs and |E| in the base a at the level-0 phase m/(a my), at the sample of block
// m / my, zy = m mod my, residue 0 of the point g = b = 0 (E's moduli do not depend on the
// point).
void fExactE(unsigned a, const RunParameters& grid, unsigned long m, Ball& eabs, Ball& e) {
  Ball rho, theta0, theta1, c0[3], c1[3], h[3], t;
  arb_sqrt_ui(rho.x, static_cast<unsigned long>(a) * a + 4, oracleBits);
  arb_add_ui(rho.x, rho.x, a, oracleBits);
  arb_mul_2exp_si(rho.x, rho.x, -1);
  arb_set_ui(theta0.x, m);
  arb_div_ui(theta0.x, theta0.x, static_cast<unsigned long>(a) * grid.my, oracleBits);
  arb_div(theta1.x, theta0.x, rho.x, oracleBits);  // g + c b + y/rho - q with g = b = q = 0
  arb_set_ui(c0[2].x, 1);
  arb_set_ui(c1[0].x, 1);
  arb_inv(c1[2].x, rho.x, oracleBits);
  arb_sub_ui(c1[1].x, c1[2].x, 1, oracleBits);
  arb_neg(c1[1].x, c1[1].x);
  const unsigned long steps[3] = {grid.mg, grid.mb, static_cast<unsigned long>(a) * grid.my};
  for (int i = 0; i < 3; ++i) {
    arb_one(h[i].x);
    arb_div_ui(h[i].x, h[i].x, steps[i], oracleBits);
  }
  Factor p, q;
  const int k = static_cast<int>(a);
  fFactor(theta0.x, c0, 0, k - 1, p);
  fFactor(theta1.x, c1, k, k, q);

  ComplexBall x, y;
  acb_mul(x.x, p.v.x, q.v.x, oracleBits);
  acb_abs(e.x, x.x, oracleBits);
  arb_set(eabs.x, e.x);
  for (int i = 0; i < 3; ++i) {
    acb_mul(x.x, p.d1[i].x, q.v.x, oracleBits);
    acb_addmul(x.x, p.v.x, q.d1[i].x, oracleBits);
    acb_abs(t.x, x.x, oracleBits);
    arb_addmul(eabs.x, t.x, h[i].x, oracleBits);
    for (int j = 0; j < 3; ++j) {
      acb_mul(y.x, p.d2[i][j].x, q.v.x, oracleBits);
      acb_addmul(y.x, p.d1[i].x, q.d1[j].x, oracleBits);
      acb_addmul(y.x, p.d1[j].x, q.d1[i].x, oracleBits);
      acb_addmul(y.x, p.v.x, q.d2[i][j].x, oracleBits);
      acb_abs(t.x, y.x, oracleBits);
      arb_mul(t.x, t.x, h[i].x, oracleBits);
      arb_mul(t.x, t.x, h[j].x, oracleBits);
      arb_mul_2exp_si(t.x, t.x, -1);
      arb_add(eabs.x, eabs.x, t.x, oracleBits);
    }
  }
}

// Whether value - exact lies certainly in [below - ulpBelow, above + ulpAbove] (value an MPFR
// number), the ends summed exactly: a unit in the last place of a double beside a margin far
// below it.
bool fGapIn(const mpfr_t value, const arb_t exact, double below, double above,
            double ulpBelow = 0.0, double ulpAbove = 0.0) {
  Ball v, gap, end, ulp;
  arf_set_mpfr(arb_midref(v.x), value);
  arb_sub(gap.x, v.x, exact, oracleBits);
  arb_set_d(end.x, below);
  arb_set_d(ulp.x, ulpBelow);
  arb_sub(end.x, end.x, ulp.x, oracleBits);
  const bool low = arb_ge(gap.x, end.x);
  arb_set_d(end.x, above);
  arb_set_d(ulp.x, ulpAbove);
  arb_add(end.x, end.x, ulp.x, oracleBits);
  return low && arb_le(gap.x, end.x);
}
bool fGapIn(double value, const arb_t exact, double below, double above, double ulpBelow = 0.0,
            double ulpAbove = 0.0) {
  mpfr_t v;
  mpfr_init2(v, 53);
  mpfr_set_d(v, value, MPFR_RNDN);
  const bool in = fGapIn(v, exact, below, above, ulpBelow, ulpAbove);
  mpfr_clear(v);
  return in;
}

std::string fText(const arb_t x) {
  char* s = arb_get_str(x, 40, 0);
  std::string text(s);
  flint_free(s);
  return text;
}

void fExpectRow(const ERowSetup& setup, const RunParameters& grid, unsigned long m) {
  SCOPED_TRACE(::testing::Message() << "a = " << setup.a << ", grid " << grid.mg << ","
                                    << grid.mb << "," << grid.my << ", phase " << m << "/"
                                    << setup.rootCount);
  ERowSample s;
  fERowSample(setup, m, s);
  Ball eabs, e;
  fExactE(setup.a, grid, m, eabs, e);
  const double me = setup.margins.eabs, ma = setup.margins.absA;
  const double ulpE = std::ldexp(1.0, std::ilogb(s.upper) - 52);
  EXPECT_TRUE(fGapIn(s.eabs.x, eabs.x, -me / 2, me / 2)) << fText(eabs.x);
  EXPECT_TRUE(fGapIn(s.upperValue.x, eabs.x, 0, 2 * me)) << fText(eabs.x);
  EXPECT_TRUE(fGapIn(s.upper, eabs.x, 0, 2 * me, 0, ulpE)) << std::hexfloat << s.upper;
  EXPECT_TRUE(fGapIn(s.absA.x, e.x, -ma / 2, ma / 2)) << fText(e.x);
  EXPECT_TRUE(fGapIn(s.lowerValue.x, e.x, -2 * ma, 0)) << fText(e.x);
  if (s.lower > 0.0) {
    const double ulpA = std::ldexp(1.0, std::ilogb(s.lower) - 52);
    EXPECT_TRUE(fGapIn(s.lower, e.x, -2 * ma, 0, ulpA, 0)) << std::hexfloat << s.lower;
  } else {
    EXPECT_TRUE(fGapIn(0.0, e.x, -4 * ma, 0)) << "lower value 0 at |E| = " << fText(e.x);
  }
}

// Every phase of two small grids in each base; at the default grid and a = 5 the phases where
// |A| is largest (m = 0) or 0 (m = my, 2 my, ...: A = (1 - e(m/my)) / (1 - e(m/(5 my))) = 0)
// and seeded random ones.
TEST(CertifiedERows, EveryRowValueOnItsSideOfTheExactValueWithinItsMargin) {
  for (const unsigned a : {5u, 1u, 2u, 3u, 7u, 16u})
    for (const RunParameters& grid : {RunParameters{1, 1, 1}, RunParameters{7, 3, 5}}) {
      ERowSetup setup;
      fSetERowSetup(grid, fDigitBase(a), setup);
      for (unsigned long m = 0; m < setup.rootCount; ++m) fExpectRow(setup, grid, m);
    }
  const RunParameters grid{800, 800, 800};
  ERowSetup setup;
  fSetERowSetup(grid, fDigitBase(5), setup);
  std::vector<unsigned long> phases = {0, 1, 799, 800, 801, 1600, 3999};
  std::mt19937 random(1224);
  std::uniform_int_distribution<unsigned long> phase(0, setup.rootCount - 1);
  for (int i = 0; i < 150; ++i) phases.push_back(phase(random));
  for (unsigned long m : phases) fExpectRow(setup, grid, m);
}

// The E sums of fCertifiedESums on their sides of the exact rational sums (GMP) of their row
// doubles, the row maxima recomputed from fERowSample, within 2 ulp per addition.
void fExpectESums(unsigned a, const RunParameters& grid) {
  SCOPED_TRACE(::testing::Message() << "a = " << a << ", grid " << grid.mg << "," << grid.mb
                                    << "," << grid.my);
  const DigitBase base = fDigitBase(a);
  ERowSetup setup;
  fSetERowSetup(grid, base, setup);
  double rowUpper[maxBase] = {}, rowLower[maxBase] = {};
  ERowSample s;
  for (unsigned r = 0; r < a; ++r)
    for (unsigned zy = 0; zy <= grid.my; ++zy) {
      fERowSample(setup, (std::size_t{grid.my} * r + zy) % setup.rootCount, s);
      rowUpper[r] = std::fmax(rowUpper[r], s.upper);
      rowLower[r] = std::fmax(rowLower[r], s.lower);
    }
  const ESums sums = fCertifiedESums(grid, base, 2);
  for (unsigned q = 0; q < a; ++q) {
    mpq_class upper = 0, lower = 0;
    for (unsigned n = 0; n <= base.eLastBlock; ++n) {
      upper += rowUpper[(n + q) % a];
      lower += rowLower[(n + q) % a];
    }
    const double ulpUpper = std::nextafter(sums.upper[q], INFINITY) - sums.upper[q];
    const double ulpLower = std::nextafter(sums.lower[q], INFINITY) - sums.lower[q];
    const mpq_class blocks = 2 * (base.eLastBlock + 1);
    EXPECT_GE(mpq_class(sums.upper[q]), upper) << "q " << q << std::hexfloat << " " << sums.upper[q];
    EXPECT_LE(mpq_class(sums.upper[q]), upper + blocks * ulpUpper) << "q " << q;
    EXPECT_LE(mpq_class(sums.lower[q]), lower) << "q " << q << std::hexfloat << " " << sums.lower[q];
    EXPECT_GE(mpq_class(sums.lower[q]), lower - blocks * ulpLower) << "q " << q;
  }
}

TEST(CertifiedERows, SumsBoundTheExactSumsOfTheirRowValues) {
  for (const unsigned a : {5u, 1u, 2u, 3u, 7u, 16u})
    for (const RunParameters& grid : {RunParameters{3, 2, 50}, RunParameters{1, 1, 1}})
      fExpectESums(a, grid);
}

}  // namespace
}  // namespace quorvex
