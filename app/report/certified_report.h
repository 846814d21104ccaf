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

// Writes, one per line with the stream's end-of-line,
//   dsup = U (certified upper bound; at zg = I, zb = J, q = K)
//   esup = U (certified upper bound; q = K)
//   dlow = L (certified lower bound; at zg = I, zb = J, q = K)
//   elow = L (certified lower bound; q = K)
// U = fCertifiedUpper(grid upper value, drem or erem) as 12 significant digits rounded up,
// L = the grid's lower value as 12 significant digits rounded down (no remainder enters a
// lower bound). Every printed U is >= its exact bound and every L <= its exact maximum.
void fWriteCertifiedBounds(std::ostream& out, const CertifiedGridBounds& grid, const Interval& drem,
                           const Interval& erem);

}  // namespace quorvex
