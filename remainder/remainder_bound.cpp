#include "remainder/remainder_bound.h"

#include <cstdint>

#include "base/run_parameters.h"
#include "remainder/index_tables.h"
#include "remainder/level_bounds.h"

namespace quorvex {

// The literals of this folder stand for run parameters: 5 terms per D-factor and the E-factor
// fe(5t) (a), 29 = a^2 + 4 under the root of rho, two levels (w), third order (d + 1), the step
// counts 800 (mg, mb) and 4000 (5 my).
static_assert(a == 5 && w == 2 && d == 2, "the remainder is written for a = 5, w = 2, d = 2");
static_assert(mg == 800 && mb == 800 && 5 * my == 4000, "the remainder's steps are 1/800, 1/800, 1/4000");

void fDESupRemainder_a5_w2_d2(double& drem, double& erem) {
  const double rho = fRho();

  // Last y blocks of the kernel's sums: the integer parts of rho^2 + 1 = 27.96... and
  // rho^3 + 1 = 141.007..., truncated before the block counts dlast + 1 = 28 and elast + 1 = 142
  // are formed (not rho^2 + 2 = 28.96...).
  const int64_t dlast = static_cast<int64_t>(rho * rho + 1.0);
  const int64_t elast = static_cast<int64_t>(rho * (rho * rho) + 1.0);

  // The tables are built for this call and released when it returns.
  const IndexTables tables = fIndexTables();
  const LevelBounds bounds = fLevelBounds(tables, rho);

  const double dsummandrem = fSummandRemainder(tables, bounds.dbound[2]);
  const double esummandrem = fSummandRemainder(tables, bounds.ebound[2]);

  // The kernel adds one summand's supremum per block, so the remainder of the sum is at most the
  // number of blocks times one summand's remainder.
  drem = static_cast<double>(dlast + 1) * dsummandrem;
  erem = static_cast<double>(elast + 1) * esummandrem;
}

}  // namespace quorvex
