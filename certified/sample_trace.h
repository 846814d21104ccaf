// The computed doubles of the certified D loops at chosen samples and blocks, for the tests
// that hold every layer of docs/certified-bound.md §5-§6 against its own contract. The values
// come from the same vector code as the sums (certified/d_sums_simd.cpp), run on the chosen
// samples with one lane or with the full vector of the dispatched target. Internal to
// certified/.
#pragma once

#include <cstddef>

#include "certified/d_sums_simd.h"
#include "certified/phase_tables.h"

namespace quorvex {

// One sample (sample zy of block n, residue q, at the point (zg, zb)), as the loops compute
// it, nothing rounded outward beyond what the loops do. Complex values are in the frame
// turned by conj(e(C x)), x = s + y/rho, C = (a - 1)/2 (§2, phase_tables.h).
struct SampleTrace {
  // The level-1 values (§2, §5.1): e(s), or e(s/2) in half turns; the first harmonic
  // (h1Re, h1Im), v = e(x) or in half turns w = e(x/2); R0, T, R2 + C^2 R0; B' = B conj(e(C x));
  // G = alpha1 |S1| + alpha2 |S2| computed, and G + gMargin, an upper bound of the exact G.
  double esRe, esIm;
  double h1Re, h1Im;
  double r0, t, s2Re;
  double bRe, bIm;
  double g, gUpper;
  // D' = A R0 + B', X1', X2', X3' (§2), each component as computed.
  double dRe, dIm, x1Re, x1Im, x2Re, x2Im, x3Re, x3Im;
  // dabs as computed, and the sample's upper value fl(dabs + dabsMargin) >= exact dabs.
  double dabs;
  double upper;
  // |D|^2 computed; fRootLower of it, at most |D^| = |(dRe, dIm)|; the lower value, at most
  // the exact |D| (the block's lower value when this sample's |D|^2 is the block's largest).
  double dSquare;
  double rootLower;
  double lower;
  // The pruning test against `threshold` (§6.2): x computed, and whether the sample is
  // dropped (then its exact dabs is at most the threshold).
  double pruneX;
  bool dropped;
};

// The samples zy[i] (0 <= zy[i] <= my), i < count, of block n <= dLastBlock, residue q < a, at the
// point (zg, zb), with the pruning threshold `threshold`; oneLane runs every vector operation
// on a single lane, otherwise the samples fill the lanes of the target's full vector.
void fTraceSamples(const PhaseTables& t, unsigned zg, unsigned zb, unsigned n, unsigned q,
                   const unsigned* zy, unsigned count, double threshold, bool oneLane,
                   SampleTrace* out);

// The pruning test of §6.2 alone, on one lane or on every lane of the full vector (they must
// agree), for a sample with the given slack, |A| entry, G upper bound and |D|^2 computed, at
// the threshold: whether the sample is dropped.
bool fPruningDrops(double threshold, double slack, double absA, double gUpper, double dSquare,
                   bool oneLane);

// One block of a point as the sums see it, per residue: the pruning threshold (the largest
// upper value at the seed samples, §6.1), the block's upper value, the largest |D|^2 and the
// block's lower value (§5.2).
struct BlockTrace {
  double threshold[maxBase];
  double upper[maxBase];
  double largest[maxBase];
  double lower[maxBase];
};

// The blocks of the point (zg, zb) into blocks[0..dLastBlock], and the point's sums of them,
// formed by the same code as fCertifiedDSums (the same bits).
void fTraceBlocks(const PhaseTables& t, unsigned zg, unsigned zb, BlockTrace* blocks,
                  DPointSums& sums);

// fCertifiedDSums through the general instantiation of the loops, the one of every base but 5,
// whatever the tables' base: at a = 5 it gives the bits of the a = 5 instantiation.
void fCertifiedDSumsGeneral(const PhaseTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                            double* scratch, DPointSums* out);

}  // namespace quorvex
