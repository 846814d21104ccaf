#include "tests/support/base_oracle.h"

namespace quorvex {
namespace {

using quad = __float128;

struct Cq {
  quad re;
  quad im;
};

Cq operator+(Cq x, Cq y) { return {x.re + y.re, x.im + y.im}; }
Cq operator*(Cq x, Cq y) { return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re}; }
Cq operator*(quad c, Cq x) { return {c * x.re, c * x.im}; }
quad fAbs(Cq x) { return sqrtq(x.re * x.re + x.im * x.im); }

quad fTwoPi() { return 2 * acosq(-1); }

Cq fE(quad x) { return {cosq(fTwoPi() * x), sinq(fTwoPi() * x)}; }

quad fRho(unsigned a) { return (a + sqrtq(quad(a) * a + 4)) / 2; }

// A factor and its derivatives in the coordinates 0 = g, 1 = b, 2 = y.
struct Factor {
  Cq v;
  Cq d1[3];
  Cq d2[3][3];
};

// sum_{k = kFirst..kLast} e(k theta) with the phase gradient c: d/dz of e(k theta) is
// 2 pi i k c_z e(k theta).
Factor fFactor(quad theta, const quad c[3], unsigned kFirst, unsigned kLast) {
  const quad twoPi = fTwoPi();
  Factor f{};
  for (unsigned k = kFirst; k <= kLast; ++k) {
    const Cq e = fE(k * theta);
    const Cq ie{-e.im, e.re};
    f.v = f.v + e;
    for (int i = 0; i < 3; ++i) {
      f.d1[i] = f.d1[i] + (twoPi * k * c[i]) * ie;
      for (int j = 0; j < 3; ++j)
        f.d2[i][j] = f.d2[i][j] + (-(twoPi * k) * (twoPi * k) * c[i] * c[j]) * e;
    }
  }
  return f;
}

// |X| + sum_i |X_i| h_i + sum_{i,j} |X_ij| h_i h_j / 2 for X = P Q + R (R may be absent), and
// |X| in modulus.
quad fTaylor(const Factor& p, const Factor& q, const Factor* r, const quad h[3], quad& modulus) {
  Cq x = p.v * q.v;
  if (r) x = x + r->v;
  modulus = fAbs(x);
  quad sum = modulus;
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

unsigned fOracleLastBlock(unsigned a, int power) {
  const quad rho = fRho(a);
  return static_cast<unsigned>(floorq((power == 2 ? rho * rho : rho * rho * rho) + 1));
}

namespace {

// The sample's four factors; the D-factor of level 1 only when D is wanted.
struct Factors {
  Factor di0, ei0, di1, ei1;
  quad h[3];
};

Factors fFactors(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb, unsigned q,
                 unsigned n, unsigned zy, bool withD) {
  const quad rho = fRho(a);
  const quad c0[3] = {0, 0, 1};
  const quad c1[3] = {1, 1 - 1 / rho, 1 / rho};
  const quad g = quad(zg) / grid.mg, b = quad(zb) / grid.mb;
  const quad y = quad(n) / a + quad(zy) / (quad(a) * grid.my);
  const quad theta0 = y + quad(q) / a;
  const quad theta1 = g + (1 - 1 / rho) * b + y / rho - q;
  Factors f{};
  f.h[0] = quad(1) / grid.mg;
  f.h[1] = quad(1) / grid.mb;
  f.h[2] = 1 / (quad(a) * grid.my);
  f.di0 = fFactor(theta0, c0, 0, a - 1);
  f.ei0 = fFactor(theta0, c0, a, a);
  if (withD) f.di1 = fFactor(theta1, c1, 0, a - 1);
  f.ei1 = fFactor(theta1, c1, a, a);
  return f;
}

}  // namespace

OracleSample fOracleSample(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb,
                           unsigned q, unsigned n, unsigned zy) {
  const Factors f = fFactors(a, grid, zg, zb, q, n, zy, true);
  OracleSample s;
  s.dabs = fTaylor(f.di0, f.di1, &f.ei0, f.h, s.d);
  s.eabs = fTaylor(f.di0, f.ei1, nullptr, f.h, s.e);
  return s;
}

OracleSums fOracleSums(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb,
                       unsigned q, bool withE) {
  const unsigned dLast = fOracleLastBlock(a, 2), eLast = fOracleLastBlock(a, 3);
  OracleSums sums{0, 0, 0, 0};
  for (unsigned n = 0; n <= (withE ? eLast : dLast); ++n) {
    quad dabsMax = 0, dMax = 0, eabsMax = 0, eMax = 0;
    for (unsigned zy = 0; zy <= grid.my; ++zy) {
      const Factors f = fFactors(a, grid, zg, zb, q, n, zy, n <= dLast);
      quad modulus;
      if (n <= dLast) {
        dabsMax = fmaxq(dabsMax, fTaylor(f.di0, f.di1, &f.ei0, f.h, modulus));
        dMax = fmaxq(dMax, modulus);
      }
      if (withE) {
        eabsMax = fmaxq(eabsMax, fTaylor(f.di0, f.ei1, nullptr, f.h, modulus));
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
