// One value that is not finite among the many that the enclosures combine: the search and the
// enclosure of Q_E say so (DEnclosure::finite, EEnclosure::finite) instead of letting fmax and
// the comparisons drop it. arb_sin_cos_pi is wrapped (-Wl,--wrap) so that a test can make the
// ball of one call indeterminate.
#include <gtest/gtest.h>

#include <arb.h>

#include <atomic>

#include "base/run_parameters.h"
#include "enclosure/d_search.h"
#include "enclosure/e_suprema.h"

namespace {

std::atomic<long> calls{0};
long poisoned = -1;  // the call whose sine and cosine come back indeterminate

}  // namespace

extern "C" {
void __real_arb_sin_cos_pi(arb_t, arb_t, const arb_t, slong);
void __wrap_arb_sin_cos_pi(arb_t s, arb_t c, const arb_t x, slong prec) {
  __real_arb_sin_cos_pi(s, c, x, prec);
  if (calls++ == poisoned) {
    arb_indeterminate(s);
    arb_indeterminate(c);
  }
}
}

namespace quorvex {
namespace {

DEnclosure fSearch() {
  DSearchOptions options;
  options.lastBlock = 2;
  options.tolerance = 1e-3;
  options.threads = 1;  // the calls in a fixed order
  return fEncloseQD(options);
}

TEST(EnclosureFiniteness, OneIndeterminateBallStopsTheSearch) {
  calls = 0;
  poisoned = -1;
  const DEnclosure clean = fSearch();
  ASSERT_TRUE(clean.finite);
  ASSERT_TRUE(clean.toleranceMet);
  const long total = calls;
  // A jet early in the first round, one in the middle of the search, and the last call.
  for (const long call : {10L, total / 2, total - 1}) {
    calls = 0;
    poisoned = call;
    const DEnclosure d = fSearch();
    poisoned = -1;
    EXPECT_FALSE(d.finite) << "call " << call << " of " << total;
  }
}

// The last calls are the certified values of |E| at the witness points, one per block, that the
// lower end sums. (An indeterminate sign inside the bisection for t* only ends the bisection
// early: the bracket keeps its proven signs and stays valid, wider.)
TEST(EnclosureFiniteness, OneIndeterminateWitnessValueMakesQENotFinite) {
  calls = 0;
  poisoned = -1;
  ASSERT_TRUE(fEncloseQE(a, eLastBlock).finite);
  const long total = calls, blocks = eLastBlock + 1;
  ASSERT_GT(total, blocks);
  for (const long call : {total - blocks, total - blocks / 2, total - 1}) {
    calls = 0;
    poisoned = call;
    const EEnclosure e = fEncloseQE(a, eLastBlock);
    poisoned = -1;
    EXPECT_FALSE(e.finite) << "call " << call << " of " << total;
  }
}

}  // namespace
}  // namespace quorvex
