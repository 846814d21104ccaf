// The block suprema of |E| = |P(theta0)|, P(t) = sum_{k=0..a-1} e(k t), theta0 = y + q/a, in
// closed form for every base a (docs/enclosure.md, section "The quantity Q_E"), and the enclosure
// of Q_E built from them.
#pragma once

#include <vector>

#include "enclosure/outward_rounding.h"

namespace quorvex {

// An enclosure of the one critical point t_m of |P| in the class (m/a, (m+1)/a), 1 <= m <= a-2:
// the root of N(t) = a cos(a pi t) sin(pi t) - sin(a pi t) cos(pi t) there (equivalently of
// tan(a pi t) = a tan(pi t)); its width is below 1e-30, and it is exactly 1/2 in the middle
// class of an odd a.
Interval fSideLobeArgument(unsigned a, unsigned m);

// An enclosure of sup_{t in [t1, t2]} |P(t)|, for doubles 0 <= t1 <= t2 <= 1.
Interval fDirichletSupremum(unsigned a, double t1, double t2);

// An enclosure of sup |P| over the class [m/a, (m+1)/a], m = 0..a-1: the block suprema, which
// depend on the block n and the residue q only through m = (n + q) mod a.
Interval fEBlockSupremum(unsigned a, unsigned m);

// An enclosure of |P(y + q/a)|, the double y taken exactly.
Interval fEModulus(unsigned a, unsigned q, double y);

// Q_E enclosed: `upper` >= Q_E from the closed-form block suprema; `lower` <= Q_E, the outward
// sum of the certified values of |E| at the witness points y[n] of residue q (y[n] in block n).
struct EEnclosure {
  double lower = 0.0;
  double upper = 0.0;
  unsigned q = 0;
  std::vector<double> y;
  // false when a block supremum, a sum or a witness value was a NaN or an infinity: then
  // lower and upper hold nothing.
  bool finite = true;
  std::vector<double> value;  // the certified lower ends of |E| at y[n], summed into `lower`
};

// For the base a and the blocks n = 0..lastBlock.
EEnclosure fEncloseQE(unsigned a, unsigned lastBlock);

}  // namespace quorvex
