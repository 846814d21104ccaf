// What the search for Q_D keeps of its proof when a certificate is asked for
// (docs/certificate.md; docs/enclosure.md, "The proof kept for a certificate"): every leaf
// (q, s-interval) of the search, live at the end or pruned, and every cell with the boxes that
// tile its parent's live boxes, each live or dropped there, kept as the certificate writes them:
// trees of halvings, some 3 bits a box.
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

// A cell of class m at (depth, index) and its boxes.
struct DProofCell {
  unsigned m = 0, depth = 0;
  std::uint64_t index = 0;
  CellBits boxes;
};

// The leaves in the order the search met them, and the cells in increasing (m, depth, index).
struct DProof {
  std::vector<DProofLeaf> leaves;
  std::vector<DProofCell> cells;
};

// A cell with its boxes read back from the bits, for the tests and for whoever reads a proof:
// every cell of the proof, in its order (parents before children).
struct DecodedCell {
  unsigned m = 0, depth = 0;
  std::uint64_t index = 0;
  std::vector<UBox> boxes;
  std::vector<char> live;
};
std::vector<DecodedCell> fDecodeProofCells(const DProof& proof);

}  // namespace quorvex
