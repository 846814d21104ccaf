// Closed-form bounds of the partial derivatives of the level factors of D and E, combined into
// bounds for the summands D_2 and E_2, and the third-order Taylor remainder built from them.
// Internal to remainder/; the public entry is fDESupRemainder (remainder_bound.h).
//
// The factors, for the digit base a. At level l = 0, 1 the phase is
// t_l = cg[l]*g + b + cy[l]*(y - b), linear in the coordinates, with cg = (0, 1) and
// cy = (1, 1/rho). The D-factor is Di_l = sum_{k=0..a-1} fe(k*(c_l*q + t_l)) and the E-factor
// Ei_l = fe(a*t_l), where fe(x) = exp(2 pi i x) and the shift c_l*q (c_0 = 1/a, c_1 = -1) does
// not depend on g, b, y. The summands are
//   D_1 = Di_0,  E_1 = Ei_0,  D_2 = D_1*Di_1 + E_1,  E_2 = D_1*Ei_1.
//
// All bounds hold at every point (g, b, y), for every residue q and in every y block: each term
// fe(.) has modulus 1 whatever its phase.
#pragma once

#include <array>

#include "remainder/index_tables.h"

namespace quorvex {

// 2 pi rounded to double.
inline constexpr double twoPi = 6.283185307179586;

// rho = (sqrt(a^2 + 4) + a)/2, the larger root of x^2 - a x - 1 = 0, computed as
// (sqrt(a^2 + 4.0) + a) * 0.5 (a^2 + 4 is exact): 5.192582403567252 at a = 5.
double fRho(unsigned a);

// Rows are indexed by level, columns by word code (index_tables.h). Only the 40 codes of valid4
// are meaningful; the other columns stay 0.
struct LevelBounds {
  // Partial derivatives of the phase t_l: dt_l/dg, dt_l/db = 1 - cy[l], dt_l/dy.
  std::array<double, 2> cg;
  std::array<double, 2> cb;
  std::array<double, 2> cy;
  // dibound[l][m], eibound[l][m], l = 0, 1: upper bounds of |d^m Di_l| and |d^m Ei_l|.
  std::array<std::array<double, wordCodeCount>, 2> dibound;
  std::array<std::array<double, wordCodeCount>, 2> eibound;
  // dbound[l][m], ebound[l][m], l = 1, 2: upper bounds of |d^m D_l| and |d^m E_l|. Row 0 is
  // unused (all 0): there is no level-0 summand.
  std::array<std::array<double, wordCodeCount>, 3> dbound;
  std::array<std::array<double, wordCodeCount>, 3> ebound;
};

// Returns the coefficients and the derivative bounds of every factor and summand for every
// valid word, for the base a (1 <= a <= maxBase) and its rho, in double precision and in a
// fixed order of operations.
LevelBounds fLevelBounds(const IndexTables& tables, unsigned a, double rho);

// Returns an upper bound of the third-order Taylor remainder, over one grid step
// h = (1/sg, 1/sb, 1/sy) in (g, b, y), of a function whose third derivatives satisfy
// |d^m f| <= bound[m] for the 27 words m of length 3 (typically dbound[2] or ebound[2]).
// sg, sb, sy are the step counts per unit (800, 800, 4000 for the default grid at a = 5), whole
// numbers.
double fSummandRemainder(const IndexTables& tables, const std::array<double, wordCodeCount>& bound,
                         double sg, double sb, double sy);

}  // namespace quorvex
