/*
 * Evaluates D, E and |D|^2 in quad precision by two separate routes. The modulus functions
 * multiply the digit sums out as they stand, while fDerivatives expands D into single exponentials
 * and feeds the derivative moduli, the global bounds and the jet. Both routes rest on fE and
 * fOracleRho, so an error in either of these would shift every result. The functions keep no state
 * between calls, apart from the text buffer of fQuadText.
 */
#include "tests/enclosure/quad_oracle.h"

#include <quadmath.h>


namespace quorvex {

namespace {

struct Complex {
  quad re = 0, im = 0;
};

Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex operator*(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// Computed in quad, since a double constant would limit every phase to about 1e-16.
quad fPi() { return 4 * atanq(quad(1)); }
Complex fE(quad x) { return {cosq(2 * fPi() * x), sinq(2 * fPi() * x)}; }
quad fAbs(Complex a) { return sqrtq(a.re * a.re + a.im * a.im); }
Complex fDFactor(unsigned a, quad theta) {
  Complex sum;
  for (unsigned k = 0; k < a; ++k) sum = sum + fE(k * theta);
  return sum;
}
// 2 Re(a conj(b))
quad fTwiceRe(Complex a, Complex b) { return 2 * (a.re * b.re + a.im * b.im); }

// dv[i][c] = d^i/ds^i d^c/dy^c D at (s, y), i + c <= 3, from the a^2 + 1 terms.
struct Derivatives {
  Complex dv[4][4];
};

// Entries with i + c > 3 stay zero. theta1 omits the -q of fOracleDModulus: k q is a whole number
// of turns, so no term changes.
Derivatives fDerivatives(unsigned base, unsigned q, quad s, quad y) {
  const quad rho = fOracleRho(base);
  const quad theta0 = y + quad(q) / base, theta1 = s + y / rho;
  const quad tau = 2 * fPi();
  Derivatives result;
  auto add = [&](Complex term, quad ks, quad ky) {
    for (int a = 0; a <= 3; ++a)
      for (int c = 0; a + c <= 3; ++c) {
        // An order of 0 skips its loop and leaves the factor 1, so dv[0][0] is D itself even where
        // ks or ky is 0.
        Complex factor{1, 0};
        for (int i = 0; i < a; ++i) factor = factor * Complex{0, tau * ks};
        for (int i = 0; i < c; ++i) factor = factor * Complex{0, tau * ky};
        result.dv[a][c] = result.dv[a][c] + factor * term;
      }
  };
  for (unsigned j = 0; j < base; ++j)
    for (unsigned k = 0; k < base; ++k) add(fE(j * theta0 + k * theta1), k, j + k / rho);
  // This term does not contain s, so ks = 0 removes it from every s derivative.
  add(fE(base * theta0), 0, base);
  return result;
}

}  // namespace

quad fOracleRho(unsigned a) { return (a + sqrtq(quad(a) * a + 4)) / 2; }

quad fOracleDModulus(unsigned a, unsigned q, quad g, quad b, quad y) {
  const quad rho = fOracleRho(a);
  // q is converted before dividing, as q / a in unsigned arithmetic would be 0 for q < a.
  const quad theta0 = y + quad(q) / a;
  const quad theta1 = g + (1 - 1 / rho) * b + y / rho - q;
  return fAbs(fDFactor(a, theta0) * fDFactor(a, theta1) + fE(a * theta0));
}

quad fOracleEModulus(unsigned a, unsigned q, quad g, quad b, quad y) {
  const quad rho = fOracleRho(a);
  const quad theta0 = y + quad(q) / a;
  const quad theta1 = g + (1 - 1 / rho) * b + y / rho - q;
  // The second factor has modulus 1, so g and b affect the result only by rounding.
  return fAbs(fDFactor(a, theta0) * fE(a * theta1));
}

quad fOracleP(unsigned a, quad t) { return fAbs(fDFactor(a, t)); }

quad fOracleSideLobeArgument(unsigned a, unsigned m) {
  // Bisection on the sign of (|P|^2)' = 2 Re(P' conj P), P' = sum 2 pi i k e(k t): positive
  // before the peak, negative after it. 120 halvings of the class leave below 1e-33.
  auto slope = [&](quad t) {
    Complex p, dp;
    for (unsigned k = 0; k < a; ++k) {
      const Complex term = fE(k * t);
      p = p + term;
      dp = dp + Complex{0, 2 * fPi() * k} * term;
    }
    return fTwiceRe(dp, p);
  };
  // For a = 5, m = 1 the bracket is [0.2, 0.4] and the first midpoint 0.3. The ends, where P
  // vanishes and the slope is 0 too, are never tested.
  quad lo = quad(m) / a, hi = quad(m + 1) / a;
  for (int step = 0; step < 120; ++step) {
    const quad middle = (lo + hi) / 2;
    if (slope(middle) > 0) lo = middle; else hi = middle;
  }
  return (lo + hi) / 2;
}

quad fOracleDDerivativeModulus(unsigned a, unsigned q, quad s, quad y, unsigned is,
                               unsigned iy) {
  return fAbs(fDerivatives(a, q, s, y).dv[is][iy]);
}

// Only entries with i + j <= 3 are set. For a = 5, m[0][0] is 25 + 1 = 26 and m[1][0] is 2 pi *
// 50.
OracleGlobalBounds fOracleGlobalBounds(unsigned a) {
  OracleGlobalBounds bounds;
  for (unsigned i = 0; i <= 3; ++i)
    for (unsigned j = 0; i + j <= 3; ++j)
      bounds.m[i][j] = fOracleDDerivativeModulus(a, 0, 0, 0, i, j);
  return bounds;
}

OracleJet fOracleJet(unsigned a, unsigned q, quad s, quad y) {
  const Derivatives derivatives = fDerivatives(a, q, s, y);
  const auto& dv = derivatives.dv;
  OracleJet jet;
  const Complex d = dv[0][0], ds = dv[1][0], dy = dv[0][1];
  jet.f = d.re * d.re + d.im * d.im;
  jet.fs = fTwiceRe(ds, d);
  jet.fy = fTwiceRe(dy, d);
  jet.fss = fTwiceRe(dv[2][0], d) + fTwiceRe(ds, ds);
  jet.fsy = fTwiceRe(dv[1][1], d) + fTwiceRe(ds, dy);
  jet.fyy = fTwiceRe(dv[0][2], d) + fTwiceRe(dy, dy);
  // f_abc = 2 Re(D_abc conj D + D_ab conj D_c + D_ac conj D_b + D_bc conj D_a).
  jet.fsss = fTwiceRe(dv[3][0], d) + 3 * fTwiceRe(dv[2][0], ds);
  // With a = b = s and c = y, D_ac and D_bc are both D_sy, hence the factor 2; in fsss all three
  // mixed products coincide, hence 3.
  jet.fssy = fTwiceRe(dv[2][1], d) + fTwiceRe(dv[2][0], dy) + 2 * fTwiceRe(dv[1][1], ds);
  jet.fsyy = fTwiceRe(dv[1][2], d) + fTwiceRe(dv[0][2], ds) + 2 * fTwiceRe(dv[1][1], dy);
  jet.fyyy = fTwiceRe(dv[0][3], d) + 3 * fTwiceRe(dv[0][2], dy);
  return jet;
}

const char* fQuadText(quad x) {
  // One buffer per thread: the next call on the same thread overwrites the text, so use or copy it
  // first.
  thread_local char text[64];
  quadmath_snprintf(text, sizeof text, "%.36Qg", x);
  return text;
}

}  // namespace quorvex
