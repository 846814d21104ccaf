// The cells of the search for Q_D (docs/enclosure.md, section "Cells"). For a class m and the
// dyadic sigma-interval [i 2^-j, (i + 1) 2^-j] (depth j, index i) with centre c, a cell bounds
//   h_m(sigma) = max over u in [0, 1] of |G_m(sigma, u)|      (enclosure/d_jet.h)
// for every sigma within R = 2^-j of c (one cell width, so that the block phases of an s-interval
// of depth j + 1 fall inside it whatever their offset): by the chord between v0 at c - R and v1 at
// c + R. A cell starts from the live y-boxes of its parent (depth j - 1), whose region contains
// its own, refines them in u and drops those that cannot hold the maximum anywhere in its region.
#pragma once

#include <cstdint>
#include <vector>

#include "enclosure/cell_box_bound.h"

namespace quorvex {

// A y-box of a class: u in [u - ru, u + ru], y = (m + u)/a; u and ru dyadic.
struct UBox {
  double u, ru;
};

// The boxes of a cell as bits (docs/certificate.md, section 2): for each live box of its parent
// in increasing u (at the root, the one box [0, 1]), its tree of halvings in preorder, 1 for a box
// halved and 0 for a final box followed by its status, 1 live and 0 dropped; the first bit in the
// most significant bit of the first byte.
struct CellBits {
  std::vector<std::uint8_t> bytes;
  std::uint64_t bits = 0;   // the bits used
  std::uint64_t boxes = 0;  // the final boxes
};

struct ClassCell {
  unsigned m = 0, depth = 0;
  std::uint64_t index = 0;
  double centre = 0.0, radius = 0.0;  // c = (index + 1/2) 2^-depth and R = 2^-depth, exact
  // The boxes that may hold the maximum somewhere in the region, in increasing u: the children
  // start from them. Their bounds on the region, |G_m(sigma, u)| <= l(sigma) on each with l
  // convex, are summed up in the chord ends v0 and v1 below and not kept: at the large bases
  // they would be most of the search's memory (five times the boxes' places).
  std::vector<UBox> live;
  // Every box of the cell in increasing u: the parent's live boxes as refined here, each live or
  // dropped here (below the cell's floor at both ends), kept when the search keeps its proof;
  // the search turns them into proofBits (enclosure/certificate_proof.h) and lets them go.
  std::vector<UBox> boxes;
  std::vector<char> boxLive;
  CellBits proofBits;
  // Upper bounds of the chord's ends: h_m(sigma) <= v0 + (v1 - v0)(sigma - c + R)/(2R) for
  // |sigma - c| <= R (modulo 1). They exceed the largest box ends by a relative 2^-50, room for a
  // checker that evaluates the same bounds with other roundings.
  double v0 = 0.0, v1 = 0.0;
  double centreBest = 0.0;  // the largest lower value of |G_m| at a box centre, at sigma = c
  std::uint64_t jets = 0;   // box bounds evaluated
  float slopePart = 0, curvaturePart = 0, yPart = 0;  // of the box with the largest end
  bool finite = true;       // every bound was finite
};

// The root cells: depth 0 starts from this many equal boxes.
inline constexpr unsigned cellRootBoxes = 16;

// Builds the cell (its m, depth and index set) from the parent's live boxes, or at depth 0 from
// cellRootBoxes equal boxes; with keepBoxes, its boxes and their proofBits too. Boxes near the top whose third-order terms exceed the larger of a
// quarter of the cell's excess over its centre value and yFloor are halved in u. The cell depends
// on its inputs alone.
void fBuildCell(unsigned a, ClassCell& cell, const std::vector<UBox>& start, double yFloor,
                bool keepBoxes);

// The bits of the boxes of a cell (increasing u, each live or not) that tile parentLive, its
// parent's live boxes ({[0, 1]} at the root). Throws std::logic_error when they do not tile it
// by halvings.
CellBits fEncodeCellBoxes(const std::vector<UBox>& parentLive, const std::vector<UBox>& boxes,
                          const std::vector<char>& live);

// Lets a cell's boxes go once their bits are kept (proofBits), as a search that keeps its proof
// does after building each cell: the bits take a few bits a box, the places 17 bytes.
void fKeepOnlyProofBits(ClassCell& cell);

// The live boxes of a cell, for its children.
std::vector<UBox> fLiveBoxes(const ClassCell& cell);

}  // namespace quorvex
