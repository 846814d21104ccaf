#include "tests/certified/quad_oracle.h"

#include "tests/support/base_oracle.h"
#include "tests/support/quad_factors.h"

namespace quorvex {
namespace {

const __float128 twoPi = twoPiQ;

// a / (2 pi i) and a / (2 pi i)^2.
Cq fOverTwoPiI(Cq a) { return {a.im / twoPi, -a.re / twoPi}; }
Cq fOverTwoPiISquared(Cq a) { return (-1 / (twoPi * twoPi)) * a; }

// The four level factors at the sample zy of block n, residue q, of the point (zg, zb).
struct SampleFactors {
  Factor di0, ei0, di1, ei1;
  __float128 theta1;
  __float128 h[3];
};

SampleFactors fSampleFactors(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb,
                             unsigned n, unsigned q, unsigned zy) {
  const __float128 rho = fRho(a);
  const __float128 c0[3] = {0, 0, 1};
  const __float128 c1[3] = {1, 1 - 1 / rho, 1 / rho};
  const __float128 g = (__float128)zg / grid.mg, b = (__float128)zb / grid.mb;
  const __float128 y = (__float128)n / a + (__float128)zy / ((__float128)a * grid.my);
  const __float128 theta0 = y + (__float128)q / a;
  const __float128 theta1 = g + (1 - 1 / rho) * b + y / rho - q;
  const int k = static_cast<int>(a);
  return {fFactor(theta0, c0, 0, k - 1),
          fFactor(theta0, c0, k, k),
          fFactor(theta1, c1, 0, k - 1),
          fFactor(theta1, c1, k, k),
          theta1,
          {(__float128)1 / grid.mg, (__float128)1 / grid.mb, 1 / ((__float128)a * grid.my)}};
}

}  // namespace

QuadSample fQuadSample(unsigned base, const RunParameters& grid, unsigned zg, unsigned zb,
                       unsigned n, unsigned q, unsigned zy) {
  const SampleFactors f = fSampleFactors(base, grid, zg, zb, n, q, zy);
  const __float128* h = f.h;
  const __float128 rho = fRho(base);
  QuadSample s{};
  s.dabs = fTaylor(f.di0, f.di1, &f.ei0, h, s.d, &s.yTerms);

  // The sums of the definitions, from the factors' derivatives: at level 1 along g (phase
  // gradient 1), at level 0 along y (gradient 1). The frame e(C x), x = theta1 + q.
  const __float128 x = f.theta1 + q;
  const Cq h1 = fE(base % 2 == 0 ? x / 2 : x), turn = fConj(fE((base - 1) * x / 2));
  const Cq s0 = f.di1.v, s1 = fOverTwoPiI(f.di1.d1[0]), s2 = fOverTwoPiISquared(f.di1.d2[0][0]);
  const Cq a = f.di0.v, t1 = fOverTwoPiI(f.di0.d1[2]), t2 = fOverTwoPiISquared(f.di0.d2[2][2]);
  s.h1Re = h1.re;
  s.h1Im = h1.im;
  s.r0 = (turn * s0).re;
  s.t = (turn * s1).im;
  s.s2Re = (turn * s2).re;
  const Cq bTurned = turn * f.ei0.v;
  s.bRe = bTurned.re;
  s.bIm = bTurned.im;

  // D and the derivatives the loops evaluate: D_y = 2 pi i X1, D_gy = (2 pi i)^2 X2,
  // D_yy = (2 pi i)^2 X3, all turned.
  const Cq dTurned = turn * fValue(f.di0, f.di1, &f.ei0);
  const Cq x1 = turn * fOverTwoPiI(fFirst(f.di0, f.di1, &f.ei0, 2));
  const Cq x2 = turn * fOverTwoPiISquared(fSecond(f.di0, f.di1, &f.ei0, 0, 2));
  const Cq x3 = turn * fOverTwoPiISquared(fSecond(f.di0, f.di1, &f.ei0, 2, 2));
  s.dRe = dTurned.re;
  s.dIm = dTurned.im;
  s.x1Re = x1.re;
  s.x1Im = x1.im;
  s.x2Re = x2.re;
  s.x2Im = x2.im;
  s.x3Re = x3.re;
  s.x3Im = x3.im;

  const __float128 H = h[0] + (1 - 1 / rho) * h[1];
  const __float128 alpha1 = twoPi * H, alpha2 = alpha1 * alpha1 / 2;
  s.g = alpha1 * fAbs(s1) + alpha2 * fAbs(s2);
  s.absA = fAbs(a);
  s.absT1 = fAbs(t1);
  s.absT2 = fAbs(t2);
  const __float128 betaY = twoPi * h[2], betaGY = twoPi * twoPi * h[2] * H;
  const __float128 betaYY = betaY * betaY / 2;
  // The largest moduli of sum_k k^L e(k theta), k < a, by summing k^L.
  __float128 m0 = 0, m1 = 0, m2 = 0;
  for (unsigned k = 0; k < base; ++k) {
    m0 += 1;
    m1 += k;
    m2 += (__float128)k * k;
  }
  s.yBound = betaY * (m0 * s.absT1 + m1 * s.absA / rho + base) +
             betaGY * (m1 * s.absT1 + m2 * s.absA / rho) +
             betaYY * (m0 * s.absT2 + 2 * m1 * s.absT1 / rho + m2 * s.absA / (rho * rho) +
                       (__float128)base * base);
  return s;
}

// The sums come from the oracle for every base (tests/support/base_oracle.h).
QuadSums fQuadSums(unsigned a, const RunParameters& grid, unsigned zg, unsigned zb, unsigned q,
                   bool withE) {
  const OracleSums s = fOracleSums(a, grid, zg, zb, q, withE);
  return {s.dabs, s.d, s.eabs, s.e};
}

}  // namespace quorvex
