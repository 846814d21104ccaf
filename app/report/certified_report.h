// The report lines of a certified run: the proven upper bounds dsup and esup (grid maxima plus
// the remainder) and the proven lower bounds dlow and elow, with where each maximum lies.
#pragma once

#include <ostream>
#include <string>

#include "certified/certified_grid.h"
#include "numeric/interval.h"

namespace quorvex {

// Returns the least double >= gridUpper + remainder.hi, the exact real sum rounded upward
// (MPFR), so it is an upper bound of the grid maximum plus the remainder when gridUpper and
// remainder.hi are upper bounds of them.
double fCertifiedUpper(double gridUpper, const Interval& remainder);

// The significant digits of the pairs [dlow, dsup] and [elow, esup]: fIntervalDigits of each
// (app/report/digits.h; no tolerance), or `asked` (--digits) when it is not 0. 12 unless the
// bounds are within 1e-9 of each other or --digits asks.
struct CertifiedDigits {
  int d = 12;
  int e = 12;
};
CertifiedDigits fCertifiedDigits(const CertifiedGridBounds& grid, const Interval& drem,
                                 const Interval& erem, int asked);

// Writes, one per line with the stream's end-of-line,
//   dsup = U (certified upper bound; at zg = I, zb = J, q = K)
//   esup = U (certified upper bound; q = K)
//   dlow = L (certified lower bound; at zg = I, zb = J, q = K)
//   elow = L (certified lower bound; q = K)
// U = fCertifiedUpper(grid upper value, drem or erem) rounded up, L = the grid's lower value
// rounded down (no remainder enters a lower bound), to the digits of their pair. Every printed
// U is >= its exact bound and every L <= its exact maximum.
void fWriteCertifiedBounds(std::ostream& out, const CertifiedGridBounds& grid, const Interval& drem,
                           const Interval& erem, const CertifiedDigits& digits = {});

}  // namespace quorvex
