// The report's text and the rounding of the printed sums.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "app/report/report.h"

namespace quorvex {
namespace {

TEST(Report, ParameterLineShowsTheBaseAndTheGridInUse) {
  EXPECT_EQ(fParameterLine(fDigitBase(5), RunParameters{}),
            "a = 5, w = 2, d = 2, mg = 800, mb = 800, my = 800:");
  EXPECT_EQ(fParameterLine(fDigitBase(5), {400, 7, 4294967295u}),
            "a = 5, w = 2, d = 2, mg = 400, mb = 7, my = 4294967295:");
  EXPECT_EQ(fParameterLine(fDigitBase(3), {2, 3, 4}),
            "a = 3, w = 2, d = 2, mg = 2, mb = 3, my = 4:");
  EXPECT_EQ(fParameterLine(fDigitBase(16), RunParameters{}),
            "a = 16, w = 2, d = 2, mg = 800, mb = 800, my = 800:");
}

TEST(Report, TimeStampFormat) {
  EXPECT_TRUE(std::regex_match(fTimeStamp(),
                               std::regex(R"(\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d:)")))
      << fTimeStamp();
}

// The remainder is rounded to float before the grid maximum is added in float: with
// 1 + 2^-24 a tie in float, the double 2^-24 + 2^-50 would tip the sum up, its float
// rounding 2^-24 does not.
TEST(Report, RemainderIsRoundedToFloatBeforeTheSum) {
  const double drem = std::ldexp(1.0, -24) + std::ldexp(1.0, -50);
  EXPECT_EQ(fReportedBound(drem, 1.0f), 1.0f);
  EXPECT_NE(static_cast<float>(drem + 1.0), 1.0f);  // the fault this guards against
  EXPECT_EQ(fReportedBound(0.00865865949275504, 0.0f), 0.0086586596f);
}

TEST(Report, WholeTextAtPrecisionEightInGeneralNotation) {
  struct Case {
    double drem, erem;
    float dmax, emax;
    const char* dsup;
    const char* esup;
  };
  const Case cases[] = {
      // Both maxima 0: the float roundings of the remainders alone.
      {0.00865865949275504, 0.0513255453569226, 0.0f, 0.0f, "0.0086586596", "0.051325545"},
      // No trailing zeros; 8 significant digits.
      {0.0, 0.0, 180.25f, 418.0f, "180.25", "418"},
      {0.0, 0.0, 1.0f / 3.0f, 123456789.0f, "0.33333334", "1.2345679e+08"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    fWriteReport(out, "22.12.2026, 02:05:33:", fDigitBase(5), RunParameters{}, c.drem, c.erem,
                 c.dmax, c.emax, 1234);
    EXPECT_EQ(out.str(), std::string("\n22.12.2026, 02:05:33:\n") +
                             "a = 5, w = 2, d = 2, mg = 800, mb = 800, my = 800:\n" +
                             "dsup = " + c.dsup + "\nesup = " + c.esup + "\ntime = 1234\n\n");
  }
}

}  // namespace
}  // namespace quorvex
