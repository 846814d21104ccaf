// The certified sums of single grid points in several digit bases against the naive
// __float128 evaluation of the definitions (tests/certified/quad_oracle.h): every upper value
// at or above the exact sum and within 1e-9 relative of it, every lower value at or below and
// as close. A single-precision evaluation standing in for the certified one fails the 1e-9 (it
// is off by about 1e-6).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/digit_base.h"
#include "certified/certified_point.h"
#include "tests/certified/bound_checks.h"
#include "tests/certified/quad_oracle.h"

namespace quorvex {
namespace {

struct Point {
  unsigned zg;
  unsigned zb;
};

std::string fLabel(const char* what, unsigned a, Point p, unsigned q) {
  return std::string(what) + " at (" + std::to_string(p.zg) + ", " + std::to_string(p.zb) +
         "), q = " + std::to_string(q) + ", a = " + std::to_string(a);
}

void fExpectD(const PhaseTables& tables, const ESums& e, Point p, unsigned q) {
  const unsigned a = tables.base.a;
  const CertifiedPointSums c = fCertifiedPointSums(tables, e, p.zg, p.zb, q);
  const QuadSums exact = fQuadSums(a, tables.grid, p.zg, p.zb, q, false);
  EXPECT_TRUE(fIsTightUpper(fLabel("D Taylor sum", a, p, q).c_str(), c.dUpper, exact.dabs));
  EXPECT_TRUE(fIsTightLower(fLabel("|D| sum", a, p, q).c_str(), c.dLower, exact.d));
}

void fExpectE(const PhaseTables& tables, const ESums& e, Point p, unsigned q) {
  const unsigned a = tables.base.a;
  const CertifiedPointSums c = fCertifiedPointSums(tables, e, p.zg, p.zb, q);
  const QuadSums exact = fQuadSums(a, tables.grid, p.zg, p.zb, q, true);
  EXPECT_TRUE(fIsTightUpper(fLabel("E Taylor sum", a, p, q).c_str(), c.eUpper, exact.eabs));
  EXPECT_TRUE(fIsTightLower(fLabel("|E| sum", a, p, q).c_str(), c.eLower, exact.e));
}

// A coarse y grid keeps the oracle fast; g and b keep the default steps, so the reference
// points and the edges are the usual ones.
const RunParameters coarseY{800, 800, 40};

TEST(CertifiedPointSums, DHoldsAtReferencePointsEdgesAndRandomPoints) {
  const PhaseTables tables = fPhaseTables(coarseY, fDigitBase(5));
  const ESums e = fCertifiedESums(coarseY, fDigitBase(5));
  std::vector<Point> points = {{0, 0},   {400, 400}, {0, 800},   {123, 456},
                               {800, 0}, {800, 800}, {0, 1},     {799, 800}};
  std::mt19937 random(20261222);
  std::uniform_int_distribution<unsigned> index(0, 800);
  for (int i = 0; i < 4; ++i) points.push_back({index(random), index(random)});
  for (const Point& p : points)
    for (unsigned q = 0; q < 5; ++q) fExpectD(tables, e, p, q);
}

// The certified E sums are computed once for all points; the oracle evaluates them at two
// far-apart points with the level-1 factors as they are there.
TEST(CertifiedPointSums, EHoldsAtEveryResidueAndPoint) {
  const PhaseTables tables = fPhaseTables(coarseY, fDigitBase(5));
  const ESums e = fCertifiedESums(coarseY, fDigitBase(5));
  for (const Point& p : {Point{0, 0}, Point{517, 283}})
    for (unsigned q = 0; q < 5; ++q) fExpectE(tables, e, p, q);
}

// The other bases, on grids coarse enough in y for the oracle (whose cost grows like a^4 per
// point: a^2 D blocks of a-term factors for each of a residues, and a^3 E blocks): up to a = 4
// D at every residue of three points and E at every residue; at a = 7 and 16 fewer points, and
// the residues 0, a/2 and a - 1.
TEST(CertifiedPointSums, HoldInEveryBaseOnACoarseGrid) {
  const struct {
    unsigned a;
    RunParameters grid;
    std::vector<Point> points;
  } cases[] = {{1, {800, 800, 40}, {{0, 0}, {123, 456}, {800, 799}}},
               {2, {800, 800, 40}, {{0, 0}, {123, 456}, {800, 799}}},
               {3, {800, 800, 30}, {{0, 0}, {123, 456}, {800, 799}}},
               {4, {800, 800, 20}, {{0, 0}, {123, 456}, {800, 799}}},
               {7, {800, 800, 12}, {{0, 0}, {123, 456}}},
               {16, {800, 800, 1}, {{123, 456}}}};
  for (const auto& c : cases) {
    const PhaseTables tables = fPhaseTables(c.grid, fDigitBase(c.a));
    const ESums e = fCertifiedESums(c.grid, fDigitBase(c.a));
    std::vector<unsigned> residues;
    for (unsigned q = 0; q < c.a; ++q)
      if (c.a <= 4 || q == 0 || q == c.a / 2 || q == c.a - 1) residues.push_back(q);
    for (const Point& p : c.points)
      for (unsigned q : residues) fExpectD(tables, e, p, q);
    for (unsigned q : residues) fExpectE(tables, e, Point{517, 283}, q);
  }
}

// The default grid, where the run's values come from: D at two reference points at the
// residues of their maxima, E at the residue of its maximum.
TEST(CertifiedPointSums, HoldsOnTheDefaultGrid) {
  const RunParameters grid;
  const PhaseTables tables = fPhaseTables(grid, fDigitBase(5));
  const ESums e = fCertifiedESums(grid, fDigitBase(5));
  fExpectD(tables, e, {0, 0}, 3);
  fExpectD(tables, e, {400, 400}, 4);
  fExpectE(tables, e, {123, 456}, 4);
}

}  // namespace
}  // namespace quorvex
