// The tables of the certified grid maxima: every value of e(x) = exp(2 pi i x) that the
// double-precision loops use, and the exact constants, each computed with MPFR and rounded to
// the nearest double once (docs/certified-bound.md §3), for the digit base of the run.
// Internal to certified/.
#pragma once

#include <cstddef>
#include <vector>

#include "base/digit_base.h"
#include "base/run_parameters.h"
#include "certified/power_sum.h"
#include "certified/rounding_budget.h"

namespace quorvex {

// Entries past the end of a row that a vector load may read (the lanes past the last
// sample are masked out); 64 covers vectors of up to 64 doubles.
inline constexpr unsigned tablePad = 64;

// Every seedStride-th sample of a block (zy = 0, seedStride, ...) is a seed: the largest
// upper value of dabs over the seeds is the block's pruning threshold (§6.1).
inline constexpr unsigned seedStride = 64;
inline unsigned fSeedCount(unsigned my) { return my / seedStride + 1; }
// Length of one row of the seed tables, padded like the other rows.
inline std::size_t fSeedRow(unsigned my) { return fSeedCount(my) + tablePad; }

// The largest number of harmonics of the turned level-1 sums, a/2 at a = maxBase.
inline constexpr unsigned maxHarmonics = maxBase / 2;

// The level-1 sums S_L = sum_{k=0..a-1} k^L v^k (L = 0, 1, 2, v = e(x), x the level-1 phase
// without its whole-number part -q) in the frame turned by conj(e(C x)), C = (a - 1)/2
// (docs/certified-bound.md §2). With j = k - C, which runs over -C..C in unit steps (whole
// numbers for odd a, halves of odd numbers for even a):
//   conj(e(C x)) S0 = R0 = sum_j cos(2 pi j x),     T = sum_j j sin(2 pi j x),
//   conj(e(C x)) S1 = C R0 + i T,                   R2 = sum_j j^2 cos(2 pi j x),
//   conj(e(C x)) S2 = (R2 + C^2 R0) + 2 C i T,
// each sum twice its part over j > 0, plus the term j = 0 (1, in R0) for odd a. The loops form
// the harmonics e(j x), j > 0: for odd a the powers v^j of the first harmonic v, for even a the
// odd powers w^(2j) of w = e(x/2), by one complex product each; the frame e(C x) is the last
// harmonic (1 at a = 1, where every D-factor is the single term 1: R0 = 1, T = R2 = 0).
struct TurnedFrame {
  bool halfTurns;           // even a: the first harmonic is w = e(x/2), and v = w^2
  unsigned harmonics;       // the j > 0: (a - 1)/2 for odd a, a/2 for even a
  double j[maxHarmonics];   // j of each harmonic: 1, 2, ... or 1/2, 3/2, ... (exact doubles)
  double j2[maxHarmonics];  // j^2 (exact)
  double center;            // C = (a - 1)/2
  double center2;           // C^2
  double twoCenter;         // 2 C
  double base;              // a: D_y holds a B, E_y holds a A/rho
  double base2;             // a^2
  // Bounds of the moduli of S0, S1, S2 at any phase, and so of A, T1, T2 (level 0 has the same
  // sums): s_0 = a, s_1 = a (a - 1)/2, s_2 = (a - 1) a (2a - 1)/6 (certified/power_sum.h).
  double s0, s1, s2;
};

constexpr TurnedFrame fTurnedFrame(unsigned a) {
  TurnedFrame f{};
  f.halfTurns = a % 2 == 0;
  f.harmonics = f.halfTurns ? a / 2 : (a - 1) / 2;
  for (unsigned i = 0; i < f.harmonics; ++i) {
    f.j[i] = f.halfTurns ? i + 0.5 : i + 1.0;
    f.j2[i] = f.j[i] * f.j[i];
  }
  f.center = 0.5 * (a - 1.0);
  f.center2 = f.center * f.center;
  f.twoCenter = a - 1.0;
  f.base = a;
  f.base2 = static_cast<double>(a) * a;
  f.s0 = static_cast<double>(fPowerSum(a, 0));
  f.s1 = static_cast<double>(fPowerSum(a, 1));
  f.s2 = static_cast<double>(fPowerSum(a, 2));
  return f;
}

// Constants of the bound, each the double nearest to the exact real number. With
// h = (1/mg, 1/mb, 1/(a my)), c = 1 - 1/rho and H = h_g + c h_b:
//   dabs = |D| + |A| (alpha1 |S1| + alpha2 |S2|) + betaY |X1| + betaGY |X2| + betaYY |X3|
// (docs/certified-bound.md §2).
struct BoundConstants {
  double invRho;   // 1/rho
  double twoInvRho;  // 2/rho
  double invRho2;  // 1/rho^2
  double alpha1;   // 2 pi H
  double alpha2;   // (2 pi H)^2 / 2
  double betaY;    // 2 pi h_y
  double betaGY;   // (2 pi)^2 h_y H
  double betaYY;   // (2 pi h_y)^2 / 2
};

// The budget of the steps of the loops (docs/certified-bound.md §5.1) as fSetMargins adds it
// up: the bound of each exact value and of the error of its computed value per component. In
// the turned frame; the first harmonic is v (odd a) or w (even a).
struct LoopBudget {
  ComplexBudget firstHarmonic;
  ComplexBudget frame;  // e(C x), the last harmonic
  RealBudget r0, t, s2Re;
  ComplexBudget s1, s2, b, d, x1, x2, x3;
  RealBudget g, dabs;
};

// Complex entries are stored as separate arrays of real and imaginary parts, so that the
// vector loops load them directly.
struct PhaseTables {
  RunParameters grid;
  DigitBase base;
  TurnedFrame frame;
  unsigned rootCount = 0;  // a my: the level-0 phases are multiples of 1/rootCount

