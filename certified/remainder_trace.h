// One end of the certified remainder at its working precision, step by step, before the
// conversion to double (docs/certified-remainder.md §3-§5): for the tests that hold every step
// on its side of the exact value. Internal to certified/.
#pragma once

#include <mpfr.h>

#include "base/digit_base.h"
#include "base/run_parameters.h"
#include "remainder/index_tables.h"

namespace quorvex {

// The trace holds its numbers at this precision, at least any working precision it is asked
// for, so that every value is copied exactly.
inline constexpr mpfr_prec_t remainderTraceBits = 256;

struct RemainderTrace {
  // The constants (§5.2): 2 pi, 1/rho on the end's side and on the other side, and
  // cb = 1 - 1/rho from the latter.
  mpfr_t twoPi, invRho, invRhoOpposite, cb;
  // The factor bounds of the levels 0 and 1 by word code (§3.1): of Di_l and of Ei_l.
  mpfr_t di[2][wordCodeCount], ei[2][wordCodeCount];
  // The Leibniz bounds of D and E by word code (§3.2).
  mpfr_t d2[wordCodeCount], e2[wordCodeCount];
  // One summand's remainders r_D, r_E (§4), and (dLastBlock + 1) r_D, (eLastBlock + 1) r_E.
  mpfr_t dSummand, eSummand, drem, erem;
  // drem and erem converted to double in the end's direction.
  double dremDouble = 0.0, eremDouble = 0.0;

  RemainderTrace();
  ~RemainderTrace();
  RemainderTrace(const RemainderTrace&) = delete;
  RemainderTrace& operator=(const RemainderTrace&) = delete;
};

// The end on side r (MPFR_RNDD the lower end, MPFR_RNDU the upper) of the remainder of `grid`
// in the base, every operation at precisionBits (2 <= precisionBits <= remainderTraceBits), as
// fCertifiedRemainder computes it.
void fTraceRemainderEnd(const RunParameters& grid, const DigitBase& base, long precisionBits,
                        mpfr_rnd_t r, RemainderTrace& out);

}  // namespace quorvex
