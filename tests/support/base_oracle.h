// An independent evaluation of the bounded quantities for any digit base a, written naively
// from the definitions in __float128 (113-bit significand, libquadmath): every term e(x) =
// exp(2 pi i x) gets its own cosine and sine, the level factors are a-term sums
// Di_l = sum_{k=0..a-1} e(k theta_l) and Ei_l = e(a theta_l) with
// theta0 = y + q/a, theta1 = g + (1 - 1/rho) b + y/rho - q, rho = (a + sqrt(a^2 + 4))/2,
// their derivatives by the chain rule from the phase gradients, D = Di_0 Di_1 + Ei_0 and
// E = Di_0 Ei_1 and their first and second derivatives by the product rule. Nothing is shared
// with the code under test: no table, no block count, no identity that the code uses. Its
// rounding errors are below 1e-25 relative.
#pragma once

#include <quadmath.h>

#include "base/run_parameters.h"

namespace quorvex {

// floor(rho^2 + 1) (power 2) or floor(rho^3 + 1) (power 3) in the base a: the last y block of
// the D and of the E sum.
unsigned fOracleLastBlock(unsigned a, int power);

// At the sample y = n/a + zy/(a my) of the grid point (g, b) = (zg/mg, zb/mb), residue q:
// |D|, |E| and the second-order Taylor bounds dabs = |X| + sum_i |X_i| h_i +
// sum_{i,j} |X_ij| h_i h_j / 2 of X = D, E with the grid steps h = (1/mg, 1/mb, 1/(a my)).
struct OracleSample {
  __float128 dabs;
  __float128 d;
  __float128 eabs;
  __float128 e;
};
OracleSample fOracleSample(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb,
                           unsigned q, unsigned n, unsigned zy);

// Sums over the blocks (0..fOracleLastBlock(a, 2) for D, 0..fOracleLastBlock(a, 3) for E) of
// the maxima over the samples zy = 0..my of dabs, |D|, eabs and |E| at the grid point (zg, zb)
// and residue q. withE = false leaves the E sums 0 (they do not depend on the grid point).
struct OracleSums {
  __float128 dabs;
  __float128 d;
  __float128 eabs;
  __float128 e;
};
OracleSums fOracleSums(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb,
                       unsigned q, bool withE);

}  // namespace quorvex
