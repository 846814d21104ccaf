/*
 * Evaluates D and E at one sample, or sums their per-block maxima over y, to give reference
 * values. Both paths build the phases and level factors for a sample in one helper, then let
 * fTaylor combine them into a modulus and a Taylor bound. The block loop takes its limits from the
 * same rho as the phases.
 */
#include "tests/support/base_oracle.h"

#include "tests/support/quad_factors.h"

namespace quorvex {
namespace {
using quad = __float128;
}  // namespace

unsigned fOracleLastBlock(unsigned a, int power) {
  const quad rho = fRho(a);
  // The cast keeps the index of the last block, not the count: a = 5 gives 27 for power 2, so 28
  // blocks.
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
  // zy = my lands on (n + 1)/a, the start of the next block, so neighbouring blocks share that
  // sample.
  const quad y = quad(n) / a + quad(zy) / (quad(a) * grid.my);
  const quad theta0 = y + quad(q) / a;
  const quad theta1 = g + (1 - 1 / rho) * b + y / rho - q;
  Factors f{};
  f.h[0] = quad(1) / grid.mg;
  f.h[1] = quad(1) / grid.mb;
  f.h[2] = 1 / (quad(a) * grid.my);
  f.di0 = fFactor(theta0, c0, 0, a - 1);
  f.ei0 = fFactor(theta0, c0, a, a);
  // Without D, di1 stays zero from the initialization and must not be used.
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
  // rho > 1 makes eLast at least dLast, so the longer range still covers each D block.
  for (unsigned n = 0; n <= (withE ? eLast : dLast); ++n) {
    quad dabsMax = 0, dMax = 0, eabsMax = 0, eMax = 0;
    for (unsigned zy = 0; zy <= grid.my; ++zy) {
      const Factors f = fFactors(a, grid, zg, zb, q, n, zy, n <= dLast);
      quad modulus;
      if (n <= dLast) {
        // fTaylor overwrites modulus, so it is read before the E call reuses it.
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
