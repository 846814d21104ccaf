// The certified sums of single grid points against the naive __float128 evaluation of the
// definitions (tests/certified/quad_oracle.h): every upper value at or above the exact sum and
// within 1e-9 relative of it, every lower value at or below and as close. A single-precision
// evaluation standing in for the certified one fails the 1e-9 (it is off by about 1e-6).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "certified/certified_point.h"
#include "tests/certified/bound_checks.h"
#include "tests/certified/quad_oracle.h"

namespace quorvex {
namespace {

struct Point {
  unsigned zg;
  unsigned zb;
};

std::string fLabel(const char* what, Point p, unsigned q) {
  return std::string(what) + " at (" + std::to_string(p.zg) + ", " + std::to_string(p.zb) +
         "), q = " + std::to_string(q);
}

void fExpectD(const PhaseTables& tables, const ESums& e, Point p, unsigned q) {
  const CertifiedPointSums c = fCertifiedPointSums(tables, e, p.zg, p.zb, q);
  const QuadSums exact = fQuadSums(tables.grid, p.zg, p.zb, q, false);
  EXPECT_TRUE(fIsTightUpper(fLabel("D Taylor sum", p, q).c_str(), c.dUpper, exact.dabs));
  EXPECT_TRUE(fIsTightLower(fLabel("|D| sum", p, q).c_str(), c.dLower, exact.d));
}

void fExpectE(const PhaseTables& tables, const ESums& e, Point p, unsigned q) {
  const CertifiedPointSums c = fCertifiedPointSums(tables, e, p.zg, p.zb, q);
  const QuadSums exact = fQuadSums(tables.grid, p.zg, p.zb, q, true);
  EXPECT_TRUE(fIsTightUpper(fLabel("E Taylor sum", p, q).c_str(), c.eUpper, exact.eabs));
  EXPECT_TRUE(fIsTightLower(fLabel("|E| sum", p, q).c_str(), c.eLower, exact.e));
}

// A coarse y grid keeps the oracle fast; g and b keep the default steps, so the reference
// points and the edges are the usual ones.
const RunParameters coarseY{800, 800, 40};

TEST(CertifiedPointSums, DHoldsAtReferencePointsEdgesAndRandomPoints) {
  const PhaseTables tables = fPhaseTables(coarseY);
  const ESums e = fCertifiedESums(coarseY);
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
  const PhaseTables tables = fPhaseTables(coarseY);
  const ESums e = fCertifiedESums(coarseY);
  for (const Point& p : {Point{0, 0}, Point{517, 283}})
    for (unsigned q = 0; q < 5; ++q) fExpectE(tables, e, p, q);
}

// The default grid, where the run's values come from: D at two reference points at the
// residues of their maxima, E at the residue of its maximum.
TEST(CertifiedPointSums, HoldsOnTheDefaultGrid) {
  const RunParameters grid;
  const PhaseTables tables = fPhaseTables(grid);
  const ESums e = fCertifiedESums(grid);
  fExpectD(tables, e, {0, 0}, 3);
  fExpectD(tables, e, {400, 400}, 4);
  fExpectE(tables, e, {123, 456}, 4);
}

}  // namespace
}  // namespace quorvex
