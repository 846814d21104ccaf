// The bound of |D| on one box of the search for Q_D, the rule that drops a y-box, and the bound
// of the block sum over an s-interval (docs/enclosure.md, sections "Box bounds" and "The
// search"). Internal to enclosure/: the search uses it, and the tests check each term against
// the oracle.
#pragma once

#include <vector>

#include "enclosure/d_jet.h"

namespace quorvex {

// A y-box of block n of the base a: y in [(n + u - ru)/a, (n + u + ru)/a], u and ru dyadic.
struct YBox {
  double u, ru;
};

// What one box [c - rs, c + rs] x [(n + u - ru)/a, (n + u + ru)/a] contributes.
struct BoxBound {
  // Upper bounds of L_box(-rs) and L_box(+rs), the ends of Lemma 4's bound of |D| on the box,
  // affine in s: |D(s, y)| <= vMinus + (vPlus - vMinus)(s - c + rs)/(2 rs) on the whole box.
  double vMinus, vPlus;
  double yPart;        // the part of the bound due to the y extent, in units of |D| (a guide)
  double centerLower;  // <= |D|(c, y_c)
  double infLower;     // <= |D|(s, y_c) for every s in [c - rs, c + rs]
  double newtonU;      // the Newton point of the maximum in u (a guide)
};

// Lemmas 3 and 4 from a jet whose intervals enclose f and its partials at the box's centre
// (c, y_c), y_c = (n + u)/a, and from global bounds of the third derivatives and of |f_ss|:
// the ends hold for every exact jet inside the intervals.
BoxBound fBoxBoundOfJet(unsigned a, const DJet& jet, const FDerivativeBounds& global, double rs,
                        const YBox& box);

// The same with the certified jet at (c, y_c) for base a and residue q and the global bounds
// of d_jet.h.
BoxBound fBoxBound(unsigned a, unsigned q, double c, double rs, unsigned n, const YBox& box);

// A lower bound, valid at every s of the interval, of the maximum of |D(s, .)| over the block
// whose boxes have these bounds: the largest infLower.
double fBlockFloor(const std::vector<BoxBound>& bounds);

// Whether a box may hold its block's maximum at some s of the interval: false only when its
// bound is below the block's floor at both ends, hence at every s between them.
bool fMayHoldBlockMaximum(const BoxBound& bound, double floor);

// Lemma 5: an upper bound of the block sum at every s of the interval, from the largest box
// ends of each block at s = c - rs (topMinus[n]) and at s = c + rs (topPlus[n]).
double fIntervalUpper(const std::vector<double>& topMinus, const std::vector<double>& topPlus);

}  // namespace quorvex
