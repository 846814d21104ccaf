// The outward roundings of enclosure/ against exact rational arithmetic (GMP): each directed
// operation is on its side of the exact result and at most two steps of nextafter from it, each
// ball converts to the nearest doubles outside it, and each sum is the exact sum rounded once.
#include <gtest/gtest.h>

#include <arb.h>
#include <gmpxx.h>

#include <cmath>
#include <random>
#include <vector>

#include "enclosure/arb_interval.h"
#include "enclosure/outward_rounding.h"

namespace quorvex {
namespace {

double fBelow(double x) { return std::nextafter(x, -positiveInfinity); }
double fAbove(double x) { return std::nextafter(x, positiveInfinity); }

// Doubles of many magnitudes and both signs, and values whose sums, products and quotients are
// exact (where round-to-nearest adds no error and only the outward step remains).
std::vector<double> fOperands() {
  std::vector<double> values = {1.0, 3.0, 0.1, 1e-300, 5e-324, 1e300, 0x1.fffffffffffffp-1, 0.2,
                                -0.2, -7.0, 0x1p-60, 26.0};
  std::mt19937_64 random(20261224);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-60, 60);
  for (int i = 0; i < 300; ++i) {
    const double x = std::ldexp(mantissa(random), exponent(random));
    values.push_back(random() % 2 ? x : -x);
  }
  return values;
}

// up >= exact and the second double below up is below exact; the mirror image for down.
void fExpectUpper(double up, const mpq_class& exact, const char* what, double a, double b) {
  EXPECT_GE(mpq_class(up), exact) << what << std::hexfloat << " of " << a << ", " << b;
  EXPECT_LT(mpq_class(fBelow(fBelow(up))), exact) << what << std::hexfloat << " of " << a << ", "
                                                  << b;
}
void fExpectLower(double down, const mpq_class& exact, const char* what, double a, double b) {
  EXPECT_LE(mpq_class(down), exact) << what << std::hexfloat << " of " << a << ", " << b;
  EXPECT_GT(mpq_class(fAbove(fAbove(down))), exact) << what << std::hexfloat << " of " << a
                                                    << ", " << b;
}

TEST(OutwardRounding, DirectedOperationsBracketTheExactResult) {
  const std::vector<double> values = fOperands();
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double a = values[i], b = values[random() % values.size()];
    const mpq_class x(a), y(b);
    if (std::isfinite(a + b)) {
      fExpectUpper(fAddUp(a, b), x + y, "a + b", a, b);
      fExpectLower(fAddDown(a, b), x + y, "a + b", a, b);
      fExpectUpper(fSubUp(a, b), x - y, "a - b", a, b);
      fExpectLower(fSubDown(a, b), x - y, "a - b", a, b);
    }
    if (std::isfinite(a * b) && std::fabs(a * b) > 1e-290) {
      fExpectUpper(fMulUp(a, b), x * y, "a * b", a, b);
      fExpectLower(fMulDown(a, b), x * y, "a * b", a, b);
    }
    if (std::isfinite(a / b) && std::fabs(a / b) > 1e-290) {
      fExpectUpper(fDivUp(a, b), x / y, "a / b", a, b);
      fExpectLower(fDivDown(a, b), x / y, "a / b", a, b);
    }
    // Square roots compared as squares, exactly.
    const double m = std::fabs(a);
    if (m > 1e-290) {
      const double up = fSqrtUp(m), down = fSqrtDown(m);
      const mpq_class upBelow = mpq_class(fBelow(fBelow(up)));
      const mpq_class downAbove = mpq_class(fAbove(fAbove(down)));
      EXPECT_GE(mpq_class(up) * mpq_class(up), mpq_class(m)) << std::hexfloat << m;
      EXPECT_LT(upBelow * upBelow, mpq_class(m)) << std::hexfloat << m;
      EXPECT_LE(mpq_class(down) * mpq_class(down), mpq_class(m)) << std::hexfloat << m;
      EXPECT_GT(downAbove * downAbove, mpq_class(m)) << std::hexfloat << m;
    }
  }
  EXPECT_EQ(fSqrtDown(-1.0), 0.0);  // the square root of a lower bound below 0
  EXPECT_EQ(fSqrtDown(0.0), 0.0);
}