  // e(zg/mg), zg = 0..mg, and e((1 - 1/rho) zb/mb), zb = 0..mb: e(s) is their product; in half
  // turns (even a) e(zg/(2 mg)) and e((1 - 1/rho) zb/(2 mb)), whose product is e(s/2).
  std::vector<double> gRe, gIm, bRe, bIm;
  // e(j/(a my rho)), or e(j/(2 a my rho)) in half turns, j = my n + zy for the samples of the D
  // blocks (j = 0..(dLastBlock + 1) my), padded.
  std::vector<double> wRe, wIm;
  // Level 0 at the phase m/rootCount, m = 0..rootCount-1 repeated periodically over
  // rootCount + my + 1 + tablePad entries, so that a block's row starts anywhere below
  // rootCount: A = sum_k e(k m/N), T1 = sum_k k e(k m/N), T2 = sum_k k^2 e(k m/N)
  // (k = 0..a-1), absA = |A|, and slack >= the Taylor terms of dabs in y (those with a y
  // derivative) at any grid point, plus the modulus error of the computed D (§6).
  std::vector<double> aRe, aIm, t1Re, t1Im, t2Re, t2Im, absA, slack;
  // The level-0 E-factor B = e(a y) = e(zy/my), zy = 0..my, padded.
  std::vector<double> eRe, eIm;

  // The same values at the seed samples zy = seedStride i, i < seedCount, rows of seedRow:
  // e(y/rho) (or its half) for each block n (row n), B, and the level-0 columns of each residue
  // row r < a (row r, the entries of offset my r + zy above).
  unsigned seedCount = 0;
  unsigned seedRow = 0;
  std::vector<double> seedWRe, seedWIm, seedERe, seedEIm;
  std::vector<double> seedARe, seedAIm, seedT1Re, seedT1Im, seedT2Re, seedT2Im, seedAbsA;

  BoundConstants k;
  // Component error of a table entry per unit of its modulus bound (docs/certified-bound.md
  // §3): each component of an entry of modulus at most M is within M entryError of the exact
  // value. The margins below are built on it.
  double entryError;
  LoopBudget budget;
  // Margins of the double-precision evaluation (docs/certified-bound.md §5):
  double dabsMargin;     // computed dabs + dabsMargin, rounded to nearest, >= exact dabs
  double dModulusError;  // >= sqrt 2 times the component error of the computed D
  double gMargin;        // computed G + gMargin, rounded to nearest, >= exact G
};

// Builds the tables and margins of the grid (mg, mb, my >= 1) in the base on `threads` threads
// (the tables do not depend on them).
PhaseTables fPhaseTables(const RunParameters& grid, const DigitBase& base, unsigned threads = 1);

// Row offset of block n, residue q in the level-0 arrays: my ((n + q) mod a), since the
// level-0 phase of sample zy is (my (n + q) + zy)/(a my) and e has period 1.
inline std::size_t fLevel0Offset(const PhaseTables& t, unsigned n, unsigned q) {
  return std::size_t{t.grid.my} * ((n + q) % t.base.a);
}

}  // namespace quorvex
