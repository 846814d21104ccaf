// The certified jet of |D|^2 and the global third-derivative bounds against the 113-bit oracle,
// at several digit bases.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/digit_base.h"
#include "enclosure/d_jet.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

// The bases tested besides a = 5: a = 1 (P = 1, D independent of s), a = 2, 3, 7 and the
// largest one.
const unsigned bases[] = {1, 2, 3, 5, 7, 16};

struct Point {
  unsigned q;
  double s;
  unsigned n;
  double u;
};

// Edges of the domain beside seeded random points, for the residues and the D blocks of a.
std::vector<Point> fPoints(unsigned a) {
  const unsigned last = fDigitBase(a).dLastBlock;
  std::vector<Point> points = {{0, 0.0, 0, 0.0}, {a - 1, 0.0, last, 1.0}, {a / 2, 0.5, last / 2, 0.5},
                               {(a + 1) / 2 % a, 0.999, last, 0.999}, {1 % a, 0.25, 0, 1.0}};
  std::mt19937_64 random(20261222 + a);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200; ++i)
    points.push_back({static_cast<unsigned>(random() % a), unit(random),
                      static_cast<unsigned>(random() % (last + 1)), unit(random)});
  return points;
}

// The interval holds the exact value and is no wider than `width` (the Arb balls are ~2^-60
// relative to the magnitudes involved). Where the code's value is exact (a zero of D at a = 1,
// say) the oracle's own rounding, some 1e-33, shows: it is allowed up to 1e-12 of the width.
void fExpectEncloses(const Interval& x, quad exact, double width, const char* name, unsigned a,
                     const Point& p) {
  const quad slack = quad(width) * quad(1e-12);
  EXPECT_TRUE(quad(x.lo) - slack <= exact && exact <= quad(x.hi) + slack)
      << name << " [" << x.lo << ", " << x.hi << "] misses " << fQuadText(exact) << " at a = "
      << a << ", q = " << p.q << ", s = " << std::hexfloat << p.s << ", n = " << p.n
      << ", u = " << p.u;
  EXPECT_LE(x.hi - x.lo, width) << name << " at a = " << a;
}

// The widths allowed at a = 5, scaled to the base by the size of what is enclosed: the global
// bound of |f|, |f_s|, ... (2 M_00 M_10 for f_s, and so on), relative to its value at a = 5, and
// above a = 5 by (a/5)^2 more: the phases grow to about a, the powers to e(a theta), and the
// relative rounding of the balls with them.
struct Widths {
  double f, fs, fy, fss, fsy, fyy, modulus;
};
Widths fWidths(unsigned a) {
  auto sizes = [](unsigned base) {
    const OracleGlobalBounds m = fOracleGlobalBounds(base);
    const quad m00 = m.m[0][0];
    return std::vector<quad>{m00 * m00,
                             2 * m00 * m.m[1][0] + 1,
                             2 * m00 * m.m[0][1],
                             2 * (m00 * m.m[2][0] + m.m[1][0] * m.m[1][0]) + 1,
                             2 * (m00 * m.m[1][1] + m.m[1][0] * m.m[0][1]) + 1,
                             2 * (m00 * m.m[0][2] + m.m[0][1] * m.m[0][1]),
                             m00};
  };
  static const std::vector<quad> five = sizes(5);
  const std::vector<quad> here = sizes(a);
  const double growth = a > 5 ? (a / 5.0) * (a / 5.0) : 1.0;
  auto scaled = [&](double width, int i) { return double(width * here[i] / five[i]) * growth; };
  return {scaled(1e-12, 0), scaled(1e-10, 1), scaled(1e-10, 2), scaled(1e-8, 3),
          scaled(1e-8, 4),  scaled(1e-8, 5),  scaled(1e-13, 6)};
}

