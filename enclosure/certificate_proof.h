// What the search for Q_D keeps of its proof when a certificate is asked for
// (docs/certificate.md; docs/enclosure.md, "The proof kept for a certificate"): every leaf
// (q, s-interval) of the search, live at the end or pruned, and every cell with the boxes that
// tile its parent's live boxes, each live or dropped there.
#pragma once

#include <cstdint>
#include <vector>

#include "enclosure/class_cells.h"

namespace quorvex {

// A leaf: the s-interval [index 2^-depth, (index + 1) 2^-depth] of residue q, its bound U(I, q)
// and whether it was pruned (U(I, q) below the search's lower end then).
struct DProofLeaf {
  unsigned q = 0, depth = 0;
  std::uint64_t index = 0;
  double upper = 0.0;
  bool pruned = false;
};

// A cell of class m at (depth, index), its boxes in increasing u and which of them are live.
struct DProofCell {
  unsigned m = 0, depth = 0;
  std::uint64_t index = 0;
  std::vector<UBox> boxes;
  std::vector<char> live;
};

// The leaves in the order the search met them, and the cells in increasing (m, depth, index).
struct DProof {
  std::vector<DProofLeaf> leaves;
  std::vector<DProofCell> cells;
};

}  // namespace quorvex
