// The tables of the certified grid maxima: every value of e(x) = exp(2 pi i x) that the
// double-precision loops use, and the exact constants, each computed with MPFR and rounded to
// the nearest double once (docs/certified-bound.md §3). Internal to certified/.
#pragma once

#include <cstddef>
#include <vector>

#include "base/run_parameters.h"

namespace quorvex {

// Entries past the end of a row that a vector load may read (the lanes past the last
// sample are masked out); 64 covers vectors of up to 64 doubles.
inline constexpr unsigned tablePad = 64;

// Blocks of the D sums (n = 0..27) and of the E sums (n = 0..141).
inline constexpr unsigned dBlockCount = dLastBlock + 1;
inline constexpr unsigned eBlockCount = eLastBlock + 1;

// Every seedStride-th sample of a block (zy = 0, seedStride, ...) is a seed: the largest
// upper value of dabs over the seeds is the block's pruning threshold (§6.1).
inline constexpr unsigned seedStride = 64;
inline unsigned fSeedCount(unsigned my) { return my / seedStride + 1; }
// Length of one row of the seed tables, padded like the other rows.
inline std::size_t fSeedRow(unsigned my) { return fSeedCount(my) + tablePad; }

// Constants of the bound, each the double nearest to the exact real number. With
// h = (1/mg, 1/mb, 1/(5 my)), c = 1 - 1/rho and H = h_g + c h_b:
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

// Complex entries are stored as separate arrays of real and imaginary parts, so that the
// vector loops load them directly.
struct PhaseTables {
  RunParameters grid;
  unsigned rootCount = 0;  // 5 my: the level-0 phases are multiples of 1/rootCount

  // e(zg/mg), zg = 0..mg, and e((1 - 1/rho) zb/mb), zb = 0..mb: e(s) is their product.
  std::vector<double> gRe, gIm, bRe, bIm;
  // e(j/(5 my rho)), j = my n + zy for the samples of the D blocks (j = 0..28 my), padded.
  std::vector<double> wRe, wIm;
  // Level 0 at the phase m/rootCount, m = 0..rootCount-1 repeated periodically over
  // rootCount + my + 1 + tablePad entries, so that a block's row starts anywhere below
  // rootCount: A = sum_k e(k m/N), T1 = sum_k k e(k m/N), T2 = sum_k k^2 e(k m/N) (k = 0..4),
  // absA = |A|, and slack >= the Taylor terms of dabs in y (those with a y derivative) at
  // any grid point, plus the modulus error of the computed D (§6).
  std::vector<double> aRe, aIm, t1Re, t1Im, t2Re, t2Im, absA, slack;
  // The level-0 E-factor B = e(zy/my), zy = 0..my, padded.
  std::vector<double> eRe, eIm;

  // The same values at the seed samples zy = seedStride i, i < seedCount, rows of seedRow:
  // e(y/rho) for each block n (row n), B, and the level-0 columns of each residue row r
  // (row r, the entries of offset my r + zy above).
  unsigned seedCount = 0;
  unsigned seedRow = 0;
  std::vector<double> seedWRe, seedWIm, seedERe, seedEIm;
  std::vector<double> seedARe, seedAIm, seedT1Re, seedT1Im, seedT2Re, seedT2Im, seedAbsA;

  BoundConstants k;
  // Component error of a table entry per unit of its modulus bound (docs/certified-bound.md
  // §3): each component of an entry of modulus at most M is within M entryError of the exact
  // value. The margins below are built on it.
  double entryError;
  // Margins of the double-precision evaluation (docs/certified-bound.md §5):
  double dabsMargin;     // computed dabs + dabsMargin, rounded to nearest, >= exact dabs
  double dModulusError;  // >= sqrt 2 times the component error of the computed D
  double gMargin;        // computed G + gMargin, rounded to nearest, >= exact G
};

// Builds the tables and margins of the grid (mg, mb, my >= 1) on `threads` threads (the
// tables do not depend on them).
PhaseTables fPhaseTables(const RunParameters& grid, unsigned threads = 1);

// Row offset of block n, residue q in the level-0 arrays: my ((n + q) mod 5), since the
// level-0 phase of sample zy is (my (n + q) + zy)/(5 my) and e has period 1.
inline std::size_t fLevel0Offset(const PhaseTables& t, unsigned n, unsigned q) {
  return std::size_t{t.grid.my} * ((n + q) % 5);
}

}  // namespace quorvex
