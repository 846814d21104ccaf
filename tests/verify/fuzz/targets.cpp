#include "tests/verify/fuzz/targets.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "verify/cbor_reader.h"
#include "verify/checks.h"

namespace quorvex::verify_fuzz {
namespace {

using verify::FormatError;
using verify::Item;
using verify::Kind;
using verify::MemorySource;
using verify::Mode;
using verify::Reader;

// An item as read, with its content and the items inside it.
struct Node {
  Kind kind = Kind::kUnsigned;
  std::uint64_t argument = 0;
  double number = 0;
  std::string content;          // a text's or a byte string's bytes
  std::vector<Node> children;   // an array's items; a map's keys and values, alternating
  bool skipped = false;         // read with Reader::skip(): no content or children
};

// Whether the text is UTF-8, decoded code point by code point (not as the reader checks it):
// each in the fewest bytes, none a surrogate, none above U+10FFFF.
bool utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t point = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 2) return false;
      point = point << 6 | (next & 0x3f);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

struct Walk {
  bool accepted = false;
  std::string error;  // the reason, when refused
  Node root;
};

// Reads the whole input item by item, byte strings in pieces of `piece` bytes. The arrays,
// maps and byte strings at level `skip_level` (0: none) are skipped whole with Reader::skip().
Walk walk(const std::uint8_t* data, std::size_t size, Mode mode, std::size_t skip_level,
          std::size_t piece) {
  Walk w;
  try {
    MemorySource source(data, size);
    Reader reader(source, mode);
    std::vector<std::pair<Node*, std::uint64_t>> open;  // open containers, items still to come
    do {
      const Item& item = reader.next();
      Node node;
      node.kind = item.kind;
      node.argument = item.argument;
      node.number = item.number;
      node.content = item.text;
      if (item.kind == Kind::kText && !utf8(item.text)) throw std::logic_error("a text that is not UTF-8 was read");
      Node* placed = &w.root;
      if (open.empty()) {
        w.root = std::move(node);
      } else {
        open.back().first->children.push_back(std::move(node));
        placed = &open.back().first->children.back();
        --open.back().second;
      }
      const bool container = placed->kind == Kind::kArray || placed->kind == Kind::kMap;
      if (item.level == skip_level && (container || placed->kind == Kind::kBytes)) {
        reader.skip();
        placed->skipped = true;
      } else if (placed->kind == Kind::kBytes) {
        std::vector<std::uint8_t> buffer(piece);
        while (std::size_t got = reader.read_bytes(buffer.data(), piece))
          placed->content.append(reinterpret_cast<const char*>(buffer.data()), got);
        if (placed->content.size() != placed->argument)
          throw std::logic_error("a byte string read short");
      } else if (container && placed->argument > 0) {
        open.emplace_back(placed, placed->kind == Kind::kMap ? 2 * placed->argument : placed->argument);
      }
      while (!open.empty() && open.back().second == 0) open.pop_back();
    } while (!reader.done());
    reader.finish();
    w.accepted = true;
  } catch (const FormatError& error) {
    w.error = error.what();
  }
  return w;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether two trees hold the same items (a float by its value, whatever its width).
bool same(const Node& a, const Node& b) {
  if (a.kind != b.kind || a.content != b.content || a.children.size() != b.children.size())
    return false;
  if (a.kind == Kind::kFloat ? !same_bits(a.number, b.number) : a.argument != b.argument)
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!same(a.children[i], b.children[i])) return false;
  return true;
}

bool all_finite(const Node& n) {
  if (n.kind == Kind::kFloat && !(n.number - n.number == 0)) return false;
  for (const Node& child : n.children)
    if (!all_finite(child)) return false;
  return true;
}

void head(int major, std::uint64_t argument, std::string& out) {
  const int initial = major << 5;
  int width = 0;
  if (argument < 24) {
    out += static_cast<char>(initial | static_cast<int>(argument));
    return;
  }
  if (argument <= 0xff) out += static_cast<char>(initial | 24), width = 1;
  else if (argument <= 0xffff) out += static_cast<char>(initial | 25), width = 2;
  else if (argument <= 0xffffffffu) out += static_cast<char>(initial | 26), width = 4;
  else out += static_cast<char>(initial | 27), width = 8;
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>(argument >> (8 * i) & 0xff);
}

// The shortest encoding of a finite double, found from its bits (not as the reader does):
// with the significand M = 2^52 + fraction and x = M 2^(e - 52), a format with p significant
// bits and least exponent e_min holds x when e is in its range and the low bits of M that it
// has no room for are zero: 53 - p of them for a normal value, more below e_min.
void float_head(double x, std::string& out) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t sign = bits >> 63, fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  const std::uint64_t m = (std::uint64_t{1} << 52) | fraction;
  const int e = biased - 1023;
  const auto low_zero = [&](int count) { return count <= 52 && (m & ((std::uint64_t{1} << count) - 1)) == 0; };
  if (biased == 0 && fraction == 0) {  // zero, of either sign
    out += '\xf9';
    out += static_cast<char>(sign << 7);
    out += '\0';
    return;
  }
  if (biased != 0) {
    // Half: 11 bits, normal from 2^-14 to below 2^16, subnormal down to 2^-24.
    int drop = e >= -14 ? 42 : 28 - e;
    if (e <= 15 && e >= -24 && low_zero(drop)) {
      const std::uint64_t half = e >= -14 ? sign << 15 | static_cast<std::uint64_t>(e + 15) << 10 | (fraction >> 42)
                                          : sign << 15 | (m >> drop);
      out += '\xf9';
      out += static_cast<char>(half >> 8);
      out += static_cast<char>(half & 0xff);
      return;
    }
    // Single: 24 bits, normal from 2^-126 to below 2^128, subnormal down to 2^-149.
    drop = e >= -126 ? 29 : -97 - e;
    if (e <= 127 && e >= -149 && low_zero(drop)) {
      const float f = static_cast<float>(x);  // exact
      std::uint32_t single;
      std::memcpy(&single, &f, sizeof single);
      out += '\xfa';
      for (int i = 3; i >= 0; --i) out += static_cast<char>(single >> (8 * i) & 0xff);
      return;
    }
  }
  out += '\xfb';
  for (int i = 7; i >= 0; --i) out += static_cast<char>(bits >> (8 * i) & 0xff);
}

