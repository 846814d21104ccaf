// The certified E block sums. They do not depend on the grid point: every E term is the
// level-1 E-factor, of modulus 1, times a function of the level-0 phase alone, which is a
// multiple m/(5 my) of a turn; and the block n, residue q row of samples is the row of
// (n + q) mod 5. So five rows of my + 1 samples decide all of it (docs/certified-bound.md §7).
#pragma once

#include "base/run_parameters.h"

namespace quorvex {

// Per residue q: upper[q] >= sum_{n=0..141} max_{zy} eabs(q, n, zy) and
// lower[q] <= sum_{n=0..141} max_{zy} |E(q, n, zy)|, with exact constants.
struct ESums {
  double upper[5];
  double lower[5];
  // The margins of the 192-bit row values: of eabs and of |A| = |E| (§7).
  double eabsMargin;
  double absAMargin;
  // false when a row value or a sum was a NaN or an infinity: then no value above holds
  bool finite = true;
};

// Computed with MPFR at 192 bits with a proven error budget (§7), on up to `threads` threads
// (the sums do not depend on them).
ESums fCertifiedESums(const RunParameters& grid, unsigned threads = 1);

}  // namespace quorvex
