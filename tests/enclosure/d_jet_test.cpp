// The certified jet of |D|^2 and the global third-derivative bounds against the 113-bit oracle.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <cmath>
#include <random>
#include <vector>

#include "enclosure/d_jet.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

struct Point {
  unsigned q;
  double s;
  unsigned n;
  double u;
};

// Edges of the domain beside seeded random points.
std::vector<Point> fPoints() {
  std::vector<Point> points = {{0, 0.0, 0, 0.0}, {4, 0.0, 27, 1.0}, {3, 0.5, 13, 0.5},
                               {2, 0.999, 27, 0.999}, {1, 0.25, 0, 1.0}};
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200; ++i)
    points.push_back({static_cast<unsigned>(random() % 5), unit(random),
                      static_cast<unsigned>(random() % 28), unit(random)});
  return points;
}

// The interval holds the exact value and is no wider than `width` (the Arb balls are ~2^-60
// relative to the magnitudes involved).
void fExpectEncloses(const Interval& x, quad exact, double width, const char* name,
                     const Point& p) {
  EXPECT_TRUE(quad(x.lo) <= exact && exact <= quad(x.hi))
      << name << " [" << x.lo << ", " << x.hi << "] misses " << fQuadText(exact) << " at q = "
      << p.q << ", s = " << std::hexfloat << p.s << ", n = " << p.n << ", u = " << p.u;
  EXPECT_LE(x.hi - x.lo, width) << name;
}

TEST(DJet, EnclosesTheOracleJetTightly) {
  for (const Point& p : fPoints()) {
    const DJet jet = fDJet(p.q, p.s, p.n, p.u);
    const OracleJet exact = fOracleJet(p.q, p.s, (p.n + quad(p.u)) / 5);
    fExpectEncloses(jet.f, exact.f, 1e-12, "f", p);
    fExpectEncloses(jet.fs, exact.fs, 1e-10, "f_s", p);
    fExpectEncloses(jet.fy, exact.fy, 1e-10, "f_y", p);
    fExpectEncloses(jet.fss, exact.fss, 1e-8, "f_ss", p);
    fExpectEncloses(jet.fsy, exact.fsy, 1e-8, "f_sy", p);
    fExpectEncloses(jet.fyy, exact.fyy, 1e-8, "f_yy", p);
  }
}

TEST(DJet, ModulusAtDoublesEnclosesTheDefinition) {
  // The witness evaluation: s and y doubles, the point (g, b) = (s, 0) of the unit square.
  for (const Point& p : fPoints()) {
    const double y = (p.n + p.u) / 5.0;
    const Interval modulus = fDModulus(p.q, p.s, y);
    const quad exact = fOracleDModulus(p.q, p.s, 0, y);
    fExpectEncloses(modulus, exact, 1e-13, "|D|", p);
  }
}

// At s = y = q = 0 every term of D_{s^i y^j} is the same power of i times a positive number,
// so |D_{s^i y^j}| there is the least bound valid everywhere: M_ij must equal it up to the
// rounding of one ball, and the product-rule bounds of f follow from the exact M_ij.
TEST(DJet, GlobalBoundsAreTheExactValuesWhereAllTermsAlign) {
  const OracleGlobalBounds exact = fOracleGlobalBounds();
  for (unsigned i = 0; i <= 3; ++i)
    for (unsigned j = 0; i + j <= 3; ++j) {
      const double bound = fDDerivativeBound(i, j);
      EXPECT_GE(quad(bound), exact.m[i][j]) << "M_" << i << j;
      EXPECT_LE(quad(bound), exact.m[i][j] * (1 + quad(1e-15))) << "M_" << i << j;
    }
  EXPECT_EQ(fDDerivativeBound(0, 0), 26.0);

  const FDerivativeBounds& bound = fFDerivativeBounds();
  const struct {
    double code;
    quad exact;
    const char* name;
  } cases[] = {{bound.sss, exact.sss, "T_sss"}, {bound.ssy, exact.ssy, "T_ssy"},
               {bound.syy, exact.syy, "T_syy"}, {bound.yyy, exact.yyy, "T_yyy"},
               {bound.ss, exact.ss, "H_ss"}};
  for (const auto& c : cases) {
    EXPECT_GE(quad(c.code), c.exact) << c.name << " " << fQuadText(c.exact);
    EXPECT_LE(quad(c.code), c.exact * (1 + quad(1e-14))) << c.name << " " << fQuadText(c.exact);
  }
}

TEST(DJet, ThirdDerivativeBoundsHoldAtRandomPoints) {
  const FDerivativeBounds& bound = fFDerivativeBounds();
  for (const Point& p : fPoints()) {
    const OracleJet exact = fOracleJet(p.q, p.s, (p.n + quad(p.u)) / 5);
    EXPECT_LE(fabsq(exact.fsss), quad(bound.sss));
    EXPECT_LE(fabsq(exact.fssy), quad(bound.ssy));
    EXPECT_LE(fabsq(exact.fsyy), quad(bound.syy));
    EXPECT_LE(fabsq(exact.fyyy), quad(bound.yyy));
    EXPECT_LE(fabsq(exact.fss), quad(bound.ss));
  }
}

}  // namespace
}  // namespace quorvex
