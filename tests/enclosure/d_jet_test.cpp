// The certified class jet of |G_m|^2, the moduli of G_m's partials, |D| at doubles and the global
// derivative bounds M_ij against the 113-bit oracle, at several digit bases.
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
  unsigned q;  // the residue (for |D|) or the class m (for the class jet)
  double s;    // s, or sigma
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
      << a << ", q or m = " << p.q << ", s or sigma = " << std::hexfloat << p.s << ", n = " << p.n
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

// Lemma C: G_m(sigma, u) = D~(s, (m + u)/a; 0) at s = sigma - m/(a rho), so the class jet at
// (m, sigma, u) is the oracle's jet of D at residue 0, block m and that s (taken in 113 bits), and
// the moduli |G|, |G_s|, ... are the oracle's |D|, |D_s|, ... there: upper bounds, tight to the
// rounding of a ball.
TEST(DJet, ClassJetEnclosesTheOracleJetTightly) {
  for (unsigned a : bases) {
    const Widths width = fWidths(a);
    const quad phaseUnit = 1 / (a * fOracleRho(a));
    const OracleGlobalBounds global = fOracleGlobalBounds(a);
    for (const Point& p : fPoints(a)) {
      const unsigned m = p.q;
      const ClassJet jet = fClassJet(a, m, p.s, p.u);
      const quad s = quad(p.s) - m * phaseUnit, y = (m + quad(p.u)) / a;
      const OracleJet exact = fOracleJet(a, 0, s, y);
      fExpectEncloses(jet.jet.f, exact.f, width.f, "f", a, p);
      fExpectEncloses(jet.jet.fs, exact.fs, width.fs, "f_s", a, p);
      fExpectEncloses(jet.jet.fy, exact.fy, width.fy, "f_y", a, p);
      fExpectEncloses(jet.jet.fss, exact.fss, width.fss, "f_ss", a, p);
      fExpectEncloses(jet.jet.fsy, exact.fsy, width.fsy, "f_sy", a, p);
      fExpectEncloses(jet.jet.fyy, exact.fyy, width.fyy, "f_yy", a, p);
      const struct {
        double code;
        unsigned is, iy;
        const char* name;
      } moduli[] = {{jet.g, 0, 0, "|G|"},     {jet.gs, 1, 0, "|G_s|"},   {jet.gy, 0, 1, "|G_y|"},
                    {jet.gss, 2, 0, "|G_ss|"}, {jet.gsy, 1, 1, "|G_sy|"}, {jet.gyy, 0, 2, "|G_yy|"}};
      for (const auto& modulus : moduli) {
        const quad value = fOracleDDerivativeModulus(a, 0, s, y, modulus.is, modulus.iy);
        // The width of a ball of the size of the global bound: 1e-15 of M_ij (or of M_00 for the
        // s-derivatives at a = 1, which vanish), and the oracle's own rounding.
        const quad allowed = quad(1e-15) * std::max(global.m[modulus.is][modulus.iy], quad(1)) *
                             (a > 5 ? quad(a) * a / 25 : quad(1));
        EXPECT_TRUE(value <= quad(modulus.code) + quad(1e-28) &&
                    quad(modulus.code) <= value + allowed)
            << modulus.name << " = " << std::hexfloat << modulus.code << " against "
            << fQuadText(value) << " at a = " << a << ", m = " << m << ", sigma = " << p.s
            << ", u = " << p.u;
      }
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
// rounding of one ball, and so must the table of every base that the box bounds read. Every base:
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

    const DDerivativeBounds& table = fDDerivativeBounds(a);
    for (unsigned i = 0; i <= 3; ++i)
      for (unsigned j = 0; i + j <= 3; ++j)
        EXPECT_EQ(table.m[i][j], fDDerivativeBound(a, i, j)) << "M_" << i << j;
  }
}

}  // namespace
}  // namespace quorvex
