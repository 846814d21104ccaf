// A small owner of an MPFR number for the table builders of certified/, so that the many
// temporaries there are released on every path, and the exact quantities of the digit base that
// every table builder shares.
#pragma once

#include <mpfr.h>

#include "base/digit_base.h"
#include "base/run_parameters.h"

namespace quorvex {

// Precision of the table computations: 192 bits leave every table entry within 2^-150 of its
// exact value before the one rounding to double (docs/certified-bound.md §3).
inline constexpr mpfr_prec_t tableBits = 192;

struct MpReal {
  mpfr_t x;
  MpReal() { mpfr_init2(x, tableBits); }
  explicit MpReal(double value) {
    mpfr_init2(x, tableBits);
    mpfr_set_d(x, value, MPFR_RNDN);  // exact: 192 bits hold every double
  }
  MpReal(const MpReal&) = delete;
  MpReal& operator=(const MpReal&) = delete;
  ~MpReal() { mpfr_clear(x); }
  double fNearest() const { return mpfr_get_d(x, MPFR_RNDN); }
};

// Frees the MPFR caches (constants, the pool of integers) of the threads of a team of
// `threads`, the calling one among them, after a parallel table build: a pool thread that a
// smaller team later lets go would otherwise exit holding them.
void fFreeMpfrCaches(unsigned threads);

// 1/rho = 2/(a + sqrt(a^2 + 4)) (= rho - a, rho = (a + sqrt(a^2 + 4))/2 being the larger root
// of x^2 - a x - 1) at tableBits, within 3 units of the last place: three correctly rounded
// operations without cancellation.
void fSetInvRho(unsigned a, mpfr_t invRho);

// The level-0 sums of the base a at the phase m/n (whole m, n), k = 0..a-1, each root correctly
// rounded by mpfr_cosu/mpfr_sinu and the sums rounded at tableBits (within 2^-150 of the exact
// values, docs/certified-bound.md §3): A = sum_k e(k m/n), T1 = sum_k k e(k m/n),
// T2 = sum_k k^2 e(k m/n).
struct Level0Sums {
  MpReal ar, ai, t1r, t1i, t2r, t2i;
};
void fSetLevel0Sums(unsigned a, unsigned long m, unsigned long n, Level0Sums& s);

// 2 pi H and 2 pi h_y at tableBits, with H = 1/mg + (1 - 1/rho)/mb and h_y = 1/(a my): the
// phase moved by one grid step along g plus one along b, and by one step along y, in radians.
void fSetStepPhases(const RunParameters& grid, unsigned a, mpfr_t twoPiH, mpfr_t twoPiHy);

// out = x + c y, two roundings at tableBits.
void fAddScaled(mpfr_t out, const mpfr_t x, const mpfr_t c, const mpfr_t y);

}  // namespace quorvex
