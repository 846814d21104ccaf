#include "remainder/level_bounds.h"

#include <cmath>

namespace quorvex {

double fRho(unsigned a) {
  const double wide = a;
  return (std::sqrt(wide * wide + 4.0) + wide) * 0.5;
}

LevelBounds fLevelBounds(const IndexTables& tables, unsigned a, double rho) {
  LevelBounds lb{};

  // t_l = cg*g + b + cy*(y - b): dt/dg = cg, dt/db = 1 - cy, dt/dy = cy. The level-0 phase is
  // y alone (cg = cb = 0).
  lb.cy[0] = 1.0;
  lb.cy[1] = 1.0 / rho;
  for (int l = 0; l < 2; ++l) lb.cb[l] = 1.0 - lb.cy[l];
  lb.cg[0] = 0.0;
  lb.cg[1] = 1.0;

  // Factor bounds. A derivative along z multiplies fe(k*t + const) by 2 pi i k dt/dz, so for a
  // word m of length L with counts (ng, nb, ny)
  //   |d^m fe(k*t)| = (2 pi k)^L |cg|^ng cb^nb cy^ny   and   |d^m fe(a t)| = (2 pi a)^L (same),
  // and the triangle inequality over k = 0 ... a-1 gives s * x with s = sum_k k^L. pow(0, 0) = 1
  // makes the empty word a (D-factor) and 1 (E-factor) and keeps the k = 0 term of s for L = 0;
  // pow(0, n) = 0 makes every level-0 word with a g or a b vanish (and, at a = 1, every word of
  // the D-factor, the constant 1, but the empty one).
  const double terms = a;
  for (int32_t m : tables.valid4) {
    const double L = static_cast<double>(tables.len4[m]);
    for (int l = 0; l < 2; ++l) {
      double x = std::pow(std::fabs(lb.cg[l]), static_cast<double>(tables.ng[m]));
      x = x * std::pow(twoPi, L);
      x = x * std::pow(lb.cb[l], static_cast<double>(tables.nb[m]));
      x = x * std::pow(lb.cy[l], static_cast<double>(tables.ny[m]));
      double s = 0.0;
      for (unsigned k = 0; k < a; ++k) s = s + std::pow(static_cast<double>(k), L);
      lb.dibound[l][m] = s * x;
      lb.eibound[l][m] = std::pow(terms, L) * x;
    }
    lb.dbound[1][m] = lb.dibound[0][m];
    lb.ebound[1][m] = lb.eibound[0][m];
  }

  // Level step by the Leibniz rule: d^m (D_1 Di_1) = sum over splits M of d^p D_1 * d^r Di_1
  // with p = split1[m][M] (directions marked 1 go to D_1) and r = split2[m][M] (marked 2 go to
  // the level-1 factor); E_1 enters D_2 as a summand, D_1 Ei_1 is E_2.
  for (int32_t m : tables.valid4) {
    const int32_t L = tables.len4[m];
    lb.dbound[2][m] = lb.ebound[1][m];
    lb.ebound[2][m] = 0.0;
    for (uint32_t j = 0; j < tables.pow2[L]; ++j) {
      const int32_t M = tables.byLength3[L][j];
      const int32_t p = tables.split1[m][M];
      const int32_t r = tables.split2[m][M];
      lb.dbound[2][m] = lb.dibound[1][r] * lb.dbound[1][p] + lb.dbound[2][m];
      lb.ebound[2][m] = lb.eibound[1][r] * lb.dbound[1][p] + lb.ebound[2][m];
    }
  }
  return lb;
}

// Taylor's theorem in three variables: the remainder after the second-order terms is at most
// (1/3!) sum over the 27 ordered triples (i, j, k) of sup |d_i d_j d_k f| h_i h_j h_k, and the
// step product of a word with counts (ng, nb, ny) is 1/(sg^ng sb^nb sy^ny). Dividing by
// v = sg^ng * 3! * sb^nb * sy^ny avoids the inexact steps 1/sg, 1/sb and 1/sy; for whole step
// counts up to 2^17 (800 and 4000 among them) v is a whole number below 2^53, exactly
// representable.
double fSummandRemainder(const IndexTables& tables, const std::array<double, wordCodeCount>& bound,
                         double sg, double sb, double sy) {
  const double fact3 = static_cast<double>(tables.fact[3]);
  double rem = 0.0;
  for (int32_t m : tables.byLength4[3]) {
    const double v = std::pow(sg, static_cast<double>(tables.ng[m])) * fact3 *
                     std::pow(sb, static_cast<double>(tables.nb[m])) *
                     std::pow(sy, static_cast<double>(tables.ny[m]));
    rem = rem + bound[m] / v;
  }
  return rem;
}

}  // namespace quorvex
