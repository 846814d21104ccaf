#include "remainder/remainder_bound.h"

#include <cstdint>

#include "remainder/index_tables.h"
#include "remainder/level_bounds.h"

namespace quorvex {

namespace {

// The structure of this folder is fixed: two levels (w), third order (d + 1). The base is a
// value of the call.
static_assert(w == 2 && d == 2, "the remainder is written for w = 2, d = 2");

// The remainder pair in the base for the step counts sg, sb, sy per unit of g, b, y.
void fRemainderForSteps(const DigitBase& base, double sg, double sb, double sy, double& drem,
                        double& erem) {
  const double rho = fRho(base.a);

  // Last y blocks of the sums, the integer parts of rho^2 + 1 and rho^3 + 1 (27.96... and
  // 141.007... at a = 5), computed exactly in integers (base/digit_base.cpp); the block counts
  // are dlast + 1 and elast + 1 (28 and 142, not rho^2 + 2 = 28.96...).
  const int64_t dlast = base.dLastBlock;
  const int64_t elast = base.eLastBlock;

  // The tables are built for this call and released when it returns.
  const IndexTables tables = fIndexTables();
  const LevelBounds bounds = fLevelBounds(tables, base.a, rho);

  const double dsummandrem = fSummandRemainder(tables, bounds.dbound[2], sg, sb, sy);
  const double esummandrem = fSummandRemainder(tables, bounds.ebound[2], sg, sb, sy);

  // The kernel adds one summand's supremum per block, so the remainder of the sum is at most the
  // number of blocks times one summand's remainder.
  drem = static_cast<double>(dlast + 1) * dsummandrem;
  erem = static_cast<double>(elast + 1) * esummandrem;
}

}  // namespace

void fDESupRemainder(const RunParameters& grid, const DigitBase& base, double& drem,
                     double& erem) {
  // a my is exact: a <= 16 and my < 2^32.
  fRemainderForSteps(base, static_cast<double>(grid.mg), static_cast<double>(grid.mb),
                     static_cast<double>(base.a) * static_cast<double>(grid.my), drem, erem);
}

void fDESupRemainder_a5_w2_d2(double& drem, double& erem) {
  fRemainderForSteps(fDigitBase(5), 800.0, 800.0, 4000.0, drem, erem);
}

}  // namespace quorvex
