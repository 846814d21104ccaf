// The certified report lines with made-up bounds, and the upward sum against exact sums.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "app/report/certified_report.h"

namespace quorvex {
namespace {

// The exact sum of two doubles fits in 2200 bits (exponents -1074 ... 1023, plus a carry).
struct ExactSum {
  mpfr_t v;
  ExactSum(double x, double y) {
    mpfr_init2(v, 2200);
    mpfr_set_d(v, x, MPFR_RNDN);
    mpfr_add_d(v, v, y, MPFR_RNDN);
  }
  ~ExactSum() { mpfr_clear(v); }
};

// The upper double is the least double at or above the exact sum: >= it, and the next double
// down is below it. The first cases are those where round-to-nearest rounds down.
TEST(CertifiedUpper, IsTheLeastDoubleAtOrAboveTheExactSum) {
  const struct {
    double grid, remainder;
  } cases[] = {
      {180.0, 0x1p-60},                         // far below half an ulp of 180
      {1.0, 0x1p-53},                           // a tie, which nearest-even rounds down
      {1.0, 0x1.8p-54},                         // below the tie
      {181.8134765625, 0.0086586594927550373},  // the default remainder at a typical maximum
      {418.4599609375, 0.051325545356922556},
      {0.5, 0.25},                   // exact
      {0.0, 0.0086586594927550373},  // no grid value: the remainder itself
      {1e300, 1e-300},
  };
  const double infinity = std::numeric_limits<double>::infinity();
  for (const auto& c : cases) {
    const double upper = fCertifiedUpper(c.grid, Interval{0.0, c.remainder});
    const ExactSum exact(c.grid, c.remainder);
    SCOPED_TRACE(::testing::Message()
                 << std::hexfloat << c.grid << " + " << c.remainder << " -> " << upper);
    EXPECT_LE(mpfr_cmp_d(exact.v, upper), 0);
    EXPECT_GT(mpfr_cmp_d(exact.v, std::nextafter(upper, -infinity)), 0);
  }
  // Only the remainder's upper end enters.
  EXPECT_EQ(fCertifiedUpper(0.5, Interval{-1.0, 0.25}), 0.75);
}

// The made-up values and their exact decimal expansions:
//   181.75 + 0.0086586594927550373 = 181.75865865949275503726...  -> up   181.758658660
//   418.46 + 0.0513255453569225     = 418.51132554535690203506...  -> up   418.511325546
//   181.7  = 181.69999999999998863...                              -> down 181.699999999
//   418.46 = 418.45999999999997953...                              -> down 418.459999999
// Round-to-nearest would print 181.758658659, 418.511325545, 181.700000000, 418.460000000.
TEST(CertifiedReport, LinesWithDirectedDigitsAndPositions) {
  CertifiedGridBounds grid;
  grid.dsup = {181.75, 400, 400, 4};
  grid.esup = {418.46, 7, 9, 3};  // E's point is not printed, whatever it holds
  grid.dlow = {181.7, 123, 456, 2};
  grid.elow = {418.46, 0, 0, 1};
  std::ostringstream out;
  fWriteCertifiedBounds(out, grid, Interval{0.0086586594927550355, 0.0086586594927550373},
                        Interval{0.0513255453569224, 0.0513255453569225});
  EXPECT_EQ(out.str(),
            "dsup = 181.758658660 (certified upper bound; at zg = 400, zb = 400, q = 4)\n"
            "esup = 418.511325546 (certified upper bound; q = 3)\n"
            "dlow = 181.699999999 (certified lower bound; at zg = 123, zb = 456, q = 2)\n"
            "elow = 418.459999999 (certified lower bound; q = 1)\n");
}

}  // namespace
}  // namespace quorvex
