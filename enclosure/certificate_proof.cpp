/*
 * Rebuilds the boxes of each proof cell from its bits, the inverse of fEncodeCellBoxes, each cell
 * starting from the live boxes already decoded for its parent.
 */
#include "enclosure/certificate_proof.h"

#include <map>
#include <stdexcept>
#include <tuple>

namespace quorvex {

namespace {

bool fGet(const CellBits& in, std::uint64_t& at) {
  if (at >= in.bits) throw std::logic_error("the bits of a cell end too soon");
  // Most significant bit first: at = 10 shifts byte 1 right by 5.
  const bool bit = (in.bytes[at / 8] >> (7 - at % 8)) & 1u;
  ++at;
  return bit;
}

}  // namespace

std::vector<DecodedCell> fDecodeProofCells(const DProof& proof) {
  std::vector<DecodedCell> decoded;
  std::map<std::tuple<unsigned, unsigned, std::uint64_t>, std::size_t> at;
  for (const DProofCell& cell : proof.cells) {
    std::vector<UBox> parentLive{{0.5, 0.5}};
    if (cell.depth > 0) {
      // Cells 6 and 7 at depth 3 both start from cell 3 at depth 2; a parent not decoded earlier
      // makes the map's lookup throw std::out_of_range.
      const DecodedCell& parent = decoded.at(at.at({cell.m, cell.depth - 1, cell.index >> 1}));
      parentLive.clear();
      for (std::size_t i = 0; i < parent.boxes.size(); ++i)
        if (parent.live[i]) parentLive.push_back(parent.boxes[i]);
    }
    DecodedCell out{cell.m, cell.depth, cell.index, {}, {}};
    std::uint64_t bit = 0;
    for (const UBox& whole : parentLive) {
      std::vector<UBox> stack{whole};
      while (!stack.empty()) {
        const UBox box = stack.back();
        stack.pop_back();
        if (fGet(cell.boxes, bit)) {
          const double half = 0.5 * box.ru;
          // The upper half is pushed first so that the lower is popped next, matching the
          // encoder's preorder: {0.5, 0.5} yields {0.25, 0.25} before {0.75, 0.25}.
          stack.push_back({box.u + half, half});
          stack.push_back({box.u - half, half});
        } else {
          out.boxes.push_back(box);
          out.live.push_back(fGet(cell.boxes, bit) ? 1 : 0);
        }
      }
    }
    // Running short throws in fGet; this catches bits left over.
    if (bit != cell.boxes.bits) throw std::logic_error("a cell's bits go past its boxes");
    at[{cell.m, cell.depth, cell.index}] = decoded.size();
    decoded.push_back(std::move(out));
  }
  return decoded;
}

}  // namespace quorvex
