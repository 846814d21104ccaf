// The bound of |G_m| on one box of a cell of the search for Q_D (docs/enclosure.md, section
// "Box bounds"): sigma in [c - R, c + R], y in [y_c - r_y, y_c + r_y], y_c = (m + u)/a and
// r_y = r_u/a. Internal to enclosure/: the cells use it, and the tests check each term.
#pragma once

#include "enclosure/d_jet.h"

namespace quorvex {

// What one box contributes, from the jet at its centre (c, y_c).
struct CellBoxBound {
  // Upper bounds of l(-R) and l(+R), where l is Lemma 4's bound of |G_m| on the box: convex in
  // sigma, so max over the boxes of l is at most its chord between these two ends.
  double vMinus, vPlus;
  double centreLower;  // <= |G_m|(c, y_c)
  double infLower;     // <= |G_m|(sigma, y_c) for every sigma in [c - R, c + R]
  // The part of the ends that a halving in u could remove (the terms of the third order in r_y),
  // in units of |G|: a guide for the refinement only.
  double yExcess;
  // l(0), the bound at sigma = c: (vMinus + vPlus)/2 - vCentre is the part of the ends due to the
  // extent in sigma beyond the slope, which a halving in u does not remove (a guide).
  double vCentre;
  // The parts of the larger end above the centre's value, in units of |G|, for the profile: the
  // slope |f_s| R, the curvature max(S_ss, 0) R^2/2 and the extent in y psi (each over 2 r0).
  float slopePart, curvaturePart, yPart;
};

// Lemmas 3 and 4 for the box of half-widths R in sigma and ru in u, from the jet at its centre
// and the global bounds M of the partials of order 2 and 3.
CellBoxBound fCellBoxBound(unsigned a, const ClassJet& jet, const DDerivativeBounds& bounds,
                           double R, double ru);

}  // namespace quorvex
