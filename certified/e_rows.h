// One sample of the certified E rows, in MPFR, for certified/e_sums.cpp and its tests: the
// constants and the margins of a grid, and the row values of one level-0 phase before and
// after their conversion to double (docs/certified-bound.md §7). Internal to certified/.
#pragma once

#include "base/digit_base.h"
#include "base/run_parameters.h"
#include "certified/mp_real.h"

namespace quorvex {

// With W = T1 + a A/rho and V = T2 + 2a T1/rho + a^2 A/rho^2 (docs/certified-bound.md §2):
//   |E| = |A|,  eabs = |A| eA + betaW |W| + betaYY |V|,
//   eA = 1 + a alpha1 + a^2 alpha2,  betaW = betaY + a betaGY,
// each constant at tableBits, rounded to nearest.
struct EConstants {
  MpReal aInvRho, twoAInvRho, a2InvRho2, eA, betaW, betaYY;
};

// Margins of the 192-bit evaluation (§7): the computed eabs is within `eabs` of the exact one,
// the computed |A| within `absA` of the exact |A|.
struct EMargins {
  double eabs;
  double absA;
};

// The constants, margins and number of level-0 phases (a my) of a grid in the base a.
struct ERowSetup {
  unsigned a;
  EConstants k;
  EMargins margins;
  unsigned long rootCount;
};
void fSetERowSetup(const RunParameters& grid, const DigitBase& base, ERowSetup& setup);

// The row values at the level-0 phase m/rootCount: eabs and |A| as evaluated at tableBits,
// eabs + margin rounded up (at least the exact eabs) and |A| - margin rounded down (at most
// the exact |E| = |A|), and these converted to double in their directions (the lower one at
// least 0).
struct ERowSample {
  MpReal eabs, absA;
  MpReal upperValue, lowerValue;
  double upper;
  double lower;
};
void fERowSample(const ERowSetup& setup, unsigned long m, ERowSample& out);

}  // namespace quorvex
