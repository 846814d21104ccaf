// The final report of a run.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "base/digit_base.h"
#include "base/run_parameters.h"

namespace quorvex {

// The current local date and time as "dd.mm.yyyy, hh:mm:ss:" (strftime "%d.%m.%Y, %X:" in the
// C locale, which the program never changes).
std::string fTimeStamp();

// "a = 5, w = 2, d = 2, mg = 800, mb = 800, my = 800:" for the default base and grid: the
// base, the fixed parameters and the grid in use.
std::string fParameterLine(const DigitBase& base, const RunParameters& grid);

// The bound as printed: the remainder rounded to float first, then the grid maximum added in
// float arithmetic.
float fReportedBound(double remainder, float gridMax);

// A reported bound as the report prints it: precision 8, general notation.
std::string fBoundText(float bound);

// Writes the report: an empty line, the time stamp, the parameter line, dsup and esup at
// precision 8 in general notation, the elapsed milliseconds and an empty line.
void fWriteReport(std::ostream& out, const std::string& timeStamp, const DigitBase& base,
                  const RunParameters& grid, double drem, double erem, float dmax, float emax,
                  std::int32_t elapsedMs);

}  // namespace quorvex
