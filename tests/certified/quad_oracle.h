// The block sums of one grid point and residue straight from the definitions for the digit
// base a, in __float128 (113-bit significand): each e(x) = exp(2 pi i x) by its own cosine and
// sine (libquadmath), the level factors as a-term sums, their derivatives by the chain rule
// from the phase gradients, D = Di_0 Di_1 + Ei_0 and E = Di_0 Ei_1 and their first and second
// derivatives by the product rule, and the Taylor terms with the grid steps
// h = (1/mg, 1/mb, 1/(a my)). No table, no identity of the code under test. Its rounding error
// is below 1e-25 relative, far inside the 1e-9 that the certified values are held to.
#pragma once

#include <quadmath.h>

#include "base/run_parameters.h"

namespace quorvex {

// sums over the blocks (0..floor(rho^2 + 1) for D, 0..floor(rho^3 + 1) for E, 27 and 141 at
// a = 5) of the maxima over the samples zy = 0..my of dabs, |D|, eabs and |E|. withE = false
// leaves the E sums 0.
struct QuadSums {
  __float128 dabs;
  __float128 d;
  __float128 eabs;
  __float128 e;
};

QuadSums fQuadSums(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb, unsigned q,
                   bool withE);

// The exact quantities of one sample (zy of block n, residue q, point (zg, zb)) that the
// certified D loops compute (docs/certified-bound.md §2), from the same naive factors: the
// sums S0, S1, S2, A, T1, T2 read off the factors' derivatives, D and X1, X2, X3 from the
// derivatives of D (D_y = 2 pi i X1, D_gy = (2 pi i)^2 X2, D_yy = (2 pi i)^2 X3), complex values
// turned by the conjugate of the frame e(C x), C = (a - 1)/2, x = theta1 + q the level-1 phase
// without its whole number -q (for odd a, e(C x) = e(theta1)^C).
struct QuadSample {
  // The first harmonic: e(x), or e(x/2) for even a.
  __float128 h1Re, h1Im;
  __float128 r0, t, s2Re;  // turned S0 (real), Im of the turned S1, Re of the turned S2
  __float128 bRe, bIm;     // turned B = Ei_0
  __float128 dRe, dIm, x1Re, x1Im, x2Re, x2Im, x3Re, x3Im;
  __float128 g;            // 2 pi H |S1| + (2 pi H)^2 |S2| / 2, H = h_g + (1 - 1/rho) h_b
  __float128 absA, absT1, absT2;
  __float128 d;            // |D|
  __float128 dabs;         // the Taylor bound of the definition
  __float128 yTerms;       // its terms with a y derivative
  // The bound Y of yTerms at any point (g, b) from |S0| <= s_0 = a, |S1| <= s_1 = a (a - 1)/2,
  // |S2| <= s_2 = (a - 1) a (2a - 1)/6 (5, 10, 30 at a = 5), |B| = 1:
  // betaY (s_0 |T1| + s_1 |A|/rho + a) + betaGY (s_1 |T1| + s_2 |A|/rho)
  //   + betaYY (s_0 |T2| + 2 s_1 |T1|/rho + s_2 |A|/rho^2 + a^2)   (docs/certified-bound.md §6.1).
  __float128 yBound;
};

QuadSample fQuadSample(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb,
                       unsigned n, unsigned q, unsigned zy);

}  // namespace quorvex
