// Decimal texts of doubles rounded in a chosen direction, for printing proven bounds: an upper
// bound must print as a decimal at least as large as the double, a lower bound as one at most
// as large.
#pragma once

#include <string>

namespace quorvex {

// The decimal text of x with `digits` significant digits (trailing zeros kept, %#.*g form)
// whose value is the least such decimal >= x. Correctly rounded by MPFR from the exact binary
// value of x, so the text, read as a real number, is an upper bound of x. digits >= 1.
std::string fDecimalUp(double x, int digits = 12);

// The same, rounded toward minus infinity: the greatest such decimal <= x.
std::string fDecimalDown(double x, int digits = 12);

// The exact decimal value of x: every double is a dyadic rational, so a finite decimal
// expansion (at most 767 significant digits) represents it without rounding. For records
// from which the double can be re-read bit for bit and its value checked by hand.
std::string fDecimalExact(double x);

}  // namespace quorvex
