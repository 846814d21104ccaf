// The quantities of one y sample that do not depend on the grid point: the level-0 factors
// of D and E with their y derivatives, the y part of the level-1 phase, and the E block sums.
//
// Level 0 has the phase theta0 = y + q/5 and does not depend on g or b. With N = 5 my y steps
// per unit of y, sample zy of block n lies at y = n/5 + zy/N = (my n + zy)/N, so
// theta0 = j/N with the whole number j = my (n + q) + zy, and e(k theta0) = e(((k j) mod N)/N):
// every level-0 term is one of the N roots of unity e(m/N), which are computed in double.
// The E-factor e(5 theta0) = e(5 y + q) = e(5 y) = e(((5 zy) mod N)/N), since 5 y = n + 5 zy/N.
#pragma once

#include <vector>

#include "base/run_parameters.h"

namespace quorvex {

// Level-0 quantities at one sample, each computed in double and rounded to float once.
//   a   = Di_0_   = sum_{k=0..4} e(k theta0)
//   ay  = Di_0_y  = 6.2831853 i sum_k k e(k theta0)
//   ayy = Di_0_yy = -3.9478418e1 sum_k k^2 e(k theta0)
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

// One sample (n, zy) of the D blocks: the E-factor, which does not depend on q,
// b = Ei_0_ = e(5 y) (its derivatives are Ei_0_y = 3.1415927e1 i b, Ei_0_yy = -9.8696044e2 b),
// the y part of the level-1 phase, yr = e(1.925824e-1 y) (the level-1 phase is
// theta1 = s + 1.925824e-1 y - q with s = g + (1 - 1.925824e-1) b, and e(-q) = 1), then the
// D-factor quantities for q = 0..4.
struct Level0Row {
  float b[2];
  float yr[2];
  Level0Q q[5];
};

// Number of samples per y block: zy = 0..my, both ends included.
inline unsigned fSamplesPerBlock(const RunParameters& grid) { return grid.my + 1; }

// Blocks in the D sum (n = 0..27) and in the E sum (n = 0..141).
inline constexpr unsigned dBlocks = dLastBlock + 1;
inline constexpr unsigned eBlocks = eLastBlock + 1;

// The row of sample zy (0..my) of block n (any n <= eLastBlock) of the grid.
Level0Row fLevel0Row(const RunParameters& grid, unsigned n, unsigned zy);

// The D table: dBlocks * fSamplesPerBlock(grid) rows, row n * fSamplesPerBlock(grid) + zy.
std::vector<Level0Row> fLevel0DTable(const RunParameters& grid);

// The parts of eabs at sample (n, zy) for residue q, in single precision from the rounded
// level-0 values: eabs, an upper bound of the modulus of the second-order Taylor polynomial of
// E about the sample for displacements up to one grid step in each coordinate (1/mg in g,
// 1/mb in b, 1/(5 my) in y); |E| = |Di_0_|; and the moduli of E_y, E_gy (= E_yg),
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
ETerms fETerms(const RunParameters& grid, unsigned q, unsigned n, unsigned zy);

// E block sums: esums[q] = sum over n = 0..141 of the maximum over zy of eabs(q, n, zy),
// summed in single precision in the order of n. Returns the largest of the five.
float fESums(const RunParameters& grid, float esums[5]);

}  // namespace quorvex
