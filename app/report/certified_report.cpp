#include "app/report/certified_report.h"

#include <mpfr.h>

#include "app/report/digits.h"
#include "numeric/directed_decimal.h"

namespace quorvex {

namespace {

// "label = text (certified <side> bound; at zg = I, zb = J, q = K)", or "...; q = K)" for E,
// whose maxima do not depend on the grid point.
void fWriteLine(std::ostream& out, const char* label, const std::string& text, const char* side,
                const GridMaximum& at, bool withPoint) {
  out << label << " = " << text << " (certified " << side << " bound; ";
  if (withPoint) out << "at zg = " << at.zg << ", zb = " << at.zb << ", ";
  out << "q = " << at.q << ")" << std::endl;
}

}  // namespace

double fCertifiedUpper(double gridUpper, const Interval& remainder) {
  // Both doubles are exact in 53 bits; the one rounding, of the sum, is upward, and the
  // conversion back to double is exact.
  mpfr_t sum;
  mpfr_init2(sum, 53);
  mpfr_set_d(sum, gridUpper, MPFR_RNDU);
  mpfr_add_d(sum, sum, remainder.hi, MPFR_RNDU);
  const double upper = mpfr_get_d(sum, MPFR_RNDU);
  mpfr_clear(sum);
  return upper;
}

CertifiedDigits fCertifiedDigits(const CertifiedGridBounds& grid, const Interval& drem,
                                 const Interval& erem, int asked) {
  return {fIntervalDigits(grid.dlow.value, fCertifiedUpper(grid.dsup.value, drem), 0.0, asked),
          fIntervalDigits(grid.elow.value, fCertifiedUpper(grid.esup.value, erem), 0.0, asked)};
}

void fWriteCertifiedBounds(std::ostream& out, const CertifiedGridBounds& grid, const Interval& drem,
                           const Interval& erem, const CertifiedDigits& digits) {
  const double dsup = fCertifiedUpper(grid.dsup.value, drem);
  const double esup = fCertifiedUpper(grid.esup.value, erem);
  fWriteLine(out, "dsup", fDecimalUp(dsup, digits.d), "upper", grid.dsup, true);
  fWriteLine(out, "esup", fDecimalUp(esup, digits.e), "upper", grid.esup, false);
  fWriteLine(out, "dlow", fDecimalDown(grid.dlow.value, digits.d), "lower", grid.dlow, true);
  fWriteLine(out, "elow", fDecimalDown(grid.elow.value, digits.e), "lower", grid.elow, false);
}

}  // namespace quorvex
