// The grid's limits, which depend on the base through the y step count a my.
#include "base/run_parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace {

TEST(GridProblem, TheYStepCountIsAMyInTheBase) {
  struct Case {
    RunParameters grid;
    unsigned a;
    const char* problem;  // "" for a usable grid, else part of the message
  };
  const Case cases[] = {
      {{800, 800, 800}, 5, ""},
      {{16777216, 16777216, 3355443}, 5, ""},
      {{8, 8, 3355444}, 5, "5 my = 16777220 exceeds 16777216"},
      {{8, 8, 16777216}, 1, ""},
      {{8, 8, 16777217}, 1, "1 my = 16777217 exceeds 16777216"},
      {{8, 8, 1048576}, 16, ""},
      {{8, 8, 1048577}, 16, "16 my = 16777232 exceeds 16777216"},
      {{16777217, 8, 8}, 3, "mg = 16777217 exceeds 16777216"},
      {{8, 0, 8}, 3, "mb = 0: every step count must be at least 1"},
      {{8, 8, 0}, 2, "my = 0"},
  };
  for (const Case& c : cases) {
    const std::string problem = fGridProblem(c.grid, fDigitBase(c.a));
    if (std::string(c.problem).empty())
      EXPECT_EQ(problem, "") << "a = " << c.a;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << "a = " << c.a << ": " << problem;
  }
}

}  // namespace
}  // namespace quorvex
