// A certificate of version 2 (docs/certificate.md, sections 2 and 3) as values the tests can
// change: the header, the trees as lists of their final intervals, the witnesses; encoded in
// the deterministic CBOR of cbor_writer.h, and decoded from a file (the tool's) by a reader of
// its own. Written from the format alone, for the tests: nothing of the tool or the checker.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/verify/cbor_writer.h"

namespace quorvex::verify_test {

// A dyadic interval [k 2^-d, (k + 1) 2^-d].
struct Dyadic {
  unsigned depth = 0;
  std::uint64_t index = 0;
  bool operator==(const Dyadic& o) const { return depth == o.depth && index == o.index; }
  long double lo() const { return std::ldexp(static_cast<long double>(index), -static_cast<int>(depth)); }
  long double hi() const { return std::ldexp(static_cast<long double>(index + 1), -static_cast<int>(depth)); }
  long double mid() const { return (lo() + hi()) / 2; }
  // Whether `inner` lies inside this interval.
  bool holds(const Dyadic& inner) const {
    return inner.depth >= depth && (inner.index >> (inner.depth - depth)) == index;
  }
};

// Bits of a tree, first bit first.
struct Bits {
  std::vector<bool> bits;
  void push(bool b) { bits.push_back(b); }
  // Packed, the first bit in the most significant bit of the first byte, the rest 0.
  cbor::Bytes bytes() const {
    cbor::Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return out;
  }
};

// Reads bits from bytes.
struct BitReader {
  const cbor::Bytes& bytes;
  std::size_t at = 0;
  bool next() {
    if (at >= 8 * bytes.size()) throw std::runtime_error("a tree ends early");
    const bool b = bytes[at / 8] >> (7 - at % 8) & 1;
    ++at;
    return b;
  }
};

// A final interval of a tree with its status bit (live) where the tree has them.
struct Final {
  Dyadic box;
  bool live = true;
};

// Writes the tree of halvings of `root` whose final intervals are `finals` (a tiling of root
// in increasing order, from position `at` on), with status bits when `status`.
inline void write_tree(Bits& out, const Dyadic& root, const std::vector<Final>& finals, std::size_t& at, bool status) {
  if (at < finals.size() && finals[at].box == root) {
    out.push(false);
    if (status) out.push(finals[at].live);
    ++at;
    return;
  }
  if (at >= finals.size() || !root.holds(finals[at].box)) throw std::logic_error("the intervals do not tile the root");
  out.push(true);
  write_tree(out, {root.depth + 1, 2 * root.index}, finals, at, status);
  write_tree(out, {root.depth + 1, 2 * root.index + 1}, finals, at, status);
}

inline void read_tree(BitReader& in, const Dyadic& root, std::vector<Final>& finals, bool status) {
  if (in.next()) {
    read_tree(in, {root.depth + 1, 2 * root.index}, finals, status);
    read_tree(in, {root.depth + 1, 2 * root.index + 1}, finals, status);
    return;
  }
  Final f{root, true};
  if (status) f.live = in.next();
  finals.push_back(f);
}

// A cell of a sigma-tree: its interval, its boxes (absolute, in increasing u, tiling the live
// boxes of its parent or [0, 1] at the root) and which children are present.
struct SigmaCell {
  Dyadic cell;
  std::vector<Final> boxes;
  bool lower = false, upper = false;
};

// The cells of a class in preorder, from the root.
using SigmaTree = std::vector<SigmaCell>;

inline std::vector<Dyadic> live_boxes(const SigmaCell& c) {
  std::vector<Dyadic> live;
  for (const Final& f : c.boxes)
    if (f.live) live.push_back(f.box);
  return live;
}

inline Bits encode_sigma(const SigmaTree& tree) {
  Bits out;
  std::vector<std::vector<Dyadic>> live_at_depth;  // the live boxes of the path's cells
  for (const SigmaCell& c : tree) {
    const unsigned j = c.cell.depth;
    std::size_t at = 0;
    if (j == 0) {
      write_tree(out, {0, 0}, c.boxes, at, true);
    } else {
      for (const Dyadic& parent : live_at_depth[j - 1]) write_tree(out, parent, c.boxes, at, true);
    }
    if (at != c.boxes.size()) throw std::logic_error("a cell's boxes do not tile its parent's live boxes");
    out.push(c.lower);
    out.push(c.upper);
    live_at_depth.resize(j + 1);
    live_at_depth[j] = live_boxes(c);
  }
  return out;
}

inline SigmaTree decode_sigma(const cbor::Bytes& bytes) {
  SigmaTree tree;
  BitReader in{bytes};
  struct Open {
    Dyadic cell;
    std::vector<Dyadic> live;
    bool upper;
  };
  std::vector<Open> path;
  Dyadic cell{0, 0};
  for (;;) {
    SigmaCell c;
    c.cell = cell;
    if (path.empty()) {
      read_tree(in, {0, 0}, c.boxes, true);
    } else {
      for (const Dyadic& parent : path.back().live) read_tree(in, parent, c.boxes, true);
    }
    c.lower = in.next();
    c.upper = in.next();
    tree.push_back(c);
    path.push_back({cell, live_boxes(c), c.upper});
    if (c.lower) {
      cell = {cell.depth + 1, 2 * cell.index};
      continue;
    }
    for (;;) {
      if (path.back().upper) {
        path.back().upper = false;
        cell = {path.back().cell.depth + 1, 2 * path.back().cell.index + 1};
        break;
      }
      path.pop_back();
      if (path.empty()) return tree;
    }
  }
}

// Removes the cell at `at` and its descendants, clearing its parent's flag.
inline void remove_cell(SigmaTree& tree, std::size_t at) {
  const Dyadic gone = tree[at].cell;
  std::size_t end = at + 1;
  while (end < tree.size() && gone.holds(tree[end].cell)) ++end;
  tree.erase(tree.begin() + static_cast<std::ptrdiff_t>(at), tree.begin() + static_cast<std::ptrdiff_t>(end));
  for (std::size_t p = at; p-- > 0;)
    if (tree[p].cell.depth + 1 == gone.depth && tree[p].cell.holds(gone)) {
      (gone.index & 1 ? tree[p].upper : tree[p].lower) = false;
      break;
    }
}

// Marks a box of the cell at `at` dropped, and takes the boxes inside it out of the cell's
// descendants (their boxes tile only the live ones).
inline void drop_box(SigmaTree& tree, std::size_t at, std::size_t box) {
  tree[at].boxes[box].live = false;
  const Dyadic cell = tree[at].cell, gone = tree[at].boxes[box].box;
  for (std::size_t d = at + 1; d < tree.size() && cell.holds(tree[d].cell); ++d) {
    std::vector<Final>& boxes = tree[d].boxes;
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [&](const Final& f) { return gone.holds(f.box); }),
                boxes.end());
  }
}

