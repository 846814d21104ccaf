// The directed decimal texts against exact rational arithmetic (GMP): the text read as a
// rational is on the promised side of the double, and the next 12-digit decimal towards the
// double is past it, so the text is the tightest one.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "numeric/directed_decimal.h"

namespace quorvex {
namespace {

// An exact rational from a decimal text "[-]d.ddd[e[+-]x]".
struct Rational {
  mpq_t q;
  explicit Rational(const std::string& text) {
    mpq_init(q);
    std::string digits;
    long exponent = 0;
    bool negative = false, afterPoint = false;
    std::size_t i = 0;
    if (text[i] == '-') negative = true, ++i;
    for (; i < text.size() && text[i] != 'e'; ++i) {
      if (text[i] == '.') afterPoint = true;
      else digits += text[i], exponent -= afterPoint ? 1 : 0;
    }
    if (i < text.size()) exponent += std::stol(text.substr(i + 1));
    mpz_t ten;
    mpz_init_set_ui(ten, 10);
    mpz_t scale;
    mpz_init(scale);
    mpz_pow_ui(scale, ten, static_cast<unsigned long>(std::labs(exponent)));
    mpz_set_str(mpq_numref(q), digits.c_str(), 10);
    if (exponent >= 0) mpz_mul(mpq_numref(q), mpq_numref(q), scale);
    else mpz_set(mpq_denref(q), scale);
    if (negative) mpz_neg(mpq_numref(q), mpq_numref(q));
    mpq_canonicalize(q);
    mpz_clear(scale);
    mpz_clear(ten);
  }
  explicit Rational(double x) { mpq_init(q), mpq_set_d(q, x); }  // exact
  ~Rational() { mpq_clear(q); }
};

int fCompare(const Rational& a, const Rational& b) { return mpq_cmp(a.q, b.q); }

// The number of significant digits of a %#g text.
int fSignificantDigits(const std::string& text) {
  int count = 0;
  bool started = false;
  for (char c : text) {
    if (c == 'e') break;
    if (c >= '1' && c <= '9') started = true;
    if (started && c >= '0' && c <= '9') ++count;
  }
  return count;
}


class DirectedDecimal : public ::testing::TestWithParam<double> {};

TEST_P(DirectedDecimal, UpIsTheLeastTwelveDigitDecimalAtOrAboveTheDouble) {
  const double x = GetParam();
  const std::string up = fDecimalUp(x);
  const std::string down = fDecimalDown(x);
  SCOPED_TRACE(::testing::Message() << "x = " << std::hexfloat << x << ", up = " << up
                                    << ", down = " << down);
  EXPECT_EQ(fSignificantDigits(up), 12);
  EXPECT_EQ(fSignificantDigits(down), 12);
  const Rational exact(x);
  EXPECT_GE(fCompare(Rational(up), exact), 0);
  EXPECT_LE(fCompare(Rational(down), exact), 0);
  // Tight: up and down are equal on a 12-digit decimal, else adjacent 12-digit decimals.
  const int sides = fCompare(Rational(up), Rational(down));
  EXPECT_GE(sides, 0);
  if (sides != 0) {
    EXPECT_LT(fCompare(Rational(down), exact), 0);
    EXPECT_GT(fCompare(Rational(up), exact), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, DirectedDecimal,
    ::testing::Values(181.813476562, std::nextafter(181.813476562, 0.0),
                      std::nextafter(181.813476562, 1e3), 175.0, 0.5, 1.0, 10.0, 100.0, 1e12,
                      1e-5, 0.1, 1.0 / 3.0, 418.51234567891234, -2.5, -1.0 / 3.0,
                      0.0086586594927550373, 123456789012.5, 5e-324));

TEST(DirectedDecimalEdges, ExactDecimalsPrintThemselvesBothWays) {
  // Values that are 12-digit decimals and exact doubles print alike in both directions.
  for (const double x : {175.0, 0.5, 1.0, 10.0, 100.0, 1024.0, 0.25, -3.0}) {
    EXPECT_EQ(fDecimalUp(x), fDecimalDown(x)) << x;
  }
  EXPECT_EQ(fDecimalUp(175.0), "175.000000000");
  EXPECT_EQ(fDecimalUp(1e12), "1.00000000000e+12");
}

TEST(DirectedDecimalEdges, PowersOfTenSitJustBelowOrAboveTheDouble) {
  // 0.1 as a double is 0.1000000000000000055...: up is 0.100000000001, down 0.100000000000.
  EXPECT_EQ(fDecimalDown(0.1), "0.100000000000");
  EXPECT_EQ(fDecimalUp(0.1), "0.100000000001");
  // The double nearest 1e-5 is 1.0000000000000000818e-5, above it; that nearest 1e-3 is
  // 1.0000000000000000208e-3, above it too; that nearest 1e23 is 9.999999999999999161e22.
  EXPECT_EQ(fDecimalUp(1e-5), "1.00000000001e-05");
  EXPECT_EQ(fDecimalDown(1e-5), "1.00000000000e-05");
  EXPECT_EQ(fDecimalUp(1e23), "1.00000000000e+23");
  EXPECT_EQ(fDecimalDown(1e23), "9.99999999999e+22");
}

TEST(DirectedDecimalExact, ReadsBackToTheSameDoubleAndMatchesTheRational) {
  for (const double x : {0.1, 181.8134765625, 1.0 / 3.0, 5e-324, -2.5, 1e300, 0.0}) {
    const std::string text = fDecimalExact(x);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    EXPECT_EQ(fCompare(Rational(text), Rational(x)), 0) << text;
  }
  EXPECT_EQ(fDecimalExact(0.1), "0.1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(fDecimalExact(-2.5), "-2.5");
  EXPECT_EQ(fDecimalExact(3.0), "3");
}

}  // namespace
}  // namespace quorvex
