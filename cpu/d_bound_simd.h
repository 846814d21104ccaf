// The D part of the second-order Taylor bound, vectorised over consecutive grid points b of
// one row g. Dispatches at run time to the best instruction set that Highway finds; the
// declarations here carry no SIMD type.
#pragma once

#include <vector>

#include "base/run_parameters.h"
#include "cpu/level0_table.h"
#include "cpu/taylor_constants.h"

namespace quorvex {

// What the D sums of a grid in a base need, built once per run.
struct DTables {
  RunParameters grid;
  DigitBase base;
  TaylorConstants constants;     // fTaylorConstants(base.a)
  TaylorWeights weights;         // fTaylorWeights of the grid in the base
  Level0DTable level0;           // fLevel0DTable(grid, base)
  std::vector<unsigned> order;   // the samples 0..my of a block in the order they are visited
};

DTables fDTables(const RunParameters& grid, const DigitBase& base);

// Grid points that the chosen instruction set handles in one vector (8 with AVX2).
unsigned fDLanes();

// Highway's name of the instruction set that the dispatch chose ("AVX2", "NEON", ...).
const char* fDTargetName();

// Per-residue D block sums of the points (zg, zb) for zb = zbFirst .. zbFirst + count - 1,
// all in the grid (zg <= mg, zb <= mb): dsums[i * a + q] (q = 0..a-1) = sum over the blocks
// n = 0..dLastBlock of the maximum over the samples zy = 0..my of dabs(q, n, zy), in single
// precision, where dabs is an upper bound of the modulus of the second-order Taylor
// polynomial of D about the sample for displacements of at most one grid step in each
// coordinate.
//
// Every point is computed by one vector lane with the same operation sequence, and every
// block maximum is the exact maximum of the same computed sample values, so a result does not
// depend on count, on the point's position in the run, on the vector width or on the
// instruction set (the arithmetic is products, sums and square roots, each correctly rounded;
// no fused multiply-add enters a value).
void fDSums(const DTables& tables, unsigned zg, unsigned zbFirst, unsigned count, float* dsums);

// fDSums with vectors of one lane on the same instruction set: the same arithmetic per
// point, so the same results bit for bit; it shows that they do not depend on the width.
void fDSumsOneLane(const DTables& tables, unsigned zg, unsigned zbFirst, unsigned count,
                   float* dsums);

// fDSums evaluating dabs at every sample, without skipping the samples whose upper bound
// lies below the block's running maximum: the same results bit for bit if that bound holds.
void fDSumsExhaustive(const DTables& tables, unsigned zg, unsigned zbFirst, unsigned count,
                      float* dsums);

// fDSums through the code written for every base. fDSums runs code specialised for a = 5 there
// (the residues' maxima in registers, the constants and the loop counts known to the
// compiler); both perform the same operations in the same order, so the results are the same
// bit for bit.
void fDSumsGeneral(const DTables& tables, unsigned zg, unsigned zbFirst, unsigned count,
                   float* dsums);

// dabs at one sample (n in 0..dLastBlock, zy in 0..my, q in 0..a-1) of the point (zg, zb), by
// the same code as fDSums, with its parts: |D|; the g and b terms
// |D_g| h_g + |D_b| h_b + (|D_gg| h_g^2 + |D_gb| h_g h_b + |D_bg| h_b h_g + |D_bb| h_b^2)/2;
// the moduli of D_y, D_gy (= D_yg), D_by (= D_yb) and D_yy before their division by the
// denominators; and the upper bound of dabs by which fDSums skips samples, |D| plus bounds of
// the other terms from the moduli of the factors.
struct DTerms {
  float dabs;
  float d;
  float gb;
  float dy;
  float dgy;
  float dby;
  float dyy;
  float bound;
};
DTerms fDTerms(const DTables& tables, unsigned zg, unsigned zb, unsigned q, unsigned n,
               unsigned zy);

}  // namespace quorvex