inline std::vector<Dyadic> decode_leaves(const cbor::Bytes& bytes) {
  std::vector<Final> finals;
  BitReader in{bytes};
  read_tree(in, {0, 0}, finals, false);
  std::vector<Dyadic> leaves;
  for (const Final& f : finals) leaves.push_back(f.box);
  return leaves;
}

inline Bits encode_leaves(const std::vector<Dyadic>& leaves) {
  std::vector<Final> finals;
  for (const Dyadic& l : leaves) finals.push_back({l, true});
  Bits out;
  std::size_t at = 0;
  write_tree(out, {0, 0}, finals, at, false);
  return out;
}

struct Certificate {
  std::string format = "quorvex enclosure certificate";
  std::uint64_t version = 2;
  std::string tool_name = "certificate_builder", tool_version = "0", tool_revision = "test";
  std::uint64_t base = 1, d_blocks = 4, e_blocks = 6;
  std::string tolerance = "0.001";
  std::string d_lower = "0", d_upper = "0", e_lower = "0", e_upper = "0";
  std::vector<cbor::Bytes> d_classes;  // the sigma-trees' bytes
  struct Residue {
    std::uint64_t q = 0;
    cbor::Bytes tree;
  };
  std::vector<Residue> residues;
  std::uint64_t d_witness_q = 0;
  double d_witness_s = 0;
  std::vector<double> d_witness_y;
  std::vector<cbor::Bytes> e_classes;
  std::uint64_t e_witness_q = 0;
  std::vector<double> e_witness_y;
};

inline std::vector<cbor::Value> reals(const std::vector<double>& values) {
  std::vector<cbor::Value> out;
  for (double v : values) out.push_back(cbor::real(v));
  return out;
}

inline cbor::Bytes encode(const Certificate& c) {
  using namespace cbor;
  std::vector<Value> d_classes, e_classes, residues;
  for (const Bytes& t : c.d_classes) d_classes.push_back(bytes(t));
  for (const Bytes& t : c.e_classes) e_classes.push_back(bytes(t));
  for (const Certificate::Residue& r : c.residues) residues.push_back(map({{"q", uint(r.q)}, {"tree", bytes(r.tree)}}));
  return to_bytes(map({
      {"format", text(c.format)},
      {"version", uint(c.version)},
      {"tool", map({{"name", text(c.tool_name)}, {"version", text(c.tool_version)}, {"revision", text(c.tool_revision)}})},
      {"base", uint(c.base)},
      {"d_blocks", uint(c.d_blocks)},
      {"e_blocks", uint(c.e_blocks)},
      {"tolerance", text(c.tolerance)},
      {"Q_D", map({{"lower", text(c.d_lower)}, {"upper", text(c.d_upper)}})},
      {"Q_E", map({{"lower", text(c.e_lower)}, {"upper", text(c.e_upper)}})},
      {"proof_of_Q_D", map({{"classes", array(d_classes)},
                            {"witness", map({{"q", uint(c.d_witness_q)},
                                             {"s", real(c.d_witness_s)},
                                             {"y", array(reals(c.d_witness_y))}})},
                            {"residues", array(residues)}})},
      {"proof_of_Q_E", map({{"classes", array(e_classes)},
                            {"witness", map({{"q", uint(c.e_witness_q)}, {"y", array(reals(c.e_witness_y))}})}})},
  }));
}