TEST(OutwardRounding, DoubleInBlockLiesInsideItsClosedBlock) {
  // n/a is a double only for n divisible by a's odd part: most block ends round to one side or
  // the other. The blocks of E at each base.
  for (unsigned a : {5u, 1u, 2u, 3u, 7u, 16u})
    for (unsigned n = 0; n <= (a == 16 ? 4145u : 141u); ++n)
      for (double u : {0.0, 1.0, 0.5, 1e-17, 1.0 - 0x1p-53, -0.5, 2.0, 0.3, 0.7}) {
        const double y = fDoubleInBlock(a, n, u);
        const mpq_class position = a * mpq_class(y) - n;  // exact
        EXPECT_GE(position, 0) << "a = " << a << ", n = " << n << ", u = " << u << std::hexfloat
                               << ", y = " << y;
        EXPECT_LE(position, 1) << "a = " << a << ", n = " << n << ", u = " << u << std::hexfloat
                               << ", y = " << y;
        const double clamped = std::fmin(std::fmax(u, 0.0), 1.0);
        EXPECT_LE(std::fabs(position.get_d() - clamped), 1e-12)
            << "a = " << a << ", n = " << n << ", u = " << u;
      }
}

// A ball: [mid - 2^e, mid + 2^e] (Arb keeps the radius 2^e exactly; none when e is absent), or
// p/q at 200 bits, whose ends are not doubles.
struct BallCase {
  double mid;
  long e;
  long p;
  unsigned long q;
};
constexpr long noRadius = 0x7fff;

// The sign of d minus the ball's upper (or lower) end, exactly.
int fCompareWithEnd(double d, const arb_t x, bool upper) {
  arf_t end, value;
  arf_init(end);
  arf_init(value);
  if (upper)
    arb_get_ubound_arf(end, x, ARF_PREC_EXACT);
  else
    arb_get_lbound_arf(end, x, ARF_PREC_EXACT);
  arf_set_d(value, d);
  const int result = arf_cmp(value, end);
  arf_clear(end);
  arf_clear(value);
  return result;
}

TEST(ArbInterval, EndsAreTheNearestDoublesOutsideTheBall) {
  const BallCase cases[] = {
      {1.0, noRadius, 0, 0},   {-3.5, noRadius, 0, 0}, {0.1, -70, 0, 0},    {-0.1, -70, 0, 0},
      {175.26, -40, 0, 0},     {1e-300, -1030, 0, 0},  {0.0, -60, 0, 0},    {2.0, 1, 0, 0},
      {0.0, noRadius, 1, 3},   {0.0, noRadius, -2, 7}, {0.0, noRadius, 388, 1},
  };
  for (const BallCase& c : cases) {
    arb_t x;
    arb_init(x);
    if (c.q != 0) {
      arb_set_si(x, c.p);
      arb_div_ui(x, x, c.q, 200);
    } else {
      arb_set_d(x, c.mid);
      if (c.e != noRadius) arb_add_error_2exp_si(x, c.e);
    }
    const double up = fArbUpper(x), down = fArbLower(x);
    SCOPED_TRACE(testing::Message() << std::hexfloat << "[" << down << ", " << up << "]");
    EXPECT_GE(fCompareWithEnd(up, x, true), 0);            // above every point
    EXPECT_LT(fCompareWithEnd(fBelow(up), x, true), 0);    // the least such double
    EXPECT_LE(fCompareWithEnd(down, x, false), 0);         // below every point
    EXPECT_GT(fCompareWithEnd(fAbove(down), x, false), 0);  // the greatest such double
    const Interval interval = fArbInterval(x);
    EXPECT_EQ(interval.lo, down);
    EXPECT_EQ(interval.hi, up);
    arb_clear(x);
  }
}

TEST(ArbInterval, SumsAreTheExactSumRoundedOnce) {
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  for (int trial = 0; trial < 200; ++trial) {
    // Block values of the two sums (28 and 142 blocks), with some tiny and negative terms.
    const std::size_t count = trial % 2 ? 28 : 142;
    std::vector<double> terms(count);
    mpq_class exact = 0;
    for (double& term : terms) {
      term = std::ldexp(mantissa(random), static_cast<int>(random() % 8) - (trial % 5 == 0 ? 60 : 2));
      if (trial % 7 == 0 && random() % 3 == 0) term = -term;
      exact += mpq_class(term);
    }
    const double up = fSumUp(terms.data(), count), down = fSumDown(terms.data(), count);
    EXPECT_GE(mpq_class(up), exact) << trial;
    EXPECT_LT(mpq_class(fBelow(up)), exact) << trial;
    EXPECT_LE(mpq_class(down), exact) << trial;
    EXPECT_GT(mpq_class(fAbove(down)), exact) << trial;
  }
  // An exact double sum stays as it is.
  const double exactTerms[] = {5.0, 1.25, 1.0, 1.25, 5.0};
  EXPECT_EQ(fSumUp(exactTerms, 5), 13.5);
  EXPECT_EQ(fSumDown(exactTerms, 5), 13.5);
}

}  // namespace
}  // namespace quorvex
