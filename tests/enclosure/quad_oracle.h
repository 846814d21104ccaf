// An independent evaluation of D, E and of |D|^2 with its derivatives in 113-bit __float128
// arithmetic (libquadmath), written from the definitions: every term e(x) = exp(2 pi i x) gets its
// own sine and cosine, and nothing is shared with enclosure/.
#pragma once

namespace quorvex {

using quad = __float128;

// |D| at (g, b, y), residue q: theta0 = y + q/5, theta1 = g + (1 - 1/rho) b + y/rho - q,
// D = Di_0 Di_1 + Ei_0 with Di_l = sum_{k=0..4} e(k theta_l) and Ei_l = e(5 theta_l).
quad fOracleDModulus(unsigned q, quad g, quad b, quad y);

// |E| = |Di_0 Ei_1| at (g, b, y), residue q.
quad fOracleEModulus(unsigned q, quad g, quad b, quad y);

// |P(t)| = |sum_{k=0..4} e(k t)|.
quad fOracleP(quad t);

// The root of tan(5 pi t) = 5 tan(pi t) in (1/5, 2/5), by Newton's method from 0.29.
quad fOracleSideLobeArgument();

// f = |D|^2 and its partials in s and y, with s = g + (1 - 1/rho) b, from the expansion of D
// into the 26 terms e(j theta0 + k theta1) and e(5 theta0): a derivative in s brings down
// 2 pi i k, one in y 2 pi i (j + k/rho) (2 pi i 5 for the last term).
struct OracleJet {
  quad f, fs, fy, fss, fsy, fyy;
  quad fsss, fssy, fsyy, fyyy;
};
OracleJet fOracleJet(unsigned q, quad s, quad y);

// |d^is/ds^is d^iy/dy^iy D| at (s, y), residue q, is + iy <= 3, from the same expansion.
quad fOracleDDerivativeModulus(unsigned q, quad s, quad y, unsigned is, unsigned iy);

// M_ij = |D_{s^i y^j}| at s = y = q = 0, where every term of D and of its derivatives is a
// positive multiple of the same power of i: the exact least bound valid at every point. From
// them, by the Leibniz rule for f = D conj(D), the bounds of |f_sss|, ..., |f_yyy| and |f_ss|.
struct OracleGlobalBounds {
  quad m[4][4];
  quad sss, ssy, syy, yyy, ss;
};
OracleGlobalBounds fOracleGlobalBounds();

// A quad as text with 36 significant digits, for failure messages.
const char* fQuadText(quad x);

}  // namespace quorvex
