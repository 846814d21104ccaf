// Proven enclosures of the third-order remainder terms drem and erem for any grid.
#pragma once

#include "base/digit_base.h"
#include "base/run_parameters.h"
#include "numeric/interval.h"

namespace quorvex {

struct RemainderEnclosure {
  Interval drem;  // contains dLastBlock + 1 (28 at a = 5) times the bound of one D-summand
  Interval erem;  // contains eLastBlock + 1 (142 at a = 5) times the bound of one E-summand
};

// 128 bits: every operation errs by less than 2^-127 relative in its chosen direction, and the
// roundings on the way to one end move it by less than 2^-120 relative, far below the one unit
// in the last place of the final conversion to double (docs/certified-remainder.md, 5.3).
inline constexpr long certifiedRemainderBits = 128;

// Returns intervals that contain the exact real values of drem and erem in the base a: the
// closed-form remainder bound of the float routine (docs/certified-remainder.md, sections 2
// to 4) with the exact constants 2 pi, rho = (a + sqrt(a^2 + 4))/2, 1/rho, the power sums
// s_L = sum_{k<a} k^L, a^L and the exact steps 1/mg, 1/mb, 1/(a my) of `grid`, every operation
// rounded outward at `precisionBits` (>= 2) bits. At the default precision
// hi - lo <= 2^-50 hi < 1e-15 hi. Requires mg, mb, my >= 1.
RemainderEnclosure fCertifiedRemainder(const RunParameters& grid, const DigitBase& base,
                                       long precisionBits = certifiedRemainderBits);

}  // namespace quorvex
