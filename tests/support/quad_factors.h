// The pieces of the tests' naive oracles in __float128 (libquadmath): complex numbers,
// e(x) = exp(2 pi i x), the level factors sum_k e(k theta) with their derivatives, and the
// Taylor bound of X = P Q + R by the product rule.
#pragma once

#include <quadmath.h>

namespace quorvex {

struct Cq {
  __float128 re;
  __float128 im;
};

inline Cq operator+(Cq x, Cq y) { return {x.re + y.re, x.im + y.im}; }
inline Cq operator*(Cq x, Cq y) {
  return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
inline Cq operator*(__float128 c, Cq x) { return {c * x.re, c * x.im}; }
inline __float128 fAbs(Cq x) { return sqrtq(x.re * x.re + x.im * x.im); }
inline Cq fConj(Cq x) { return {x.re, -x.im}; }

// 2 pi to the nearest __float128.
inline const __float128 twoPiQ = 2 * acosq(-1);

inline Cq fE(__float128 x) { return {cosq(twoPiQ * x), sinq(twoPiQ * x)}; }

// rho = (a + sqrt(a^2 + 4))/2, the larger root of x^2 - a x - 1.
inline __float128 fRho(unsigned a) { return (a + sqrtq((__float128)a * a + 4)) / 2; }

// A factor and its derivatives in the coordinates 0 = g, 1 = b, 2 = y.
struct Factor {
  Cq v;
  Cq d1[3];
  Cq d2[3][3];
};

// sum_{k = kFirst..kLast} e(k theta) with the phase gradient c: d/dz of e(k theta) is
// 2 pi i k c_z e(k theta).
inline Factor fFactor(__float128 theta, const __float128 c[3], unsigned kFirst, unsigned kLast) {
  Factor f{};
  for (unsigned k = kFirst; k <= kLast; ++k) {
    const Cq e = fE(k * theta);
    const Cq ie{-e.im, e.re};
    f.v = f.v + e;
    for (int i = 0; i < 3; ++i) {
      f.d1[i] = f.d1[i] + (twoPiQ * k * c[i]) * ie;
      for (int j = 0; j < 3; ++j)
        f.d2[i][j] = f.d2[i][j] + (-(twoPiQ * k) * (twoPiQ * k) * c[i] * c[j]) * e;
    }
  }
  return f;
}

// X = P Q + R (R may be null) and its derivatives, by the product rule.
inline Cq fValue(const Factor& p, const Factor& q, const Factor* r) {
  Cq x = p.v * q.v;
  if (r) x = x + r->v;
  return x;
}
inline Cq fFirst(const Factor& p, const Factor& q, const Factor* r, int i) {
  Cq xi = p.d1[i] * q.v + p.v * q.d1[i];
  if (r) xi = xi + r->d1[i];
  return xi;
}
inline Cq fSecond(const Factor& p, const Factor& q, const Factor* r, int i, int j) {
  Cq xij = p.d2[i][j] * q.v + p.d1[i] * q.d1[j] + p.d1[j] * q.d1[i] + p.v * q.d2[i][j];
  if (r) xij = xij + r->d2[i][j];
  return xij;
}

// |X| + sum_i |X_i| h_i + sum_{i,j} |X_ij| h_i h_j / 2 for X = P Q + R, and |X| in modulus;
// the terms with a y derivative (coordinate 2) also go to yTerms.
inline __float128 fTaylor(const Factor& p, const Factor& q, const Factor* r,
                          const __float128 h[3], __float128& modulus,
                          __float128* yTerms = nullptr) {
  modulus = fAbs(fValue(p, q, r));
  __float128 sum = modulus, withY = 0;
  for (int i = 0; i < 3; ++i) {
    const __float128 term = fAbs(fFirst(p, q, r, i)) * h[i];
    sum += term;
    if (i == 2) withY += term;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const __float128 term = fAbs(fSecond(p, q, r, i, j)) * h[i] * h[j] / 2;
      sum += term;
      if (i == 2 || j == 2) withY += term;
    }
  if (yTerms) *yTerms = withY;
  return sum;
}

}  // namespace quorvex
