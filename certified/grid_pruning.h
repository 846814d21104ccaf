// Grid points that provably cannot hold a certified maximum (docs/certified-bound.md §12).
//
// The exact block sum of a grid point, F_q(s) = sum_n max_zy dabs for the residue q, depends on
// the point only through s = g + (1 - 1/rho) b, is 1-periodic in s, and changes by at most
// L_q |s - s'| (the distance taken modulo 1). It is at least the sum of the block maxima of
// |D|, since dabs >= |D|. So the computed upper sums of a few points, spread over s, bound both
// exact sums of every other point from above; a point whose bound stays below the largest
// computed sums cannot hold a maximum, and the run need not evaluate it. Internal to
// certified/.
#pragma once

#include <cstddef>
#include <vector>

#include "base/digit_base.h"
#include "base/run_parameters.h"
#include "certified/phase_tables.h"

namespace quorvex {

// The double nearest to c = 1 - 1/rho of the base (MPFR at 192 bits, rounded once): within
// 2^-54 + 2^-180 of c.
double fNearestC(unsigned a);

// sigma = s mod 1 of the point (zg, zb), s = zg/mg + c zb/mb, in double from c^ = fNearestC:
// fl(fl(zg/mg) + fl(c^ fl(zb/mb))), less 1 when at least 1 (exact). sigma lies in [0, 1) and
// s - sigma is within phaseError of a whole number (§12.2).
inline constexpr double phaseError = 0x1p-51;
double fReducedPhase(const RunParameters& grid, double c, unsigned zg, unsigned zb);

// The grid points (index zg (mb + 1) + zb) ordered by their reduced phase sigma, ties by the
// index: a total order, the same whatever the threads.
struct PhaseOrder {
  std::vector<double> sigma;       // sigma[j] of the j-th point of the order, ascending
  std::vector<std::size_t> index;  // its grid index
};
PhaseOrder fPhaseOrder(const RunParameters& grid, unsigned a, unsigned threads);

// An upper bound of the distance modulo 1 between the exact phases s of two points whose reduced
// phases are `below` <= `above`; `wrapped` takes above + 1 instead (the neighbour across the
// period). fl(fl(above (+ 1)) - below) + distanceError, rounded (§12.2).
inline constexpr double distanceError = 0x1p-49;
double fPhaseDistanceUpper(double below, double above, bool wrapped);

// Upper bounds of the Lipschitz constants in s of the exact block sums of dabs of the residues
// q < a (§12.1): |F_q(s) - F_q(s')| <= dabs[q] |s - s'|, at the grid, samples and constants of
// the tables, rounded up.
struct LipschitzBounds {
  double dabs[maxBase];
};
LipschitzBounds fLipschitzBounds(const PhaseTables& t);

// The largest number cutoff such that every point whose exact upper sum F_q is below cutoff
// has a computed upper sum below mUp (§12.3): mUp (1 - 2^-42) less 2 (n_D + 1) dabsMargin,
// rounded down, since a computed upper sum exceeds (F_q + 2 (n_D + 1) dabsMargin) by a factor
// of at most (1 + u)(1 + 3u)^(n_D + 1) < 1 + 2^-43 (one rounding of the block value, an
// outward addition of up to 1.5 ulp per block).
double fUpperCutoff(double mUp, const PhaseTables& t);

// The cutoff of a point's exact upper sums below which it holds neither maximum (§12.3): its
// computed upper sums then stay below mUp, the largest upper sum found, and its computed lower
// sums, at most its exact sums of |D| <= those of dabs, below mLow, the largest lower sum
// found. min(fUpperCutoff(mUp), mLow).
double fPruningCutoff(double mUp, double mLow, const PhaseTables& t);

// The evaluated points of the walk: their positions in the phase order (ascending; position 0
// is one of them), and their upper sums, a per point from upper[slot[position] a] on.
struct EvaluatedPoints {
  const std::vector<double>& sigma;  // the phase order's reduced phases
  const std::vector<std::size_t>& positions;
  const std::vector<std::size_t>& slot;
  const std::vector<double>& upper;
};

// The positions of `candidates` (ascending, none evaluated) that the evaluated points do not
// prove below `cutoff` (§12.3): a candidate is left out when, for every residue q, the exact
// upper sum q of the evaluated point next to it on the left or on the right (after the last
// one the first, across the period) plus lipschitz.dabs[q] times the bound of their distance
// stays below the cutoff.
std::vector<std::size_t> fKeptPositions(const EvaluatedPoints& evaluated,
                                        const std::vector<std::size_t>& candidates, unsigned a,
                                        const LipschitzBounds& lipschitz, double cutoff,
                                        unsigned threads);

// The largest distance r (rounded down; negative when there is none) such that a point within
// r of a point whose sum bound is `bound` has an exact sum below `cutoff` when the sum's
// Lipschitz constant is `lipschitz`: (cutoff - bound)/lipschitz, +infinity for a constant 0.
double fSafeRadius(double cutoff, double bound, double lipschitz);

}  // namespace quorvex
