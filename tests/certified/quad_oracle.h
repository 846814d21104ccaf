// The block sums of one grid point and residue straight from the definitions, in __float128
// (113-bit significand): each e(x) = exp(2 pi i x) by its own cosine and sine (libquadmath),
// the level factors as five-term sums, their derivatives by the chain rule from the phase
// gradients, D = Di_0 Di_1 + Ei_0 and E = Di_0 Ei_1 and their first and second derivatives by
// the product rule, and the Taylor terms with the grid steps h = (1/mg, 1/mb, 1/(5 my)). No
// table, no identity of the code under test. Its rounding error is below 1e-25 relative, far
// inside the 1e-9 that the certified values are held to.
#pragma once

#include <quadmath.h>

#include "base/run_parameters.h"

namespace quorvex {

// sums over the blocks (0..27 for D, 0..141 for E) of the maxima over the samples
// zy = 0..my of dabs, |D|, eabs and |E|. withE = false leaves the E sums 0.
struct QuadSums {
  __float128 dabs;
  __float128 d;
  __float128 eabs;
  __float128 e;
};

QuadSums fQuadSums(const RunParameters& grid, unsigned zg, unsigned zb, unsigned q, bool withE);

}  // namespace quorvex
