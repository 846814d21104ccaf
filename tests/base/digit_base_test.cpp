// The digit base: its block counts against MPFR, and what --base accepts and refuses.
#include "base/digit_base.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <string>

namespace quorvex {
namespace {

// floor(rho^2 + 1) and floor(rho^3 + 1) with rho = (a + sqrt(a^2 + 4))/2 in 256-bit MPFR,
// from the powers of rho themselves, not from the identities that the code uses. The floor is
// exact: rho^2 + 1 and rho^3 + 1 are irrational and lie at least 1/a^3 from the nearest whole
// number for a <= 16 (2.4e-4), while the 256-bit values are good to 1e-70.
struct Floors {
  unsigned d;
  unsigned e;
};
Floors fMpfrFloors(unsigned a) {
  mpfr_t rho, power, value;
  mpfr_inits2(256, rho, power, value, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_ui(rho, a * a + 4, MPFR_RNDN);
  mpfr_sqrt(rho, rho, MPFR_RNDN);
  mpfr_add_ui(rho, rho, a, MPFR_RNDN);
  mpfr_div_ui(rho, rho, 2, MPFR_RNDN);
  Floors floors{};
  mpfr_mul(power, rho, rho, MPFR_RNDN);
  mpfr_add_ui(value, power, 1, MPFR_RNDN);
  floors.d = static_cast<unsigned>(mpfr_get_ui(value, MPFR_RNDD));
  mpfr_mul(power, power, rho, MPFR_RNDN);
  mpfr_add_ui(value, power, 1, MPFR_RNDN);
  floors.e = static_cast<unsigned>(mpfr_get_ui(value, MPFR_RNDD));
  mpfr_clears(rho, power, value, static_cast<mpfr_ptr>(nullptr));
  return floors;
}

TEST(DigitBase, BlockCountsAgreeWithMpfrForEveryBase) {
  for (unsigned a = 1; a <= maxBase; ++a) {
    const DigitBase base = fDigitBase(a);
    const Floors floors = fMpfrFloors(a);
    EXPECT_EQ(base.a, a);
    EXPECT_EQ(base.dLastBlock, floors.d) << "a = " << a;
    EXPECT_EQ(base.eLastBlock, floors.e) << "a = " << a;
  }
  // The values the code written for a = 5 alone carries, and those of the golden ratio.
  EXPECT_EQ(fDigitBase(5), (DigitBase{5, 27, 141}));
  EXPECT_EQ(fDefaultBase(), (DigitBase{5, 27, 141}));
  EXPECT_EQ(fDigitBase(1), (DigitBase{1, 3, 5}));
}

TEST(DigitBase, ParseTakesOneToSixteenAndNamesTheLimitOtherwise) {
  struct Case {
    const char* text;
    unsigned a;           // 0: refused
    const char* reason;   // part of the message
  };
  const Case cases[] = {
      {"1", 1, ""},
      {"5", 5, ""},
      {"016", 16, ""},
      {"0", 0, "0 is no base: the base is a whole number from 1 to 16"},
      {"-3", 0, "'-3' is not a number: the base is a whole number from 1 to 16"},
      {"x", 0, "'x' is not a number"},
      {"", 0, "'' is not a number"},
      {"2.5", 0, "'2.5' is not a number"},
      {"17", 0, "17 exceeds 16, the largest base this build supports"},
      {"99999999999999999999", 0, "exceeds 16"},
  };
  for (const Case& c : cases) {
    unsigned a = 77;
    const std::string problem = fParseBase(c.text, a);
    if (c.a != 0) {
      EXPECT_EQ(problem, "") << c.text;
      EXPECT_EQ(a, c.a) << c.text;
    } else {
      EXPECT_NE(problem.find(c.reason), std::string::npos) << c.text << ": " << problem;
      EXPECT_NE(problem.find("16"), std::string::npos) << c.text << ": " << problem;
      EXPECT_EQ(a, 77u) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvex
