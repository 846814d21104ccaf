// The block suprema of |E| = |P(theta0)|, P(t) = sum_{k=0..4} e(k t), theta0 = y + q/5, in closed
// form (docs/enclosure.md, section "The quantity Q_E"), and the enclosure of Q_E built from them.
#pragma once

#include <vector>

#include "enclosure/outward_rounding.h"

namespace quorvex {

// An enclosure of the one critical point t* of |P| in (1/5, 2/5), the root of
// tan(5 pi t) = 5 tan(pi t) there; its width is below 1e-30.
Interval fSideLobeArgument();

// An enclosure of sup_{t in [t1, t2]} |P(t)|, for doubles 0 <= t1 <= t2 <= 1.
Interval fDirichletSupremum(double t1, double t2);

// An enclosure of sup |P| over [m/5, (m+1)/5], m = 0..4: the block suprema, which depend on the
// block n and the residue q only through m = (n + q) mod 5.
Interval fEBlockSupremum(unsigned m);

// An enclosure of |P(y + q/5)|, the double y taken exactly.
Interval fEModulus(unsigned q, double y);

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

// For the blocks n = 0..lastBlock.
EEnclosure fEncloseQE(unsigned lastBlock);

}  // namespace quorvex
