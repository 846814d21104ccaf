/*
 * Bounds a sum over blocks from above on one dyadic leaf of s. The leaf's midpoint, moved by each
 * block's phase, picks one or two cells of class (n + q) mod a, whose chords are then evaluated at
 * both leaf ends with outward rounding. The flag inside is only ever cleared, so the caller sets
 * it to true first and reads it afterwards.
 */
#include "enclosure/leaf_bound.h"

#include <cmath>

#include "enclosure/outward_rounding.h"

namespace quorvex {

// Cells are twice as wide as leaves: 1/4 against 1/8 at leaf depth 3. A depth of 0 would wrap
// around.
unsigned fCellDepthOfLeaf(unsigned leafDepth) { return leafDepth - 1; }

CellChoice fCellsOfBlock(const Interval& phase, double mid, unsigned depth) {
  const double scale = std::ldexp(1.0, static_cast<int>(depth));
  const double lo = fSubDown(fAddDown(mid, phase.lo), boundarySlack);
  const double hi = fAddUp(fAddUp(mid, phase.hi), boundarySlack);
  const double shift = std::floor(lo);
  const std::uint64_t cells = std::uint64_t{1} << depth;
  const auto first = static_cast<std::uint64_t>(std::floor((lo - shift) * scale));
  const auto last = static_cast<std::uint64_t>(std::floor((hi - shift) * scale));
  CellChoice choice;
  // The circle closes here: with 4 cells, lo - shift = 0.999 and hi - shift = 1.001 give 3 and 4,
  // and 4 becomes cell 0.
  choice.index[0] = first % cells;
  choice.index[1] = last % cells;
  choice.count = first == last ? 1 : 2;
  return choice;
}

double fChordUp(const ClassCell& cell, double s, const Interval& phase, bool& inside) {
  // The offset from the cell's centre, moved by a whole period to lie near [-R, R].
  double lo = fSubDown(fAddDown(s, phase.lo), cell.centre);
  double hi = fSubUp(fAddUp(s, phase.hi), cell.centre);
  const double shift = std::nearbyint(0.5 * (lo + hi));
  lo = fSubDown(lo, shift);
  hi = fSubUp(hi, shift);
  const double twoR = 2.0 * cell.radius;
  const double tLo = fDivDown(fAddDown(lo, cell.radius), twoR);
  const double tHi = fDivUp(fAddUp(hi, cell.radius), twoR);
  inside = inside && tLo >= 0.0 && tHi <= 1.0;
  const double rise = fSubUp(cell.v1, cell.v0);
  // A falling chord is largest at the smallest t: v0 = 2, v1 = 1 and t in [0.25, 0.5] give 1.75.
  return fAddUp(cell.v0, fMulUp(rise, rise >= 0.0 ? tHi : tLo));
}

// The chords are affine in s on the leaf (each phase stays next to one cell's centre), so their
// sum is, and its largest value over the leaf is at an end.
double fLeafUpper(unsigned a, unsigned q, unsigned depth, std::uint64_t index,
                  const std::vector<Interval>& phase, const CellLookup& cellAt, bool& inside) {
  const double width = std::ldexp(1.0, -static_cast<int>(depth));
  const double s0 = static_cast<double>(index) * width, s1 = s0 + width;
  const double mid = s0 + 0.5 * width;
  const unsigned cellDepth = fCellDepthOfLeaf(depth);
  const std::size_t blockCount = phase.size();
  std::vector<double> atStart(blockCount), atEnd(blockCount);
  for (std::size_t n = 0; n < blockCount; ++n) {
    const unsigned m = static_cast<unsigned>((n + q) % a);
    const CellChoice choice = fCellsOfBlock(phase[n], mid, cellDepth);
    atStart[n] = atEnd[n] = 0.0;
    // With two cells the larger chord counts, which is convex in s, so the leaf's ends still
    // suffice.
    for (unsigned c = 0; c < choice.count; ++c) {
      const ClassCell& cell = cellAt(m, cellDepth, choice.index[c]);
      atStart[n] = std::fmax(atStart[n], fChordUp(cell, s0, phase[n], inside));
      atEnd[n] = std::fmax(atEnd[n], fChordUp(cell, s1, phase[n], inside));
    }
  }
  return std::fmax(fPairwiseSumUp(atStart.data(), blockCount),
                   fPairwiseSumUp(atEnd.data(), blockCount));
}

}  // namespace quorvex
