// Arb balls as double intervals: the endpoints rounded outward, so the interval contains the ball.
// Internal to enclosure/.
#pragma once

#include <arb.h>

#include <cstddef>

#include "enclosure/outward_rounding.h"

namespace quorvex {

// The least double >= every point of the ball, and the greatest double <= every point.
double fArbUpper(const arb_t x);
double fArbLower(const arb_t x);

// [fArbLower(x), fArbUpper(x)].
Interval fArbInterval(const arb_t x);

// Upper and lower bounds of the exact sum of count doubles, rounded once (the sum is formed
// in a ball at 256 bits, exact for the magnitudes of the block sums).
double fSumUp(const double* terms, std::size_t count);
double fSumDown(const double* terms, std::size_t count);

}  // namespace quorvex