// The items in their shortest forms: in the order read, or with every map's entries in
// increasing order of their keys' encodings (the deterministic encoding) when `sorted`.
void encode(const Node& n, bool sorted, std::string& out) {
  switch (n.kind) {
    case Kind::kUnsigned: head(0, n.argument, out); break;
    case Kind::kNegative: head(1, n.argument, out); break;
    case Kind::kBytes: head(2, n.content.size(), out), out += n.content; break;
    case Kind::kText: head(3, n.content.size(), out), out += n.content; break;
    case Kind::kFloat: float_head(n.number, out); break;
    case Kind::kSimple:
      if (n.argument < 24) out += static_cast<char>(0xe0 | n.argument);
      else out += '\xf8', out += static_cast<char>(n.argument);
      break;
    case Kind::kArray:
      head(4, n.children.size(), out);
      for (const Node& child : n.children) encode(child, sorted, out);
      break;
    case Kind::kMap: {
      head(5, n.children.size() / 2, out);
      std::vector<std::pair<std::string, std::string>> entries;
      for (std::size_t i = 0; i + 1 < n.children.size(); i += 2) {
        std::pair<std::string, std::string> entry;
        encode(n.children[i], sorted, entry.first);
        encode(n.children[i + 1], sorted, entry.second);
        entries.push_back(std::move(entry));
      }
      if (sorted) std::sort(entries.begin(), entries.end());  // bytewise: char_traits<char> compares as unsigned char
      for (const auto& entry : entries) out += entry.first + entry.second;
      break;
    }
  }
}

