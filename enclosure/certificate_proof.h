// What the search for Q_D keeps of its proof when a certificate is asked for
// (docs/certificate.md, section 2.1; docs/enclosure.md, "The proof kept for a certificate"):
// every leaf (q, s-interval), live at the end or pruned, and for every block boxes that tile u
// in [0, 1], each with a claim affine in s.
#pragma once

#include <cstddef>
#include <vector>

#include "enclosure/box_bound.h"

namespace quorvex {

// A box u in [u0, u1] of one block of a leaf [s0, s1] and its claim: for every s in [s0, s1]
// and u in [u0, u1], |D~(s, (n + u)/a; q)| <= c0 + (c1 - c0)(s - s0)/(s1 - s0).
struct ClaimBox {
  double u0, u1;
  double c0, c1;
};

// A leaf of the search: the s-interval [s0, s1] of residue q, the bound `upper` >= the block sum
// at every s of it (U(I, q) of Lemma 5), whether it was pruned (upper < the search's lower end
// then), and its boxes: those of block n are boxes[blockStart[n] .. blockStart[n + 1]), in
// increasing u, tiling [0, 1].
struct DLeaf {
  unsigned q = 0;
  double s0 = 0.0, s1 = 0.0;
  double upper = 0.0;
  bool pruned = false;
  std::vector<ClaimBox> boxes;
  std::vector<std::size_t> blockStart;
};

// Every leaf of a search, in the order the search met them.
struct DProof {
  std::vector<DLeaf> leaves;
};

// A y-box dropped from a block on an s-interval where its bound is at most `bound` (the larger
// end of its affine bound there): the constant claim that holds on that interval and on every
// sub-interval, and which raises no block maximum there (docs/enclosure.md, Lemma 6).
inline ClaimBox fDroppedClaim(const YBox& box, double bound) {
  return {box.u - box.ru, box.u + box.ru, bound, bound};
}

// The leaf of the item [c - rs, c + rs] of residue q: per block its live boxes with their
// bounds on this interval (the affine claim vMinus at s0, vPlus at s1) and the boxes dropped
// on it or on an ancestor, merged in order of u. The boxes of each block must tile [0, 1].
DLeaf fMakeLeaf(unsigned q, double c, double rs, double upper, bool pruned,
                const std::vector<std::vector<YBox>>& live,
                const std::vector<std::vector<BoxBound>>& bounds,
                const std::vector<std::vector<ClaimBox>>& dropped);

}  // namespace quorvex
