// Arb balls as double intervals: the endpoints rounded outward, so the interval contains the ball.
// Internal to enclosure/.
#pragma once

#include <arb.h>

#include "enclosure/outward_rounding.h"

namespace quorvex {

// The least double >= every point of the ball, and the greatest double <= every point.
double fArbUpper(const arb_t x);
double fArbLower(const arb_t x);

// [fArbLower(x), fArbUpper(x)].
Interval fArbInterval(const arb_t x);

}  // namespace quorvex
