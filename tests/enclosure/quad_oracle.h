// An independent evaluation of D, E and of |D|^2 with its derivatives in 113-bit __float128
// arithmetic (libquadmath) for any digit base a, written from the definitions: every term
// e(x) = exp(2 pi i x) gets its own sine and cosine, rho = (a + sqrt(a^2 + 4))/2, and nothing is
// shared with enclosure/.
#pragma once

namespace quorvex {

using quad = __float128;

// rho = (a + sqrt(a^2 + 4))/2, the larger root of rho^2 = a rho + 1.
quad fOracleRho(unsigned a);

// |D| at (g, b, y), base a, residue q: theta0 = y + q/a, theta1 = g + (1 - 1/rho) b + y/rho - q,
// D = Di_0 Di_1 + Ei_0 with Di_l = sum_{k=0..a-1} e(k theta_l) and Ei_l = e(a theta_l).
quad fOracleDModulus(unsigned a, unsigned q, quad g, quad b, quad y);

// |E| = |Di_0 Ei_1| at (g, b, y), base a, residue q.
quad fOracleEModulus(unsigned a, unsigned q, quad g, quad b, quad y);

// |P(t)| = |sum_{k=0..a-1} e(k t)|.
quad fOracleP(unsigned a, quad t);

// The critical point of |P| in (m/a, (m+1)/a), 1 <= m <= a - 2: the maximiser of |P| there by
// golden-section search (|P| vanishes at both ends and has one peak between).
quad fOracleSideLobeArgument(unsigned a, unsigned m);

// f = |D|^2 and its partials in s and y, with s = g + (1 - 1/rho) b, from the expansion of D
// into the a^2 + 1 terms e(j theta0 + k theta1) and e(a theta0): a derivative in s brings down
// 2 pi i k, one in y 2 pi i (j + k/rho) (2 pi i a for the last term).
struct OracleJet {
  quad f, fs, fy, fss, fsy, fyy;
  quad fsss, fssy, fsyy, fyyy;
};
OracleJet fOracleJet(unsigned a, unsigned q, quad s, quad y);

// |d^is/ds^is d^iy/dy^iy D| at (s, y), base a, residue q, is + iy <= 3, from the same expansion.
quad fOracleDDerivativeModulus(unsigned a, unsigned q, quad s, quad y, unsigned is, unsigned iy);

// M_ij = |D_{s^i y^j}| at s = y = q = 0, where every term of D and of its derivatives is a
// positive multiple of the same power of i: the exact least bound valid at every point.
struct OracleGlobalBounds {
  quad m[4][4];
};
OracleGlobalBounds fOracleGlobalBounds(unsigned a);

// A quad as text with 36 significant digits, for failure messages.
const char* fQuadText(quad x);

}  // namespace quorvex
