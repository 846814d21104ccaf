// The bound of a leaf from the cells' chords (enclosure/leaf_bound.h) in exact rational
// arithmetic: the cells chosen for a phase hold every point within the boundary slack of it and
// no other; the chord at a phase interval lies above the exact chord at each of its points,
// moved by whole periods next to the cell's centre, and above it by no more than the rounding;
// U of a leaf is the larger exact sum over its two ends of the chords of the cells of depth
// k - 1 that hold its midpoint's phases, rounded up, on synthetic cells of every shape.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "enclosure/d_jet.h"
#include "enclosure/leaf_bound.h"
#include "tests/enclosure/exact_chords.h"

namespace quorvex {
namespace {

std::set<std::uint64_t> fChosen(const CellChoice& choice) {
  return std::set<std::uint64_t>(choice.index, choice.index + choice.count);
}

// A phase interval and a midpoint: every cell met within boundarySlack of mid + phase must be
// chosen, and none farther than the slack and the rounding of the sum (4 units of 2^-52 of it).
struct ChoiceCase {
  double mid;
  Interval phase;
  unsigned depth;
};

std::vector<ChoiceCase> fChoiceCases() {
  std::vector<ChoiceCase> cases;
  std::mt19937_64 random(20270104);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 400; ++i) {
    const unsigned depth = static_cast<unsigned>(random() % 39);
    const double width = std::ldexp(1.0, -static_cast<int>(depth + 1));
    const double mid = (std::floor(unit(random) / (2 * width)) * 2 + 1) * width;  // a leaf's
    // A phase beside a cell boundary b: within the slack below or above it (the neighbour must
    // be taken), or three slacks away (it must not), or anywhere.
    const double cell = std::ldexp(1.0, -static_cast<int>(depth));
    const double boundary = std::floor(unit(random) * 2.2 / cell) * cell;  // up to past 2
    const double offsets[] = {-0.5, 0.5, -0.999, 0.999, -3.0, 3.0};
    const int kind = static_cast<int>(random() % 7);
    double target = kind < 6 ? boundary + offsets[kind] * boundarySlack : unit(random) * 2.1;
    double p = target - mid;
    if (p < 0) p += std::ceil(-p);  // phases are >= 0
    const double w = random() % 2 ? 0.0 : std::ldexp(p, -60);
    cases.push_back({mid, {p, p + w}, depth});
  }
  // The wrap past 1 at the deepest cells and at depth 0.
  cases.push_back({1.0 - 0x1p-40, {0x1p-40 - 0x1p-48, 0x1p-40 - 0x1p-48}, 38});
  cases.push_back({1.0 - 0x1p-40, {0x1p-40 + 0x1p-48, 0x1p-40 + 0x1p-48}, 38});
  cases.push_back({0.75, {0.25, 0.25}, 0});
  return cases;
}

TEST(LeafBound, CellsOfABlockAreThoseWithinTheSlackOfItsPhase) {
  const mpq_class slack = fExact(boundarySlack);
  std::size_t pairs = 0;
  for (const ChoiceCase& c : fChoiceCases()) {
    const CellChoice choice = fCellsOfBlock(c.phase, c.mid, c.depth);
    SCOPED_TRACE(testing::Message() << std::hexfloat << "mid = " << c.mid << ", phase ["
                                    << c.phase.lo << ", " << c.phase.hi << "], depth " << c.depth);
    ASSERT_TRUE(choice.count == 1 || choice.count == 2);
    for (unsigned k = 0; k < choice.count; ++k)
      EXPECT_LT(choice.index[k], std::uint64_t{1} << c.depth);
    const std::set<std::uint64_t> chosen = fChosen(choice);
    const mpq_class x0 = fExact(c.mid) + fExact(c.phase.lo), x1 = fExact(c.mid) + fExact(c.phase.hi);
    const std::set<std::uint64_t> needed = fCellsMet(x0 - slack, x1 + slack, c.depth);
    const mpq_class rounding = fExact(4 * 0x1p-52 * (c.mid + c.phase.hi));
    const std::set<std::uint64_t> allowed =
        fCellsMet(x0 - slack - rounding, x1 + slack + rounding, c.depth);
    for (std::uint64_t index : needed)
      EXPECT_EQ(chosen.count(index), 1u) << "cell " << index << " within the slack is not chosen";
    for (std::uint64_t index : chosen)
      EXPECT_EQ(allowed.count(index), 1u) << "cell " << index << " beyond the slack is chosen";
    if (needed.size() == 2) ++pairs;
  }
  EXPECT_GT(pairs, 100u) << "the cases rarely sit beside a boundary";
}

// A synthetic cell: any centre and radius of a dyadic cell, any ends.
ClassCell fCell(unsigned depth, std::uint64_t index, double v0, double v1) {
  ClassCell cell;
  cell.depth = depth;
  cell.index = index;
  cell.radius = std::ldexp(1.0, -static_cast<int>(depth));
  cell.centre = (static_cast<double>(index) + 0.5) * cell.radius;
  cell.v0 = v0;
  cell.v1 = v1;
  return cell;
}

mpq_class fExactChord(const ClassCell& cell, const mpq_class& sigma) {
  return quorvex::fExactChord(fExact(cell.centre), fExact(cell.radius), fExact(cell.v0),
                              fExact(cell.v1), sigma);
}

// How far above the exact chord the code may lie: the sums that form sigma - c carry a few
// units of 2^-52 of |s| + |phase| + 2, which the slope (v1 - v0)/(2R) scales, and the last
// operations a few units of the chord's size.
mpq_class fChordRounding(const ClassCell& cell, double s, const Interval& phase) {
  const double slope = std::fabs(cell.v1 - cell.v0) / (2 * cell.radius);
  const double place = 8 * 0x1p-52 * (std::fabs(s) + std::fabs(phase.hi) + 2);
  return fExact(slope * place) + fExact(8 * 0x1p-52 * (std::fabs(cell.v0) + std::fabs(cell.v1)));
}

TEST(LeafBound, ChordIsTheExactChordAtThePhaseRoundedUp) {
  std::mt19937_64 random(20270105);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::size_t shifted = 0;
  for (int i = 0; i < 3000; ++i) {
    const unsigned depth = 1 + static_cast<unsigned>(random() % 38);
    const std::uint64_t index = random() % (std::uint64_t{1} << depth);
    const double R = std::ldexp(1.0, -static_cast<int>(depth));
    // Ends of all kinds: a slope up to 1e4 over the region, either way, or none.
    const double v0 = 1 + 49 * unit(random);
    const int kind = static_cast<int>(random() % 3);
    const double v1 = kind == 0 ? v0 : v0 + (kind == 1 ? 1 : -1) * unit(random) * 1e4 * 2 * R;
    const ClassCell cell = fCell(depth, index, v0, std::max(v1, 0.0));
    // A phase that puts s + phase within 3R/4 of the centre, moved by 0, 1 or 2 periods.
    const double periods = static_cast<double>(random() % 3);
    const double target = cell.centre + 0.75 * R * (2 * unit(random) - 1) + periods;
    const double s = unit(random);
    const double p = target - s < 0 ? target - s + 1 : target - s;
    // A phase exact, or an interval as narrow as a ball's, or one of R/64 (any interval that
    // stays in the region has the contract).
    const int widthKind = static_cast<int>(random() % 3);
    const double w = widthKind == 0 ? 0.0 : widthKind == 1 ? std::ldexp(p, -58) : R / 64;
    const Interval phase{p, p + w};
    bool inside = true;
    const double code = fChordUp(cell, s, phase, inside);
    const mpq_class at0 = fExact(s) + fExact(phase.lo), at1 = fExact(s) + fExact(phase.hi);
    const mpq_class exact = std::max(fExactChord(cell, at0), fExactChord(cell, at1));
    SCOPED_TRACE(testing::Message() << std::hexfloat << "cell depth " << depth << " index "
                                    << index << ", v0 = " << cell.v0 << ", v1 = " << cell.v1
                                    << ", s = " << s << ", phase [" << phase.lo << ", "
                                    << phase.hi << "]");
    EXPECT_TRUE(inside);
    EXPECT_GE(fExact(code), exact) << code;
    EXPECT_LE(fExact(code), exact + fChordRounding(cell, s, phase)) << code;
    if (at0 > fExact(cell.centre) + fExact(R)) ++shifted;
  }
  EXPECT_GT(shifted, 1000u);
}

TEST(LeafBound, PhaseOutsideTheRegionIsReported) {
  // Just beyond R of the centre, on either side and a period away: inside turns false.
  for (const double beyond : {1.0 + 0x1p-30, -1.0 - 0x1p-30}) {
    for (const double period : {0.0, 1.0}) {
      const ClassCell cell = fCell(10, 700, 3.0, 4.0);
      const double s = 0.25;
      const double p = cell.centre + beyond * cell.radius + period - s;
      bool inside = true;
      fChordUp(cell, s, {p, p}, inside);
      EXPECT_FALSE(inside) << beyond << " " << period;
      // Within the region, it stays true.
      inside = true;
      const double q = cell.centre + beyond * 0.999 * cell.radius + period - s;
      fChordUp(cell, s, {q, q}, inside);
      EXPECT_TRUE(inside) << beyond << " " << period;
    }
  }
}

// Synthetic cells for the whole leaf: each (m, depth, index) met gets its own ends, from a
// hash, some rising and some falling; the lookup records the depths asked for.
class SyntheticCells {
 public:
  const ClassCell& operator()(unsigned m, unsigned depth, std::uint64_t index) {
    depths.insert(depth);
    const auto key = std::make_tuple(m, depth, index);
    auto found = cells_.find(key);
    if (found != cells_.end()) return found->second;
    std::mt19937_64 random(index * 1315423911u + depth * 2654435761u + m);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double R = std::ldexp(1.0, -static_cast<int>(depth));
    const double v0 = 1 + 25 * unit(random);
    const double v1 = std::max(0.5, v0 + (2 * unit(random) - 1) * 3e3 * 2 * R);
    ClassCell cell = fCell(depth, index, v0, v1);
    cell.m = m;
    return cells_.emplace(key, cell).first->second;
  }
  std::set<unsigned> depths;