TEST(DJet, EnclosesTheOracleJetTightly) {
  for (unsigned a : bases) {
    const Widths width = fWidths(a);
    for (const Point& p : fPoints(a)) {
      const DJet jet = fDJet(a, p.q, p.s, p.n, p.u);
      const OracleJet exact = fOracleJet(a, p.q, p.s, (p.n + quad(p.u)) / a);
      fExpectEncloses(jet.f, exact.f, width.f, "f", a, p);
      fExpectEncloses(jet.fs, exact.fs, width.fs, "f_s", a, p);
      fExpectEncloses(jet.fy, exact.fy, width.fy, "f_y", a, p);
      fExpectEncloses(jet.fss, exact.fss, width.fss, "f_ss", a, p);
      fExpectEncloses(jet.fsy, exact.fsy, width.fsy, "f_sy", a, p);
      fExpectEncloses(jet.fyy, exact.fyy, width.fyy, "f_yy", a, p);
    }
  }
}

TEST(DJet, ModulusAtDoublesEnclosesTheDefinition) {
  // The witness evaluation: s and y doubles, the point (g, b) = (s, 0) of the unit square.
  for (unsigned a : bases) {
    const double width = fWidths(a).modulus;
    for (const Point& p : fPoints(a)) {
      const double y = (p.n + p.u) / a;
      const Interval modulus = fDModulus(a, p.q, p.s, y);
      const quad exact = fOracleDModulus(a, p.q, p.s, 0, y);
      fExpectEncloses(modulus, exact, width, "|D|", a, p);
    }
  }
}

// At s = y = q = 0 every term of D_{s^i y^j} is the same power of i times a positive number,
// so |D_{s^i y^j}| there is the least bound valid everywhere: M_ij must equal it up to the
// rounding of one ball, and the product-rule bounds of f follow from the exact M_ij. Every base:
// the a^j of the term e(a theta0) and the a^2 terms each show at some base.
TEST(DJet, GlobalBoundsAreTheExactValuesWhereAllTermsAlign) {
  for (unsigned a = 1; a <= maxBase; ++a) {
    SCOPED_TRACE(testing::Message() << "a = " << a);
    const OracleGlobalBounds exact = fOracleGlobalBounds(a);
    for (unsigned i = 0; i <= 3; ++i)
      for (unsigned j = 0; i + j <= 3; ++j) {
        const double bound = fDDerivativeBound(a, i, j);
        EXPECT_GE(quad(bound), exact.m[i][j]) << "M_" << i << j;
        // (At a = 1 the s-derivatives vanish, and 0 rounded up is the least subnormal.)
        EXPECT_LE(quad(bound), exact.m[i][j] * (1 + quad(1e-15)) + quad(1e-300)) << "M_" << i << j;
      }
    EXPECT_EQ(fDDerivativeBound(a, 0, 0), double(a * a + 1));

    const FDerivativeBounds& bound = fFDerivativeBounds(a);
    const struct {
      double code;
      quad exact;
      const char* name;
    } cases[] = {{bound.sss, exact.sss, "T_sss"}, {bound.ssy, exact.ssy, "T_ssy"},
                 {bound.syy, exact.syy, "T_syy"}, {bound.yyy, exact.yyy, "T_yyy"},
                 {bound.ss, exact.ss, "H_ss"}};
    for (const auto& c : cases) {
      EXPECT_GE(quad(c.code), c.exact) << c.name << " " << fQuadText(c.exact);
      EXPECT_LE(quad(c.code), c.exact * (1 + quad(1e-14)) + quad(1e-300))
          << c.name << " " << fQuadText(c.exact);
    }
  }
}

TEST(DJet, ThirdDerivativeBoundsHoldAtRandomPoints) {
  for (unsigned a : bases) {
    const FDerivativeBounds& bound = fFDerivativeBounds(a);
    for (const Point& p : fPoints(a)) {
      const OracleJet exact = fOracleJet(a, p.q, p.s, (p.n + quad(p.u)) / a);
      EXPECT_LE(fabsq(exact.fsss), quad(bound.sss)) << a;
      EXPECT_LE(fabsq(exact.fssy), quad(bound.ssy)) << a;
      EXPECT_LE(fabsq(exact.fsyy), quad(bound.syy)) << a;
      EXPECT_LE(fabsq(exact.fyyy), quad(bound.yyy)) << a;
      EXPECT_LE(fabsq(exact.fss), quad(bound.ss)) << a;
    }
  }
}

}  // namespace
}  // namespace quorvex
