// The D part of the second-order Taylor bound, vectorised over consecutive grid points b of
// one row g. Dispatches at run time to the best instruction set that Highway finds; the
// declarations here carry no SIMD type.
#pragma once

#include "cpu/level0_table.h"

namespace quorvex {

// Grid points that the chosen instruction set handles in one vector (8 with AVX2).
unsigned fDLanes();

// Per-residue D block sums of the points (zg, zb) for zb = zbFirst .. zbFirst + count - 1,
// all grid indices in 0..800: dsums[i * 5 + q] = sum over the blocks n = 0..27 of the
// maximum over the samples zy = 0..800 of dabs(q, n, zy), in single precision, where dabs is
// an upper bound of the modulus of the second-order Taylor polynomial of D about the sample
// for displacements of at most 1/800 in g and b and 1/4000 in y. `table` is fLevel0DTable().
//
// Every point is computed by one vector lane with the same operation sequence, so its result
// does not depend on count, on its position in the run or on the vector width. It does depend
// on the instruction set through Highway's sine and cosine, whose polynomials use fused
// multiply-adds where the target has them (AVX2) and separate products and sums where it has
// not (SSE4): results of the two may differ in the last bits.
void fDSums(const Level0Row* table, unsigned zg, unsigned zbFirst, unsigned count, float* dsums);

// fDSums with vectors of one lane on the same instruction set: the same arithmetic per
// point, so the same results bit for bit; it shows that they do not depend on the width.
void fDSumsOneLane(const Level0Row* table, unsigned zg, unsigned zbFirst, unsigned count,
                   float* dsums);

// dabs at one sample (n in 0..27, zy in 0..800, q in 0..4) of the point (zg, zb), by the same
// code as fDSums, with its parts: |D|; the g and b terms
// (|D_g| + |D_b|)/800 + (|D_gg| + |D_gb| + |D_bg| + |D_bb|)/1.28e6; and the moduli of D_y,
// D_gy (= D_yg), D_by (= D_yb) and D_yy before their division by the denominators.
struct DTerms {
  float dabs;
  float d;
  float gb;
  float dy;
  float dgy;
  float dby;
  float dyy;
};
DTerms fDTerms(const Level0Row* table, unsigned zg, unsigned zb, unsigned q, unsigned n,
               unsigned zy);

}  // namespace quorvex