 private:
  std::map<std::tuple<unsigned, unsigned, std::uint64_t>, ClassCell> cells_;
};

// The exact U of the leaf: for each block the largest exact chord over the cells of depth k - 1
// in `cellsOf` (those met by the midpoint's phase interval, or those within the slack), at the
// extreme points of each end's phase interval; the larger of the two sums.
mpq_class fExactLeafUpper(unsigned a, unsigned q, unsigned depth, std::uint64_t index,
                          const std::vector<Interval>& phase, SyntheticCells& cells, double slack) {
  const mpq_class width = mpq_class(1, mpz_class(1) << depth);
  const mpq_class s0 = width * index, s1 = s0 + width, mid = s0 + width / 2;
  mpq_class sum0 = 0, sum1 = 0;
  for (std::size_t n = 0; n < phase.size(); ++n) {
    const unsigned m = static_cast<unsigned>((n + q) % a);
    mpq_class best0 = 0, best1 = 0;
    for (std::uint64_t cellIndex : fCellsMet(mid + fExact(phase[n].lo) - fExact(slack),
                                             mid + fExact(phase[n].hi) + fExact(slack), depth - 1)) {
      const ClassCell& cell = cells(m, depth - 1, cellIndex);
      for (const double p : {phase[n].lo, phase[n].hi}) {
        best0 = std::max(best0, fExactChord(cell, s0 + fExact(p)));
        best1 = std::max(best1, fExactChord(cell, s1 + fExact(p)));
      }
    }
    sum0 += best0;
    sum1 += best1;
  }
  return std::max(sum0, sum1);
}

TEST(LeafBound, LeafUpperIsTheExactSumOfTheChordsAtTheEndsRoundedUp) {
  struct LeafCase {
    unsigned a, blocks;
  };
  std::mt19937_64 random(20270106);
  for (const LeafCase& base : {LeafCase{5, 28}, LeafCase{3, 12}, LeafCase{2, 7}, LeafCase{7, 52}}) {
    std::vector<Interval> phases;
    for (unsigned n = 0; n < base.blocks; ++n) phases.push_back(fBlockPhase(base.a, n));
    std::vector<Interval> nearBoundaries(base.blocks);
    for (int i = 0; i < 150; ++i) {
      const unsigned q = static_cast<unsigned>(random() % base.a);
      const unsigned depth = 5 + static_cast<unsigned>(random() % 35);
      const std::uint64_t index = random() % (std::uint64_t{1} << depth);
      // Every other leaf with phases of its own: each block's midpoint phase within half the
      // boundary slack of a cell boundary, on either side, where both cells are taken and the
      // larger chord counts.
      const double width = std::ldexp(1.0, -static_cast<int>(depth));
      const double mid = (index + 0.5) * width;
      for (unsigned n = 0; n < base.blocks; ++n) {
        const double boundary = (static_cast<double>(random() % (std::uint64_t{1} << depth)) +
                                 (n % 3)) * 2 * width;
        const double p = boundary + (random() % 2 ? 0.5 : -0.5) * boundarySlack + 1 - mid;
        nearBoundaries[n] = {p, p};
      }
      const std::vector<Interval>& phase = i % 2 ? nearBoundaries : phases;
      SyntheticCells cells;
      const CellLookup lookup = [&](unsigned m, unsigned d, std::uint64_t k) -> const ClassCell& {
        return cells(m, d, k);
      };
      bool inside = true;
      const double code = fLeafUpper(base.a, q, depth, index, phase, lookup, inside);
      SCOPED_TRACE(testing::Message() << "a = " << base.a << ", q = " << q << ", leaf depth "
                                      << depth << " index " << index);
      EXPECT_TRUE(inside);
      EXPECT_EQ(cells.depths, std::set<unsigned>{depth - 1}) << "cells of another depth than k - 1";
      // At least the exact sum over the cells that hold the phases; at most the exact sum over
      // those within the slack, plus the chords' rounding and one rounding of the sum.
      const mpq_class least = fExactLeafUpper(base.a, q, depth, index, phase, cells, 0.0);
      const mpq_class most = fExactLeafUpper(base.a, q, depth, index, phase, cells, boundarySlack);
      EXPECT_GE(fExact(code), least) << std::hexfloat << code;
      // (Each chord: the slope, at most 3e3, times 8 units of 2^-52 of |s| + |phase| + 2 <= 5,
      // and 8 units of its ends, at most 60.)
      const mpq_class rounding =
          fExact(base.blocks * (3e3 * 8 * 0x1p-52 * 5 + 8 * 0x1p-52 * 60)) +
          fExact(std::ldexp(code, -51));
      EXPECT_LE(fExact(code), most + rounding) << std::hexfloat << code;
    }
  }
}

}  // namespace
}  // namespace quorvex
