// The quantities of one y sample that do not depend on the grid point: the level-0 factors
// of D and E with their y derivatives, the y part of the level-1 turn, and the E block sums,
// for the digit base a.
//
// Level 0 has the phase theta0 = y + q/a and does not depend on g or b. With N = a my y steps
// per unit of y, sample zy of block n lies at y = n/a + zy/N = (my n + zy)/N, so
// theta0 = j/N with the whole number j = my (n + q) + zy, and e(k theta0) = e(((k j) mod N)/N):
// every level-0 term is one of the N roots of unity e(m/N), which are computed in double.
// Since j mod N = my ((n + q) mod a) + zy, the level-0 D-factor quantities depend on n and q
// only through the residue class (n + q) mod a: a table of a classes per sample holds them all.
// The E-factor e(a theta0) = e(a y + q) = e(a y) = e(((a zy) mod N)/N), since a y = n + a zy/N.
#pragma once

#include <vector>

#include "base/digit_base.h"
#include "base/run_parameters.h"

namespace quorvex {

// Level-0 quantities at one sample, each computed in double and rounded to float once.
//   a   = Di_0_   = sum_{k=0..a-1} e(k theta0)
//   ay  = Di_0_y  = c0y i sum_k k e(k theta0)          (c0y = 2 pi, cpu/taylor_constants.h)
//   ayy = Di_0_yy = -c0yy sum_k k^2 e(k theta0)        (c0yy = (2 pi)^2)
//   absA, absAy, absAyy = |Di_0_|, |Di_0_y|, |Di_0_yy| (rounded from the double moduli, not
//   recomputed from the rounded components)
// Complex values are {real, imaginary}.
struct Level0Q {
  float a[2];
  float ay[2];
  float ayy[2];
  float absA;
  float absAy;
  float absAyy;
};

// Whether the level-1 factors of the base are evaluated in half turns: the turned frame of
// cpu/d_bound_simd.cpp multiplies by conj(v^((a-1)/2)), v = e(theta1), whose exponent is a
// half-integer for even a; then the level-1 sums are formed from u = e(theta1/2), v = u^2.
inline bool fHalfTurns(unsigned a) { return a % 2 == 0; }

// One sample (n, zy) of the D blocks apart from the residue: the E-factor, which does not
// depend on q, b = Ei_0_ = e(a y) (its derivatives are Ei_0_y = c0Ey i b, Ei_0_yy = -c0Eyy b),
// and the y part of the level-1 turn, yr = e(c y), or e(c y / 2) in half turns, with c the
// float invRho of the base (the level-1 phase is theta1 = s + c y - q with
// s = g + (1 - c) b, and e(-q) = 1; in half turns e(-q/2) = +-1 changes the sign of every
// level-1 quantity of the turned frame and no modulus).
struct Level0Row {
  float b[2];
  float yr[2];
};

// Number of samples per y block: zy = 0..my, both ends included.
inline unsigned fSamplesPerBlock(const RunParameters& grid) { return grid.my + 1; }

// What the D sums read of level 0, for the blocks n = 0..dLastBlock.
struct Level0DTable {
  unsigned a = 0;        // the base
  unsigned samples = 0;  // fSamplesPerBlock(grid)
  std::vector<Level0Row> rows;   // rows[n * samples + zy]
  std::vector<Level0Q> classes;  // classes[zy * a + m]: residue class m = (n + q) mod a
};

// The row of sample zy (0..my) of block n (any n <= eLastBlock) of the grid in the base.
Level0Row fLevel0Row(const RunParameters& grid, const DigitBase& base, unsigned n, unsigned zy);

// The level-0 D-factor quantities of residue q (0..a-1) at sample zy of block n.
Level0Q fLevel0Q(const RunParameters& grid, const DigitBase& base, unsigned q, unsigned n,
                 unsigned zy);

// The D table of the grid in the base: (dLastBlock + 1) * samples rows, a * samples classes.
Level0DTable fLevel0DTable(const RunParameters& grid, const DigitBase& base);

// The parts of eabs at sample (n, zy) for residue q, in single precision from the rounded
// level-0 values: eabs, an upper bound of the modulus of the second-order Taylor polynomial of
// E about the sample for displacements up to one grid step in each coordinate (1/mg in g,
// 1/mb in b, 1/(a my) in y); |E| = |Di_0_|; and the moduli of E_y, E_gy (= E_yg),
// E_by (= E_yb) and E_yy before their division by the denominators. None depends on the grid
// point: every E term is the level-1 E-factor, of modulus 1, times a quantity of y and q.
struct ETerms {
  float eabs;
  float e;
  float ey;
  float egy;
  float eby;
  float eyy;
};
ETerms fETerms(const RunParameters& grid, const DigitBase& base, unsigned q, unsigned n,
               unsigned zy);

// E block sums: esums[q] (q = 0..a-1) = sum over n = 0..eLastBlock of the maximum over zy of
// eabs(q, n, zy), summed in single precision in the order of n. Returns the largest of them.
float fESums(const RunParameters& grid, const DigitBase& base, float* esums);

}  // namespace quorvex
