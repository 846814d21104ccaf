// The level-0 factors of D and E at the samples of the y blocks, and the E block sums.
//
// Level 0 has the phase theta0 = y + q/5 and does not depend on g or b. At sample zy of
// block n, y = n/5 + zy/4000 = (800 n + zy)/4000, so theta0 = j/4000 with the whole number
// j = 800 (n + q) + zy, and e(k theta0) = e(((k j) mod 4000)/4000): every level-0 term is one
// of the 4000 roots of unity e(m/4000), which are computed once in double. The E-factor
// e(5 theta0) = e(5 y + q) = e(5 y) = e(((5 zy) mod 4000)/4000), since 5 y = n + 5 zy/4000.
#pragma once

#include <vector>

#include "base/run_parameters.h"

namespace quorvex {

// Level-0 quantities at one sample, each computed in double and rounded to float once.
//   a   = Di_0_   = sum_{k=0..4} e(k theta0)
//   ay  = Di_0_y  = 6.2831853 i sum_k k e(k theta0)
//   ayy = Di_0_yy = -3.9478418e1 sum_k k^2 e(k theta0)
//   absA = |Di_0_| (rounded from the double modulus, not recomputed from the rounded a)
// Complex values are {real, imaginary}.
struct Level0Q {
  float a[2];
  float ay[2];
  float ayy[2];
  float absA;
};

// One sample (n, zy) of the D blocks: the E-factor, which does not depend on q,
//   b = Ei_0_ = e(5 y),  by = Ei_0_y = 3.1415927e1 i b,  byy = Ei_0_yy = -9.8696044e2 b,
// then the D-factor quantities for q = 0..4.
struct Level0Row {
  float b[2];
  float by[2];
  float byy[2];
  Level0Q q[5];
};

// Number of samples per y block: zy = 0..my, both ends included.
inline constexpr unsigned samplesPerBlock = my + 1;

// Blocks in the D sum (n = 0..27) and in the E sum (n = 0..141).
inline constexpr unsigned dBlocks = dLastBlock + 1;
inline constexpr unsigned eBlocks = eLastBlock + 1;

// The level-0 row of sample zy (0..800) of block n (any n >= 0).
Level0Row fLevel0Row(unsigned n, unsigned zy);

// The D table: dBlocks * samplesPerBlock rows, row n * samplesPerBlock + zy.
std::vector<Level0Row> fLevel0DTable();

// eabs at sample (n, zy) for residue q, in single precision from the rounded level-0 values:
// an upper bound of the modulus of the second-order Taylor polynomial of E about the sample
// for displacements up to one grid step in each coordinate (1/800 in g and b, 1/4000 in y).
// It does not depend on the grid point: every E term is the level-1 E-factor, of modulus 1,
// times a quantity of y and q.
float fEAbs(unsigned q, unsigned n, unsigned zy);

// The parts of eabs: |E| = |Di_0_|, and the moduli of E_y, E_gy (= E_yg), E_by (= E_yb) and
// E_yy before their division by the denominators.
struct ETerms {
  float eabs;
  float e;
  float ey;
  float egy;
  float eby;
  float eyy;
};
ETerms fETerms(unsigned q, unsigned n, unsigned zy);

// E block sums: esums[q] = sum over n = 0..141 of the maximum over zy of fEAbs(q, n, zy),
// summed in single precision in the order of n. Returns the largest of the five.
float fESums(float esums[5]);

}  // namespace quorvex
