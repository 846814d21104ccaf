// The second-order Taylor bounds dabs and eabs at one sample, from the definitions, in long
// double: the level factors as five-term sums of e(k theta), their derivatives by the chain
// rule with the kernel's constants, D and E and their derivatives by the product rule.
//
// The sample point is (g, b, y) = (zg/mg, zb/mb, n/5 + zy/(5 my)), exactly; the phases are
// the exact theta0 = y + q/5 and theta1 = g + b + c (y - b) with c = 1.925824e-1f, the
// kernel's literal for 1/rho (its multiple -q does not change e(k theta1)).
#pragma once

#include "base/run_parameters.h"

namespace quorvex {

// The two bounds and their parts: the moduli of D, E and of their derivatives in y (gy and by
// stand also for yg and yb, which are equal), and the sum of the terms of D in g and b alone,
// |D_g| h_g + |D_b| h_b + (|D_gg| h_g h_g + |D_gb| h_g h_b + |D_bg| h_b h_g + |D_bb| h_b h_b)/2.
struct ExactSample {
  long double dabs;
  long double eabs;
  long double d, dgb, dy, dgy, dby, dyy;
  long double e, ey, egy, eby, eyy;
  // The moduli of D (E) and of its twelve derivatives, unscaled, in the order of the kernel's
  // sum: none, g, b, y, gg, gb, gy, bg, bb, by, yg, yb, yy.
  long double dterms[13];
  long double eterms[13];
};

ExactSample fExactSample(const RunParameters& grid, unsigned zg, unsigned zb, unsigned q,
                         unsigned n, unsigned zy);

}  // namespace quorvex
