// What the search keeps for a certificate (enclosure/certificate_proof.h), on a reduced instance
// of four blocks: the leaves tile [0, 1] for every residue and each block's boxes tile [0, 1];
// every claim holds against the 113-bit oracle; each box is either live, with Lemma 4's bound on
// the leaf's own interval, or dropped, with a constant claim below the block's live ends; and the
// sums of the largest claims, in exact rationals, stay within the leaf's bound and the search's
// ends. Keeping the proof changes nothing of the search.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "enclosure/box_bound.h"
#include "enclosure/certificate_proof.h"
#include "enclosure/d_search.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

constexpr unsigned lastBlock = 3;

struct SearchWithProof {
  DEnclosure result;
  DProof proof;
  std::vector<PrunedInterval> leaves;
};

const SearchWithProof& fSearchWithProof() {
  static const SearchWithProof search = [] {
    SearchWithProof s;
    DSearchOptions options;
    options.lastBlock = lastBlock;
    options.tolerance = 1e-6;
    options.threads = 2;
    options.proof = &s.proof;
    options.leaves = &s.leaves;
    s.result = fEncloseQD(options);
    return s;
  }();
  return search;
}

// The claim of a box at s: c0 + (c1 - c0)(s - s0)/(s1 - s0).
quad fClaimAt(const ClaimBox& box, const DLeaf& leaf, quad s) {
  return quad(box.c0) + (quad(box.c1) - box.c0) * (s - leaf.s0) / (quad(leaf.s1) - leaf.s0);
}

TEST(CertificateProof, LeavesTileEachResidueAndBoxesTileEachBlock) {
  const SearchWithProof& s = fSearchWithProof();
  ASSERT_TRUE(s.result.toleranceMet);
  ASSERT_EQ(s.leaves.size(), s.proof.leaves.size());
  std::map<unsigned, std::vector<std::pair<double, double>>> intervals;
  for (const DLeaf& leaf : s.proof.leaves) {
    intervals[leaf.q].push_back({leaf.s0, leaf.s1});
    ASSERT_EQ(leaf.blockStart.size(), lastBlock + 2);
    for (unsigned n = 0; n <= lastBlock; ++n) {
      double end = 0.0;
      for (std::size_t i = leaf.blockStart[n]; i < leaf.blockStart[n + 1]; ++i) {
        ASSERT_EQ(leaf.boxes[i].u0, end) << "q " << leaf.q << " s0 " << leaf.s0 << " block " << n;
        ASSERT_LT(leaf.boxes[i].u0, leaf.boxes[i].u1);
        end = leaf.boxes[i].u1;
      }
      ASSERT_EQ(end, 1.0) << "q " << leaf.q << " s0 " << leaf.s0 << " block " << n;
    }
  }
  std::vector<unsigned> residues;
  for (auto& [q, list] : intervals) {
    residues.push_back(q);
    std::sort(list.begin(), list.end());
    double end = 0.0;
    for (const auto& [s0, s1] : list) {
      ASSERT_EQ(s0, end) << "q " << q;
      ASSERT_LT(s0, s1);
      end = s1;
    }
    EXPECT_EQ(end, 1.0) << "q " << q;
  }
  EXPECT_EQ(residues, s.result.residues);
}

// The certificate's sums (docs/certificate.md, check 6) in exact rationals: for every leaf,
// sum_n max_i c0 and sum_n max_i c1 are at most the leaf's bound, which is below the search's
// lower end for a pruned leaf and at most its upper end for a live one. The largest claim of
// each block at either end is a live box's: a dropped box's constant claim is below both ends.
TEST(CertificateProof, SumsOfTheLargestClaimsStayWithinTheLeafBound) {
  const SearchWithProof& s = fSearchWithProof();
  std::size_t dropped = 0, pruned = 0;
  for (const DLeaf& leaf : s.proof.leaves) {
    mpq_class sum0 = 0, sum1 = 0;
    for (unsigned n = 0; n <= lastBlock; ++n) {
      double top0 = 0.0, top1 = 0.0, droppedTop = 0.0;
      for (std::size_t i = leaf.blockStart[n]; i < leaf.blockStart[n + 1]; ++i) {
        const ClaimBox& box = leaf.boxes[i];
        const BoxBound own = fBoxBound(5, leaf.q, 0.5 * (leaf.s0 + leaf.s1), 0.5 * (leaf.s1 - leaf.s0),
                                       n, {0.5 * (box.u0 + box.u1), 0.5 * (box.u1 - box.u0)});
        if (own.vMinus == box.c0 && own.vPlus == box.c1) {  // live: Lemma 4 on this interval
          top0 = std::max(top0, box.c0);
          top1 = std::max(top1, box.c1);
        } else {  // dropped here or on an ancestor: a constant claim
          ASSERT_EQ(box.c0, box.c1) << "q " << leaf.q << " s0 " << leaf.s0 << " block " << n;
          droppedTop = std::max(droppedTop, box.c0);
          ++dropped;
        }
      }
      EXPECT_LT(droppedTop, top0) << "q " << leaf.q << " s0 " << leaf.s0 << " block " << n;
      EXPECT_LT(droppedTop, top1) << "q " << leaf.q << " s0 " << leaf.s0 << " block " << n;
      sum0 += mpq_class(top0);
      sum1 += mpq_class(top1);
    }
    EXPECT_LE(sum0, mpq_class(leaf.upper));
    EXPECT_LE(sum1, mpq_class(leaf.upper));
    if (leaf.pruned) {
      ++pruned;
      EXPECT_LT(leaf.upper, s.result.lower);
    } else {
      EXPECT_LE(leaf.upper, s.result.upper);
    }
  }
  // The fixture exercises what it checks: dropped boxes, pruned and live leaves.
  EXPECT_GT(dropped, 1000u);
  EXPECT_GT(pruned, 0u);
  EXPECT_LT(pruned, s.proof.leaves.size());
}

