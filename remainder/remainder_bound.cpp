#include "remainder/remainder_bound.h"

#include <cstdint>

#include "remainder/index_tables.h"
#include "remainder/level_bounds.h"

namespace quorvex {

namespace {

// The literals of this folder stand for run parameters: 5 terms per D-factor and the E-factor
// fe(5t) (a), 29 = a^2 + 4 under the root of rho, two levels (w), third order (d + 1).
static_assert(a == 5 && w == 2 && d == 2, "the remainder is written for a = 5, w = 2, d = 2");

// The remainder pair for the step counts sg, sb, sy per unit of g, b, y.
void fRemainderForSteps(double sg, double sb, double sy, double& drem, double& erem) {
  const double rho = fRho();

  // Last y blocks of the kernel's sums: the integer parts of rho^2 + 1 = 27.96... and
  // rho^3 + 1 = 141.007..., truncated before the block counts dlast + 1 = 28 and elast + 1 = 142
  // are formed (not rho^2 + 2 = 28.96...).
  const int64_t dlast = static_cast<int64_t>(rho * rho + 1.0);
  const int64_t elast = static_cast<int64_t>(rho * (rho * rho) + 1.0);

  // The tables are built for this call and released when it returns.
  const IndexTables tables = fIndexTables();
  const LevelBounds bounds = fLevelBounds(tables, rho);

  const double dsummandrem = fSummandRemainder(tables, bounds.dbound[2], sg, sb, sy);
  const double esummandrem = fSummandRemainder(tables, bounds.ebound[2], sg, sb, sy);

  // The kernel adds one summand's supremum per block, so the remainder of the sum is at most the
  // number of blocks times one summand's remainder.
  drem = static_cast<double>(dlast + 1) * dsummandrem;
  erem = static_cast<double>(elast + 1) * esummandrem;
}

}  // namespace

void fDESupRemainder(const RunParameters& grid, double& drem, double& erem) {
  // 5 my is exact: my < 2^32.
  fRemainderForSteps(static_cast<double>(grid.mg), static_cast<double>(grid.mb),
                     5.0 * static_cast<double>(grid.my), drem, erem);
}

void fDESupRemainder_a5_w2_d2(double& drem, double& erem) {
  fRemainderForSteps(800.0, 800.0, 4000.0, drem, erem);
}

}  // namespace quorvex
