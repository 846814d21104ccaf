/*
 * Checks the step counts in the order mg, mb, my and describes the first one that breaks a limit.
 */
#include "base/run_parameters.h"

namespace quorvex {

std::string fGridProblem(const RunParameters& grid, const DigitBase& base) {
  // Along y the upper limit holds for a * my, so the message names the product: a = 5 with my =
  // 4000000 is refused as "5 my = 20000000".
  const std::string yName = std::to_string(base.a) + " my";
  const struct {
    const char* name;
    std::uint64_t steps;  // steps per unit of the coordinate
    const char* what;
  } axes[] = {
      {"mg", grid.mg, "mg"},
      {"mb", grid.mb, "mb"},
      {"my", std::uint64_t{base.a} * grid.my, yName.c_str()},
  };
  for (const auto& axis : axes) {
    if (axis.steps == 0)
      return std::string(axis.name) + " = 0: every step count must be at least 1";
    if (axis.steps > maxStepCount)
      return std::string(axis.what) + " = " + std::to_string(axis.steps) + " exceeds " +
             std::to_string(maxStepCount) +
             " (2^24), the largest step count whose grid indices are exact in single precision";
  }
  return "";
}

}  // namespace quorvex
