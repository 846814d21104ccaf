#include "tests/certified/quad_oracle.h"

namespace quorvex {
namespace {

struct Cq {
  __float128 re;
  __float128 im;
};

Cq operator+(Cq a, Cq b) { return {a.re + b.re, a.im + b.im}; }
Cq operator*(Cq a, Cq b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Cq operator*(__float128 c, Cq a) { return {c * a.re, c * a.im}; }
__float128 fAbs(Cq a) { return sqrtq(a.re * a.re + a.im * a.im); }

const __float128 twoPi = 2 * M_PIq;

Cq fE(__float128 x) { return {cosq(twoPi * x), sinq(twoPi * x)}; }

// A factor and its derivatives in the coordinates 0 = g, 1 = b, 2 = y.
struct Factor {
  Cq v;
  Cq d1[3];
  Cq d2[3][3];
};

// sum_{k in ks} e(k theta) with the phase gradient c: d/dz of e(k theta) = 2 pi i k c_z e(..).
Factor fFactor(__float128 theta, const __float128 c[3], int kFirst, int kLast) {
  Factor f{};
  for (int k = kFirst; k <= kLast; ++k) {
    const Cq e = fE(k * theta);
    const Cq ie{-e.im, e.re};
    f.v = f.v + e;
    for (int i = 0; i < 3; ++i) {
      f.d1[i] = f.d1[i] + (twoPi * k * c[i]) * ie;
      for (int j = 0; j < 3; ++j) f.d2[i][j] = f.d2[i][j] + (-(twoPi * k) * (twoPi * k) * c[i] * c[j]) * e;
    }
  }
  return f;
}

// |X| + sum_i |X_i| h_i + sum_{i,j} |X_ij| h_i h_j / 2 for X = P Q + R (R may be zero).
__float128 fTaylor(const Factor& p, const Factor& q, const Factor* r, const __float128 h[3],
                   __float128& modulus) {
  Cq x = p.v * q.v;
  if (r) x = x + r->v;
  modulus = fAbs(x);
  __float128 sum = modulus;
  for (int i = 0; i < 3; ++i) {
    Cq xi = p.d1[i] * q.v + p.v * q.d1[i];
    if (r) xi = xi + r->d1[i];
    sum += fAbs(xi) * h[i];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      Cq xij = p.d2[i][j] * q.v + p.d1[i] * q.d1[j] + p.d1[j] * q.d1[i] + p.v * q.d2[i][j];
      if (r) xij = xij + r->d2[i][j];
      sum += fAbs(xij) * h[i] * h[j] / 2;
    }
  return sum;
}

}  // namespace

QuadSums fQuadSums(const RunParameters& grid, unsigned zg, unsigned zb, unsigned q, bool withE) {
  const __float128 rho = (5 + sqrtq(29)) / 2;
  const __float128 c0[3] = {0, 0, 1};
  const __float128 c1[3] = {1, 1 - 1 / rho, 1 / rho};
  const __float128 h[3] = {(__float128)1 / grid.mg, (__float128)1 / grid.mb,
                           (__float128)1 / (5 * grid.my)};
  const __float128 g = (__float128)zg / grid.mg, b = (__float128)zb / grid.mb;
  QuadSums sums{0, 0, 0, 0};
  const unsigned blocks = withE ? eLastBlock + 1 : dLastBlock + 1;
  for (unsigned n = 0; n < blocks; ++n) {
    __float128 dabsMax = 0, dMax = 0, eabsMax = 0, eMax = 0;
    for (unsigned zy = 0; zy <= grid.my; ++zy) {
      const __float128 y = (__float128)n / 5 + (__float128)zy / (5 * grid.my);
      const __float128 theta0 = y + (__float128)q / 5;
      const __float128 theta1 = g + (1 - 1 / rho) * b + y / rho - q;
      const Factor di0 = fFactor(theta0, c0, 0, 4), ei0 = fFactor(theta0, c0, 5, 5);
      const Factor di1 = fFactor(theta1, c1, 0, 4), ei1 = fFactor(theta1, c1, 5, 5);
      __float128 modulus;
      if (n <= dLastBlock) {
        const __float128 dabs = fTaylor(di0, di1, &ei0, h, modulus);
        dabsMax = fmaxq(dabsMax, dabs);
        dMax = fmaxq(dMax, modulus);
      }
      if (withE) {
        const __float128 eabs = fTaylor(di0, ei1, nullptr, h, modulus);
        eabsMax = fmaxq(eabsMax, eabs);
        eMax = fmaxq(eMax, modulus);
      }
    }
    sums.dabs += dabsMax;
    sums.d += dMax;
    sums.eabs += eabsMax;
    sums.e += eMax;
  }
  return sums;
}

}  // namespace quorvex
