// Trees of halvings (docs/certificate.md, section 2) read bit by bit from a CBOR byte string,
// iteratively: a tree is walked in preorder with its current node alone, so a crafted tree
// can take no stack and no memory, only the bits it has.
#pragma once

#include <cstdint>
#include <string>

#include "bounds.h"
#include "cbor_reader.h"

namespace verify {

// The bits of the byte string that the reader returned last, first bit in the most
// significant bit of the first byte.
class BitString {
 public:
  // `where` names the tree in messages.
  BitString(Reader& reader, std::uint64_t bytes, std::string where);
  // The next bit; throws FormatError when the string has no more (missing bits).
  bool next();
  // Once the tree has been read: throws FormatError when a bit after it, up to the end of its
  // last byte, is 1, or when a byte follows that byte (extra bits).
  void finish();
  [[noreturn]] void refuse(const std::string& why) const;
  const std::string& where() const { return where_; }

 private:
  Reader& reader_;
  std::uint64_t left_;  // bytes of the string not yet in the buffer
  std::uint8_t buffer_[4096];
  std::size_t have_ = 0, at_ = 0;  // bytes in the buffer, the byte of the next bit
  int bit_ = 0;                    // the next bit of that byte, 0 the most significant
  std::uint64_t read_ = 0;         // bits read
  std::string where_;
};

// Reads the tree of halvings of the box `root` (the box [0, 1] is depth 0, index 0) and calls
// final(box, live) for each final box in increasing u; with `status`, each final box's 0 is
// followed by its status bit (1 live). A halving below depth max_depth, or more than
// max_boxes final boxes, is refused. Returns the number of final boxes.
template <class Final>
std::uint64_t read_tree(BitString& bits, Box root, bool status, unsigned max_depth,
                        std::uint64_t max_boxes, const char* what, Final final) {
  Box node = root;
  std::uint64_t count = 0;
  for (;;) {
    if (bits.next()) {
      if (node.depth >= max_depth)
        bits.refuse(std::string("a ") + what + " halved below depth " + std::to_string(max_depth));
      ++node.depth;
      node.index <<= 1;
      continue;
    }
    const bool live = status ? bits.next() : true;
    if (++count > max_boxes)
      bits.refuse(std::string("more than ") + std::to_string(max_boxes) + " final intervals in a " + what);
    final(node, live);
    // The next node in preorder: up past every upper half, then the upper half beside.
    while (node.depth > root.depth && (node.index & 1)) {
      --node.depth;
      node.index >>= 1;
    }
    if (node.depth == root.depth) return count;
    node.index |= 1;
  }
}

// The key of a cell of depth at most limits::kMaxCellDepth: increasing in preorder, since a
// cell comes before its descendants (same left end, deeper) and the cells of a lower half
// before those of the upper half (smaller left ends).
inline std::uint64_t cell_key(Cell cell) {
  return (cell.index << (47 - cell.depth)) << 6 | cell.depth;
}

// The ends of a dyadic interval as text: exact decimals when a double holds them, else
// "k*2^-d".
std::string interval_text(unsigned depth, std::uint64_t index);

}  // namespace verify