// Every claim against the oracle at the four corners and the centre of its box. The search's
// bounds exceed |D| by their Taylor excess, so the test bites where a claim comes from another
// interval than the one it is stated on or from the wrong end.
TEST(CertificateProof, EveryClaimHoldsAtTheCornersAndTheCentreOfItsBox) {
  const SearchWithProof& s = fSearchWithProof();
  std::size_t checked = 0;
  for (const DLeaf& leaf : s.proof.leaves)
    for (unsigned n = 0; n <= lastBlock; ++n)
      for (std::size_t i = leaf.blockStart[n]; i < leaf.blockStart[n + 1]; ++i) {
        const ClaimBox& box = leaf.boxes[i];
        for (const auto& [ts, tu] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {1.0, 1.0},
                                     {0.5, 0.5}}) {
          const quad sq = quad(leaf.s0) + ts * (quad(leaf.s1) - leaf.s0);
          const quad u = quad(box.u0) + tu * (quad(box.u1) - box.u0);
          const quad modulus = fOracleDModulus(5, leaf.q, sq, 0, (n + u) / 5);
          ASSERT_LE(modulus, fClaimAt(box, leaf, sq))
              << "q " << leaf.q << " s in [" << leaf.s0 << ", " << leaf.s1 << "] block " << n
              << " u in [" << box.u0 << ", " << box.u1 << "] claim " << box.c0 << ", " << box.c1
              << ": |D| = " << fQuadText(modulus);
          ++checked;
        }
      }
  EXPECT_GT(checked, 10000u);
}

// Without the proof the search is the same; with it on one thread instead of two, so is the
// proof, box for box: the certificate does not depend on the thread count.
TEST(CertificateProof, KeepingTheProofChangesNothingAndTheProofDoesNotDependOnTheThreads) {
  const SearchWithProof& s = fSearchWithProof();
  DSearchOptions options;
  options.lastBlock = lastBlock;
  options.tolerance = 1e-6;
  options.threads = 2;
  const DEnclosure plain = fEncloseQD(options);
  EXPECT_EQ(plain.lower, s.result.lower);
  EXPECT_EQ(plain.upper, s.result.upper);
  EXPECT_EQ(plain.s, s.result.s);
  EXPECT_EQ(plain.y, s.result.y);
  EXPECT_EQ(plain.finalState.boxes, s.result.finalState.boxes);
  EXPECT_EQ(plain.finalState.pruned, s.result.finalState.pruned);

  DProof proof;
  options.threads = 1;
  options.proof = &proof;
  fEncloseQD(options);
  ASSERT_EQ(proof.leaves.size(), s.proof.leaves.size());
  for (std::size_t k = 0; k < proof.leaves.size(); ++k) {
    const DLeaf &one = proof.leaves[k], &two = s.proof.leaves[k];
    ASSERT_EQ(std::tie(one.q, one.s0, one.s1, one.upper, one.pruned, one.blockStart),
              std::tie(two.q, two.s0, two.s1, two.upper, two.pruned, two.blockStart))
        << "leaf " << k;
    for (std::size_t i = 0; i < one.boxes.size(); ++i)
      ASSERT_EQ(std::tie(one.boxes[i].u0, one.boxes[i].u1, one.boxes[i].c0, one.boxes[i].c1),
                std::tie(two.boxes[i].u0, two.boxes[i].u1, two.boxes[i].c0, two.boxes[i].c1))
          << "leaf " << k << " box " << i;
  }
}

}  // namespace
}  // namespace quorvex
