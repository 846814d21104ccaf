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
  // SD = Q_D and SE = Q_E in every base (docs/certified-bound.md, the theorem), so the two
  // proofs' intervals meet at a = 5 and in the bases 3 and 2 too. Grids fine enough that dlow
  // lies within a few hundredths of Q_D, coarse enough to be quick.
  struct Case {
    unsigned a;
    RunParameters grid;
  };
  for (const Case& k : {Case{5, {200, 200, 200}}, Case{3, {200, 200, 200}},
                        Case{2, {200, 200, 200}}}) {
    SCOPED_TRACE(testing::Message() << "a = " << k.a);
    const DigitBase base = fDigitBase(k.a);
    const CertifiedGridBounds bounds = fCertifiedGridBounds(k.grid, base, 2);
    const RemainderEnclosure remainder = fCertifiedRemainder(k.grid, base);
    const double dsup = bounds.dsup.value + remainder.drem.hi;
    const double esup = bounds.esup.value + remainder.erem.hi;

    DSearchOptions options;
    options.a = k.a;
    options.lastBlock = base.dLastBlock;
    options.tolerance = 1e-4;
    options.threads = 2;
    const DEnclosure d = fEncloseQD(options);
    const EEnclosure e = fEncloseQE(k.a, base.eLastBlock);

    EXPECT_LE(d.lower, dsup);
    EXPECT_LE(bounds.dlow.value, d.upper);
    EXPECT_LE(e.lower, esup);
    EXPECT_LE(bounds.elow.value, e.upper);
    // dlow is a value of the sum at grid points, which the enclosure's witness search must
    // match or beat up to the tolerance; a lower end far below dlow would be a loose enclosure.
    EXPECT_GE(d.lower, bounds.dlow.value - 1e-4);
    EXPECT_GE(e.lower, bounds.elow.value - 1e-4);
  }
}

}  // namespace
}  // namespace quorvex