std::string encoding(const Node& n, bool sorted) {
  std::string out;
  encode(n, sorted, out);
  return out;
}

const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

bool deterministic_reason(const std::string& error) { return error.rfind("not deterministic CBOR: ", 0) == 0; }

std::string cbor_reader_properties(const std::uint8_t* data, std::size_t size) {
  const std::size_t piece = 1 + size % 13;
  const std::size_t skip_level = size == 0 ? 1 : 1 + data[0] % verify::limits::kMaxDepth;
  const Walk strict = walk(data, size, Mode::kStrict, 0, piece);
  const Walk lax = walk(data, size, Mode::kLax, 0, 4096);
  for (const Walk* full : {&strict, &lax}) {
    const Walk skipped = walk(data, size, full == &strict ? Mode::kStrict : Mode::kLax, skip_level, 7);
    if (skipped.accepted != full->accepted || skipped.error != full->error)
      return "skipping level " + std::to_string(skip_level) + " changes the verdict: \"" +
             full->error + "\" against \"" + skipped.error + "\"";
  }
  if (strict.accepted) {
    if (!lax.accepted) return "the strict mode accepts what the lax mode refuses: " + lax.error;
    if (!same(strict.root, lax.root)) return "the two modes read different items";
    if (encoding(strict.root, true) != std::string(reinterpret_cast<const char*>(data), size))
      return "the strict mode accepts an encoding that is not the deterministic one";
    return "";
  }
  if (!lax.accepted) {
    if (strict.error != lax.error && !deterministic_reason(strict.error))
      return "the modes refuse for different reasons: \"" + strict.error + "\" and \"" + lax.error + "\"";
    return "";
  }
  if (!deterministic_reason(strict.error))
    return "the strict mode refuses what the lax mode accepts, not for its encoding: " + strict.error;
  if (!all_finite(lax.root)) return "";
  const std::string canonical = encoding(lax.root, true);
  const Walk again = walk(bytes_of(canonical), canonical.size(), Mode::kStrict, 0, piece);
  if (!again.accepted) return "the strict mode refuses the deterministic encoding: " + again.error;
  if (encoding(again.root, false) != canonical)
    return "the deterministic encoding reads back as other items";
  return "";
}

}  // namespace

std::string cbor_reader_target(const std::uint8_t* data, std::size_t size) {
  try {
    return cbor_reader_properties(data, size);
  } catch (const std::exception& error) {
    return std::string("an exception other than FormatError: ") + error.what();
  }
}

std::string certificate_target(const std::uint8_t* data, std::size_t size) {
  try {
    verify::Verdict verdict;
    try {
      MemorySource source(data, size);
      verdict = verify::check_certificate(source);
    } catch (const FormatError&) {
      // What a refused file says of its version is read without a fault of its own.
      MemorySource again(data, size);
      const long version = verify::stated_version(again);
      if (version < -1) return "a version below -1";
      return "";
    }
    if (verdict.exit_code < 0 || verdict.exit_code > 2) return "the exit code " + std::to_string(verdict.exit_code);
    if (verdict.exit_code == 2 && verdict.version == 2) return "exit 2 without a reason";
    if (verdict.exit_code != 2 && verdict.text.empty()) return "a verdict without its text";
    if (verdict.exit_code == 0) {
      // A file the strict mode accepts is the deterministic encoding of what it holds: the
      // lax reading of the same bytes re-encodes to them.
      const Walk lax = walk(data, size, Mode::kLax, 0, 4096);
      if (!lax.accepted || encoding(lax.root, true) != std::string(reinterpret_cast<const char*>(data), size))
        return "a verified certificate that is not its own deterministic encoding";
    }
    return "";
  } catch (const std::exception& error) {
    return std::string("an exception other than FormatError: ") + error.what();
  }
}

}  // namespace quorvex::verify_fuzz
