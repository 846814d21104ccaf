// The bound U of one leaf of the search for Q_D from the chords of the cells (docs/certificate.md,
// check 4; docs/enclosure.md, "The search"). A leaf is an s-interval [s0, s1] of depth k of a
// residue q; for block n it uses the class cell m = (n + q) mod a of depth k - 1 that contains
// its midpoint's phase s_mid + n/(a rho), whose region (one cell width around its centre) holds
// the phases of every s of the leaf. Internal to enclosure/: the search uses it, the tests check
// it against exact rational arithmetic.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "enclosure/class_cells.h"

namespace quorvex {

// A block phase within this distance of a cell boundary is taken to lie in both cells, so that a
// checker that computes the phase with other roundings finds the cell it takes among those kept.
// It exceeds the rounding of the phase (a few units of 2^-53) and stays far below the quarter of
// a cell width that the regions leave (2^-40 at the deepest cells).
inline constexpr double boundarySlack = 0x1p-46;

// The depth of the cells that a leaf of depth k >= 1 uses: k - 1, whose radius R = 2^-(k-1) is
// twice the leaf's width, so that the leaf's phases lie within R/4 of its midpoint's and within
// 3R/4 of the centre of the cell that holds the midpoint's.
unsigned fCellDepthOfLeaf(unsigned leafDepth);

// The cells of depth `depth` that hold the phase mid + phase (modulo 1): the one containing it,
// and its neighbour as well when it lies within boundarySlack of their common end (or when the
// interval phase straddles it). index[0 .. count-1] in [0, 2^depth).
struct CellChoice {
  std::uint64_t index[2];
  unsigned count;
};
CellChoice fCellsOfBlock(const Interval& phase, double mid, unsigned depth);

// An upper bound of the chord of the cell, v0 + (v1 - v0)(sigma - c + R)/(2R), at every
// sigma = s + p with p in `phase`, moved by a whole period next to the cell's centre. inside
// becomes false when some such sigma may lie outside [c - R, c + R] (the chord bounds h_m only
// there).
double fChordUp(const ClassCell& cell, double s, const Interval& phase, bool& inside);

// U of the leaf [index 2^-depth, (index + 1) 2^-depth] of residue q, blocks 0..phase.size()-1,
// phase[n] containing n/(a rho): the larger over the leaf's two ends of the sum over the blocks of
// the largest chord among the cells of fCellsOfBlock, each from cellAt(m, depth - 1, index),
// summed in halves with every addition rounded up (fPairwiseSumUp). An upper bound of F_q on the leaf when every cell bounds h_m on its
// region (Lemma K) and inside stays true.
using CellLookup = std::function<const ClassCell&(unsigned m, unsigned depth, std::uint64_t index)>;
double fLeafUpper(unsigned a, unsigned q, unsigned depth, std::uint64_t index,
                  const std::vector<Interval>& phase, const CellLookup& cellAt, bool& inside);

}  // namespace quorvex
