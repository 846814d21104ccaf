// The enclosure of the true suprema against the certified grid run, two independent proofs of
// bounds on the same quantities: Q_D lies in [dlow, dsup] and in [lower, upper], so the two
// intervals must meet (lower <= dsup and dlow <= upper), and likewise for E. A fault on either
// side that moves a bound past the true value by more than the other interval's slack fails.
#include <gtest/gtest.h>

#include "certified/certified_grid.h"
#include "certified/certified_remainder.h"
#include "enclosure/d_search.h"
#include "enclosure/e_suprema.h"

namespace quorvex {
namespace {

TEST(EnclosureAgainstGrid, TheIntervalsOfBothProofsMeet) {
  // A grid fine enough that dlow lies within a few hundredths of Q_D, coarse enough to be quick.
  const RunParameters grid{200, 200, 200};
  const CertifiedGridBounds bounds = fCertifiedGridBounds(grid, fDigitBase(5), 2);
  const RemainderEnclosure remainder = fCertifiedRemainder(grid, fDigitBase(5));
  const double dsup = bounds.dsup.value + remainder.drem.hi;
  const double esup = bounds.esup.value + remainder.erem.hi;

  DSearchOptions options;
  options.tolerance = 1e-4;
  options.threads = 2;
  const DEnclosure d = fEncloseQD(options);
  const EEnclosure e = fEncloseQE(5, 141);

  EXPECT_LE(d.lower, dsup);
  EXPECT_LE(bounds.dlow.value, d.upper);
  EXPECT_LE(e.lower, esup);
  EXPECT_LE(bounds.elow.value, e.upper);
  // dlow is a value of the sum at grid points, which the enclosure's witness search must match
  // or beat up to the tolerance; a lower end far below dlow would be a loose enclosure.
  EXPECT_GE(d.lower, bounds.dlow.value - 1e-4);
  EXPECT_GE(e.lower, bounds.elow.value - 1e-4);
}

}  // namespace
}  // namespace quorvex
