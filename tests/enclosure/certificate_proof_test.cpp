// What the search keeps for a certificate (enclosure/certificate_proof.h), checked as a checker
// would (docs/certificate.md, checks 3 and 4) on a reduced instance of four blocks: the leaves are
// the search's and tile [0, 1] per residue; the cells form trees from the roots, each with boxes
// that tile its parent's live boxes and drops that keep their room below the cell's floor, the
// box bounds recomputed; every leaf finds, for every block, the cell of depth k - 1 holding its
// midpoint's exact phase; and the bound U of leaves is the exact sum of their cells' chords,
// recomputed from the boxes in rational arithmetic, plus a rounding. Keeping the proof changes
// nothing of the search, and the proof does not depend on the thread count.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "enclosure/certificate_proof.h"
#include "enclosure/d_search.h"
#include "tests/enclosure/exact_chords.h"

namespace quorvex {
namespace {

constexpr unsigned a = 5, lastBlock = 3;
// The slack the search promises around a cell boundary (enclosure/leaf_bound.h), and the rounding
// of mid + phase that its choice may add.
constexpr double promisedSlack = 0x1p-46, choiceRounding = 0x1p-50;

struct SearchWithProof {
  DEnclosure result;
  DProof proof;
  std::vector<PrunedInterval> leaves;
  std::vector<DecodedCell> decoded;  // the proof's cells with their boxes read back
  std::map<std::tuple<unsigned, unsigned, std::uint64_t>, const DecodedCell*> cells;
};

DSearchOptions fOptions(unsigned threads) {
  DSearchOptions options;
  options.a = a;
  options.lastBlock = lastBlock;
  options.tolerance = 1e-6;
  options.threads = threads;
  return options;
}

const SearchWithProof& fSearchWithProof() {
  static const SearchWithProof search = [] {
    SearchWithProof s;
    DSearchOptions options = fOptions(2);
    options.proof = &s.proof;
    options.leaves = &s.leaves;
    s.result = fEncloseQD(options);
    s.decoded = fDecodeProofCells(s.proof);
    for (const DecodedCell& cell : s.decoded) s.cells[{cell.m, cell.depth, cell.index}] = &cell;
    return s;
  }();
  return search;
}

const DecodedCell* fFind(const SearchWithProof& s, unsigned m, unsigned depth, std::uint64_t index) {
  const auto found = s.cells.find({m, depth, index});
  return found == s.cells.end() ? nullptr : found->second;
}

CellBoxBound fBound(const DecodedCell& cell, const UBox& box) {
  const double R = std::ldexp(1.0, -static_cast<int>(cell.depth));
  return fCellBoxBound(a, fClassJet(a, cell.m, (cell.index + 0.5) * R, box.u),
                       fDDerivativeBounds(a), R, box.ru);
}

// The proof's leaves are the leaves the search reports, pruned below its lower end or live at
// most at its upper end, and they tile [0, 1] for every residue searched.
TEST(CertificateProof, LeavesAreTheSearchsAndTileEachResidue) {
  const SearchWithProof& s = fSearchWithProof();
  ASSERT_TRUE(s.result.toleranceMet);
  ASSERT_EQ(s.leaves.size(), s.proof.leaves.size());
  std::map<unsigned, std::vector<std::pair<double, double>>> intervals;
  std::size_t pruned = 0;
  for (std::size_t k = 0; k < s.leaves.size(); ++k) {
    const DProofLeaf& leaf = s.proof.leaves[k];
    const double width = std::ldexp(1.0, -static_cast<int>(leaf.depth));
    ASSERT_GE(leaf.depth, 1u);
    EXPECT_EQ(leaf.q, s.leaves[k].q);
    EXPECT_EQ(leaf.index * width, s.leaves[k].s0);
    EXPECT_EQ((leaf.index + 1) * width, s.leaves[k].s1);
    EXPECT_EQ(leaf.upper, s.leaves[k].upper);
    if (leaf.pruned) {
      ++pruned;
      EXPECT_LT(leaf.upper, s.result.lower);
    } else {
      EXPECT_LE(leaf.upper, s.result.upper);
    }
    intervals[leaf.q].push_back({leaf.index * width, (leaf.index + 1) * width});
  }
  std::vector<unsigned> residues;
  for (auto& [q, list] : intervals) {
    residues.push_back(q);
    std::sort(list.begin(), list.end());
    double end = 0.0;
    for (const auto& [s0, s1] : list) {
      ASSERT_EQ(s0, end) << "q " << q;
      end = s1;
    }
    EXPECT_EQ(end, 1.0) << "q " << q;
  }
  EXPECT_EQ(residues, s.result.residues);
  EXPECT_GT(pruned, 0u);
  EXPECT_LT(pruned, s.proof.leaves.size());
}

// Check 3 on every cell: its parent is present (a tree from the root), its boxes tile the
// parent's live boxes ([0, 1] at the root) in increasing u, one of them at least is live, and
// every box dropped there has its larger end, raised by a relative 2^-40, below the floor (the
// largest floor value over the cell's boxes) lowered by as much, in exact rationals.
TEST(CertificateProof, CellsTileTheirParentsLiveBoxesAndDropBelowTheFloor) {
  const SearchWithProof& s = fSearchWithProof();
  const mpq_class up = 1 + mpq_class(1, mpz_class(1) << 40), down = 1 - mpq_class(1, mpz_class(1) << 40);
  std::size_t dropped = 0;
  for (const DecodedCell& cell : s.decoded) {
    SCOPED_TRACE(testing::Message() << "class " << cell.m << ", depth " << cell.depth << ", index "
                                    << cell.index);
    ASSERT_EQ(cell.boxes.size(), cell.live.size());
    std::vector<UBox> parent{{0.5, 0.5}};
    if (cell.depth > 0) {
      const DecodedCell* up = fFind(s, cell.m, cell.depth - 1, cell.index >> 1);
      ASSERT_NE(up, nullptr) << "the parent is missing";
      parent.clear();
      for (std::size_t k = 0; k < up->boxes.size(); ++k)
        if (up->live[k]) parent.push_back(up->boxes[k]);
    }
    std::size_t k = 0;
    for (const UBox& whole : parent) {
      double end = whole.u - whole.ru;
      while (k < cell.boxes.size() && end < whole.u + whole.ru) {
        ASSERT_EQ(cell.boxes[k].u - cell.boxes[k].ru, end) << "box " << k;
        end = cell.boxes[k].u + cell.boxes[k].ru;
        ++k;
      }
      ASSERT_EQ(end, whole.u + whole.ru);
    }
    ASSERT_EQ(k, cell.boxes.size());
    EXPECT_NE(std::count(cell.live.begin(), cell.live.end(), 1), 0);
    std::vector<CellBoxBound> bounds;
    double floor = 0.0;
    for (const UBox& box : cell.boxes) {
      bounds.push_back(fBound(cell, box));
      floor = std::max(floor, bounds.back().infLower);
    }
    for (std::size_t i = 0; i < cell.boxes.size(); ++i) {
      if (cell.live[i]) continue;
      ++dropped;
      const double top = std::max(bounds[i].vMinus, bounds[i].vPlus);
      EXPECT_LT(mpq_class(top) * up, mpq_class(floor) * down) << "box " << i;
    }
  }
  EXPECT_GT(dropped, 1000u);
}

// 1/(a rho) = (sqrt(a^2 + 4) - a)/(2a) between two rationals 2^-200 apart (scaled by 1/(2a)).
std::pair<mpq_class, mpq_class> fPhaseUnit() {
  mpz_class root;
  const mpz_class scaled = mpz_class(a * a + 4) << 400;
  mpz_sqrt(root.get_mpz_t(), scaled.get_mpz_t());
  const mpq_class unit = mpq_class(1, mpz_class(1) << 200);
  return {(mpq_class(root) * unit - a) / (2 * a), (mpq_class(root + 1) * unit - a) / (2 * a)};
}

// Check 4 with the exact phases: for every leaf of depth k and every block n, the cells of class
// (n + q) mod a and depth k - 1 that hold the midpoint's phase s_mid + n/(a rho), or lie within
// the promised slack of it, are present.
TEST(CertificateProof, EveryLeafFindsTheCellsOfItsMidpointsExactPhase) {
  const SearchWithProof& s = fSearchWithProof();
  const auto [unitLo, unitHi] = fPhaseUnit();
  const mpq_class slack = fExact(promisedSlack);
  for (const DProofLeaf& leaf : s.proof.leaves) {
    const mpq_class mid = mpq_class(2 * leaf.index + 1, mpz_class(1) << (leaf.depth + 1));
    for (unsigned n = 0; n <= lastBlock; ++n)
      for (std::uint64_t index :
           fCellsMet(mid + n * unitLo - slack, mid + n * unitHi + slack, leaf.depth - 1))
        EXPECT_NE(fFind(s, (n + leaf.q) % a, leaf.depth - 1, index), nullptr)
            << "q " << leaf.q << ", leaf depth " << leaf.depth << " index " << leaf.index
            << ", block " << n << ": no cell " << index;
  }
}

// U of every leaf, recomputed: each cell's chord ends the largest box ends over its live boxes
// times 1 + 2^-50 (the room the certificate promises), the chords at the exact phases of both
// ends of the leaf, the larger of two cells within the promised slack, summed exactly. The code
// is at least that sum, and at most the same over the cells within the slack and the choice's
// rounding plus the roundings: two units of the last place of each end, the chord's arithmetic
// (its slope times 8 units of 2^-52 of |s| + |phase| + 2), and the sum's in halves (below 16
// units of 2^-52 of it).
TEST(CertificateProof, LeafBoundsAreTheExactSumsOfTheirCellsChords) {
  const SearchWithProof& s = fSearchWithProof();
  const auto [unitLo, unitHi] = fPhaseUnit();
  const mpq_class room = 1 + mpq_class(1, mpz_class(1) << 50);
  std::map<const DecodedCell*, std::pair<mpq_class, mpq_class>> ends;
  auto chordEnds = [&](const DecodedCell& cell) {
    auto found = ends.find(&cell);
    if (found != ends.end()) return found->second;
    double top0 = 0.0, top1 = 0.0;
    for (std::size_t k = 0; k < cell.boxes.size(); ++k)
      if (cell.live[k]) {
        const CellBoxBound b = fBound(cell, cell.boxes[k]);
        top0 = std::max(top0, b.vMinus);
        top1 = std::max(top1, b.vPlus);
      }
    return ends[&cell] = {mpq_class(top0) * room, mpq_class(top1) * room};
  };
  for (const DProofLeaf& leaf : s.proof.leaves) {
    SCOPED_TRACE(testing::Message() << "q " << leaf.q << ", leaf depth " << leaf.depth
                                    << " index " << leaf.index);
    const mpq_class width = mpq_class(1, mpz_class(1) << leaf.depth);
    const mpq_class s0 = width * leaf.index, s1 = s0 + width, mid = s0 + width / 2;
    const unsigned depth = leaf.depth - 1;
    const mpq_class R = mpq_class(1, mpz_class(1) << depth);
    mpq_class least[2] = {0, 0}, most[2] = {0, 0}, rounding = 0;
    for (unsigned n = 0; n <= lastBlock; ++n) {
      const unsigned m = (n + leaf.q) % a;
      const mpq_class phaseLo = n * unitLo, phaseHi = n * unitHi;
      const mpq_class slack = fExact(promisedSlack), wider = fExact(promisedSlack + choiceRounding);
      const auto needed = fCellsMet(mid + phaseLo - slack, mid + phaseHi + slack, depth);
      mpq_class blockLeast[2] = {0, 0}, blockMost[2] = {0, 0};
      for (std::uint64_t index : fCellsMet(mid + phaseLo - wider, mid + phaseHi + wider, depth)) {
        const DecodedCell* cell = fFind(s, m, depth, index);
        if (cell == nullptr) continue;  // beyond the slack, and not needed by the search
        const auto [v0, v1] = chordEnds(*cell);
        const mpq_class centre = (mpq_class(index) + mpq_class(1, 2)) * R;
        for (int e = 0; e < 2; ++e)
          for (const mpq_class& phase : {phaseLo, phaseHi}) {
            const mpq_class chord = fExactChord(centre, R, v0, v1, (e == 0 ? s0 : s1) + phase);
            blockMost[e] = std::max(blockMost[e], chord);
            if (needed.count(index) == 1) blockLeast[e] = std::max(blockLeast[e], chord);
          }
        const double slope = std::fabs(v1.get_d() - v0.get_d()) / (2 * R.get_d());
        rounding += fExact(slope * 8 * 0x1p-52 * (1 + phaseHi.get_d() + 2)) +
                    fExact(16 * 0x1p-52 * (v0.get_d() + v1.get_d()));
      }
      for (int e = 0; e < 2; ++e) {
        least[e] += blockLeast[e];
        most[e] += blockMost[e];
      }
    }
    const mpq_class exactLeast = std::max(least[0], least[1]);
    const mpq_class exactMost = std::max(most[0], most[1]);
    EXPECT_GE(fExact(leaf.upper), exactLeast) << std::hexfloat << leaf.upper;
    EXPECT_LE(fExact(leaf.upper), exactMost + rounding + fExact(std::ldexp(leaf.upper, -48)))
        << std::hexfloat << leaf.upper;
  }
}

// Without the proof the search is the same; with it on 1 and 3 threads, so is the proof, leaf
// for leaf and box for box.
TEST(CertificateProof, KeepingTheProofChangesNothingAndTheProofDoesNotDependOnTheThreads) {
  const SearchWithProof& s = fSearchWithProof();
  const DEnclosure plain = fEncloseQD(fOptions(2));
  EXPECT_EQ(plain.lower, s.result.lower);
  EXPECT_EQ(plain.upper, s.result.upper);
  EXPECT_EQ(plain.s, s.result.s);
  EXPECT_EQ(plain.y, s.result.y);
  EXPECT_EQ(plain.finalState.boxes, s.result.finalState.boxes);
  EXPECT_EQ(plain.finalState.pruned, s.result.finalState.pruned);
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    DProof proof;
    DSearchOptions options = fOptions(threads);
    options.proof = &proof;
    fEncloseQD(options);
    ASSERT_EQ(proof.leaves.size(), s.proof.leaves.size());
    for (std::size_t k = 0; k < proof.leaves.size(); ++k) {
      const DProofLeaf &one = proof.leaves[k], &two = s.proof.leaves[k];
      ASSERT_EQ(std::tie(one.q, one.depth, one.index, one.upper, one.pruned),
                std::tie(two.q, two.depth, two.index, two.upper, two.pruned))
          << "leaf " << k;
    }
    ASSERT_EQ(proof.cells.size(), s.proof.cells.size());
    for (std::size_t k = 0; k < proof.cells.size(); ++k) {
      const DProofCell &one = proof.cells[k], &two = s.proof.cells[k];
      ASSERT_EQ(std::tie(one.m, one.depth, one.index, one.boxes.bits, one.boxes.bytes),
                std::tie(two.m, two.depth, two.index, two.boxes.bits, two.boxes.bytes))
          << "cell " << k;
    }
  }
}

}  // namespace
}  // namespace quorvex