// A reader of exactly the items a certificate holds (no tags, definite lengths), for
// decoding the tool's certificates in the tests.
class ItemReader {
 public:
  explicit ItemReader(const cbor::Bytes& b) : b_(b) {}
  std::uint64_t head(int& major) {
    const int initial = byte();
    major = initial >> 5;
    const int info = initial & 31;
    if (info < 24) return static_cast<std::uint64_t>(info);
    std::uint64_t v = 0;
    for (int i = 0; i < (1 << (info - 24)); ++i) v = v << 8 | byte();
    if (major == 7) minor_ = info;
    return v;
  }
  std::uint64_t expect(int want) {
    int major;
    const std::uint64_t v = head(major);
    if (major != want) throw std::runtime_error("unexpected item");
    return v;
  }
  std::string text() {
    const std::uint64_t n = expect(3);
    std::string s(b_.begin() + static_cast<std::ptrdiff_t>(at_), b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return s;
  }
  cbor::Bytes bytes() {
    const std::uint64_t n = expect(2);
    cbor::Bytes s(b_.begin() + static_cast<std::ptrdiff_t>(at_), b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return s;
  }
  double real() {
    const std::uint64_t bits = expect(7);
    if (minor_ == 27) {
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    if (minor_ == 26) {
      const std::uint32_t w = static_cast<std::uint32_t>(bits);
      float f;
      std::memcpy(&f, &w, 4);
      return f;
    }
    const int e = static_cast<int>(bits >> 10 & 31), m = static_cast<int>(bits & 0x3ff);
    const double v = e == 0 ? std::ldexp(m, -24) : std::ldexp(m + 1024, e - 25);
    return bits & 0x8000 ? -v : v;
  }

 private:
  int byte() {
    if (at_ >= b_.size()) throw std::runtime_error("the file ends early");
    return b_[at_++];
  }
  const cbor::Bytes& b_;
  std::size_t at_ = 0;
  int minor_ = 0;
};

// Decodes a certificate written in the deterministic encoding (its keys in the order of
// docs/certificate.md, section 3).
inline Certificate decode(const cbor::Bytes& bytes) {
  ItemReader r(bytes);
  Certificate c;
  const auto key = [&](const char* want) {
    if (r.text() != want) throw std::runtime_error(std::string("expected the key ") + want);
  };
  r.expect(5);
  key("Q_D"), r.expect(5), key("lower"), c.d_lower = r.text(), key("upper"), c.d_upper = r.text();
  key("Q_E"), r.expect(5), key("lower"), c.e_lower = r.text(), key("upper"), c.e_upper = r.text();
  key("base"), c.base = r.expect(0);
  key("tool"), r.expect(5), key("name"), c.tool_name = r.text(), key("version"), c.tool_version = r.text();
  key("revision"), c.tool_revision = r.text();
  key("format"), c.format = r.text();
  key("version"), c.version = r.expect(0);
  key("d_blocks"), c.d_blocks = r.expect(0);
  key("e_blocks"), c.e_blocks = r.expect(0);
  key("tolerance"), c.tolerance = r.text();
  key("proof_of_Q_D"), r.expect(5), key("classes");
  for (std::uint64_t m = r.expect(4); m > 0; --m) c.d_classes.push_back(r.bytes());
  key("witness"), r.expect(5), key("q"), c.d_witness_q = r.expect(0), key("s"), c.d_witness_s = r.real(), key("y");
  for (std::uint64_t n = r.expect(4); n > 0; --n) c.d_witness_y.push_back(r.real());
  key("residues");
  for (std::uint64_t k = r.expect(4); k > 0; --k) {
    Certificate::Residue residue;
    r.expect(5), key("q"), residue.q = r.expect(0), key("tree"), residue.tree = r.bytes();
    c.residues.push_back(residue);
  }
  key("proof_of_Q_E"), r.expect(5), key("classes");
  for (std::uint64_t m = r.expect(4); m > 0; --m) c.e_classes.push_back(r.bytes());
  key("witness"), r.expect(5), key("q"), c.e_witness_q = r.expect(0), key("y");
  for (std::uint64_t n = r.expect(4); n > 0; --n) c.e_witness_y.push_back(r.real());
  return c;
}

}  // namespace quorvex::verify_test
