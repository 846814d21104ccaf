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

// The slack the search promises around a cell boundary (enclosure/leaf_bound.h): a checker whose
// enclosure of a phase is narrower finds its cell among those taken. Written here, not read from
// the header, so that a smaller slack in the code fails.
constexpr double promisedSlack = 0x1p-46;
// The rounding of mid + phase that the choice may add to it: 4 units of 2^-52 of a sum below 4.
constexpr double choiceRounding = 0x1p-50;

std::set<std::uint64_t> fChosen(const CellChoice& choice) {
  return std::set<std::uint64_t>(choice.index, choice.index + choice.count);
}

// A phase interval and a midpoint: every cell met within the promised slack of mid + phase must
// be chosen, and none farther than the slack and the rounding of the sum.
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
    double target = kind < 6 ? boundary + offsets[kind] * promisedSlack : unit(random) * 2.1;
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
  const mpq_class slack = fExact(promisedSlack);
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
    const mpq_class rounding = fExact(choiceRounding);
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

// Three families of 3000 cells and phases: any cell with any slope (up to 1e4) and a phase
// anywhere within 3R/4 of its centre, moved by 0, 1 or 2 periods; the first or the last cell of
// its depth with dyadic phases and s, so that the sums forming sigma - c are exact; and the first
// cell with s = 0, a phase a hair from its centre and one end zero, where the sums are smallest
// and the rounding of t and of the product is all that lies between the code and the exact chord.
TEST(LeafBound, ChordIsTheExactChordAtThePhaseRoundedUp) {
  std::mt19937_64 random(20270105);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::size_t shifted = 0;
  for (int family = 0; family < 3; ++family)
    for (int i = 0; i < 3000; ++i) {
      const unsigned depth = 1 + static_cast<unsigned>(random() % 38);
      const double R = std::ldexp(1.0, -static_cast<int>(depth));
      const std::uint64_t last = (std::uint64_t{1} << depth) - 1;
      std::uint64_t index = random() % (last + 1);
      double v0 = 1 + 49 * unit(random), v1 = v0, s = unit(random), p = 0.0, w = 0.0;
      if (family == 0) {
        // Ends of all kinds: a slope up to 1e4 over the region, either way, or none.
        const int kind = static_cast<int>(random() % 3);
        if (kind != 0) v1 = std::max(v0 + (kind == 1 ? 1 : -1) * unit(random) * 1e4 * 2 * R, 0.0);
        const double periods = static_cast<double>(random() % 3);
        const double target = (index + 0.5) * R + 0.75 * R * (2 * unit(random) - 1) + periods;
        p = target - s < 0 ? target - s + 1 : target - s;
        // A phase exact, or an interval as narrow as a ball's, or one of R/64 (any interval
        // that stays in the region has the contract).
        const int widthKind = static_cast<int>(random() % 3);
        w = widthKind == 0 ? 0.0 : widthKind == 1 ? std::ldexp(p, -58) : R / 64;
      } else {
        index = family == 1 && random() % 2 ? last : 0;
        const double centre = (index + 0.5) * R;
        if (family == 1) {
          s = std::ldexp(static_cast<double>(random() % 1024), -static_cast<int>(depth) - 12);
          const int bits = 1 + static_cast<int>(random() % 30);
          const double offset = std::ldexp(static_cast<double>(random() % (1u << bits)) -
                                               std::ldexp(1.0, bits - 1), -bits) * 1.5 * R;
          p = centre + offset + static_cast<double>(random() % 2) - s;
          if (p < 0) p += 1;
        } else {
          s = 0.0;
          p = centre + R * std::ldexp(unit(random), -static_cast<int>(20 + random() % 40)) *
                           (random() % 2 ? 1 : -1);
        }
        const double big = std::ldexp(1 + unit(random), static_cast<int>(random() % 10));
        const double small = family == 2 || random() % 2 ? 0.0 : big * unit(random);
        if (random() % 2) v0 = small, v1 = big; else v0 = big, v1 = small;
      }
      const ClassCell cell = fCell(depth, index, v0, v1);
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
// met within `slack` of the midpoint's phase interval, at the extreme points of each end's phase
// interval; the larger of the two sums.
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
        const double p = boundary + (random() % 2 ? 0.5 : -0.5) * promisedSlack + 1 - mid;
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
      // At least the exact sum over the cells within the promised slack, the larger chord of two
      // (docs/certificate.md, check 4); at most the same over the cells within the slack and the
      // choice's rounding, plus the chords' rounding and one rounding of the sum.
      const mpq_class least = fExactLeafUpper(base.a, q, depth, index, phase, cells, promisedSlack);
      const mpq_class most =
          fExactLeafUpper(base.a, q, depth, index, phase, cells, promisedSlack + choiceRounding);
      EXPECT_GE(fExact(code), least) << std::hexfloat << code;
      // (Each chord: the slope, at most 3e3, times 8 units of 2^-52 of |s| + |phase| + 2 <= 5,
      // and 8 units of its ends, at most 60. The sum in halves: 1.5 units of the last place of
      // each partial sum, below 2 ceil(log2 N) <= 12 units of 2^-52 of the sum.)
      const mpq_class rounding =
          fExact(base.blocks * (3e3 * 8 * 0x1p-52 * 5 + 8 * 0x1p-52 * 60)) +
          fExact(std::ldexp(code, -48));
      EXPECT_LE(fExact(code), most + rounding) << std::hexfloat << code;
    }
  }
}

// The sum is rounded up: 28 flat chords (v0 = v1) whose exact total lies 2^-52 above the double
// 53.25, where the doubles are 2^-47 apart. Each chord comes out one unit of its last place above
// its end (2^-52 or 2^-51), 30 2^-52 in all, less than the 2^-47 that a sum rounded down would
// lose. The 27 additions in halves, each rounded up, add at most 1.5 units of the last place of
// their partial sums, below 8 2^-47 in all.
TEST(LeafBound, LeafUpperRoundsTheSumOfTheChordsUp) {
  const unsigned a = 5, blocks = 28, depth = 20;
  const std::uint64_t index = 345678;
  std::vector<Interval> phase;
  for (unsigned n = 0; n < blocks; ++n) phase.push_back(fBlockPhase(a, n));
  const double mid = (index + 0.5) * std::ldexp(1.0, -static_cast<int>(depth));
  std::map<std::pair<unsigned, std::uint64_t>, ClassCell> cells;
  mpq_class exact = 0;
  for (unsigned n = 0; n < blocks; ++n) {
    const CellChoice choice = fCellsOfBlock(phase[n], mid, depth - 1);
    ASSERT_EQ(choice.count, 1u) << "block " << n << " beside a boundary";
    const double v = n == 0 ? 1.875 + 0x1p-52 : n == 1 ? 2.625 : 1.875;
    const auto key = std::make_pair(n % a, choice.index[0]);
    ASSERT_EQ(cells.count(key), 0u) << "two blocks in one cell";
    cells[key] = fCell(depth - 1, choice.index[0], v, v);
    exact += fExact(v);
  }
  ASSERT_EQ(exact, mpq_class(53.25) + fExact(0x1p-52));
  const CellLookup lookup = [&](unsigned m, unsigned, std::uint64_t k) -> const ClassCell& {
    return cells.at({m, k});
  };
  bool inside = true;
  const double code = fLeafUpper(a, 0, depth, index, phase, lookup, inside);
  EXPECT_TRUE(inside);
  EXPECT_GE(fExact(code), exact) << std::hexfloat << code;
  EXPECT_LE(fExact(code), exact + fExact(16 * 0x1p-47)) << std::hexfloat << code;
}

}  // namespace
}  // namespace quorvex
