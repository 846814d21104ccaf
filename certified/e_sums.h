// The certified E block sums. They do not depend on the grid point: every E term is the
// level-1 E-factor, of modulus 1, times a function of the level-0 phase alone, which is a
// multiple m/(a my) of a turn; and the block n, residue q row of samples is the row of
// (n + q) mod a. So a rows of my + 1 samples decide all of it (docs/certified-bound.md §7).
#pragma once

#include "base/digit_base.h"
#include "base/run_parameters.h"

namespace quorvex {

// Per residue q < a: upper[q] >= sum_{n=0..eLastBlock} max_{zy} eabs(q, n, zy) and
// lower[q] <= sum_{n=0..eLastBlock} max_{zy} |E(q, n, zy)|, with exact constants; the entries
// past a - 1 are 0.
struct ESums {
  double upper[maxBase];
  double lower[maxBase];
  // The margins of the 192-bit row values: of eabs and of |A| = |E| (§7).
  double eabsMargin;
  double absAMargin;
  // false when a row value or a sum was a NaN or an infinity: then no value above holds
  bool finite = true;
};

// Computed with MPFR at 192 bits with a proven error budget (§7), on up to `threads` threads
// (the sums do not depend on them).
ESums fCertifiedESums(const RunParameters& grid, const DigitBase& base, unsigned threads = 1);

}  // namespace quorvex
