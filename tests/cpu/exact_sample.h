// The second-order Taylor bounds dabs and eabs at one sample, from the definitions, in long
// double: the level factors as five-term sums of e(k theta), their derivatives by the chain
// rule with the kernel's constants, D and E and their derivatives by the product rule.
//
// The sample point is the one the CPU backend evaluates: the level-0 phase is the exact
// theta0 = y + q/5 with y = n/5 + zy/4000, and the level-1 phase is t1 formed in single
// precision as the kernel forms it, t1 = (g + b) + 1.925824e-1 ((n/5 + zy/4000) - b) with
// g = zg/800 and b = zb/800 in float; t1 is then taken as exact (theta1 = t1 - q, whose
// multiple of q does not change e(k theta1)).
#pragma once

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

ExactSample fExactSample(unsigned zg, unsigned zb, unsigned q, unsigned n, unsigned zy);

}  // namespace quorvex
