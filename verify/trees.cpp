/*
 * Hands out a byte string of known length bit by bit through a fixed buffer, refilled only once
 * its last bit is used. Callers draw bits with next(), then call finish() once; both fail through
 * refuse(), which adds the count of bits read. Interval formatting is independent of that state.
 */
#include "trees.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "limits.h"

namespace verify {

BitString::BitString(Reader& reader, std::uint64_t bytes, std::string where)
    : reader_(reader), left_(bytes), where_(std::move(where)) {}

void BitString::refuse(const std::string& why) const {
  throw FormatError(where_ + ": " + why + " (at bit " + std::to_string(read_) + ")");
}

bool BitString::next() {
  if (at_ == have_) {
    if (left_ == 0) refuse("the tree ends before its last bit (missing bits)");
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, sizeof buffer_));
    have_ = 0;
    // One read may return fewer bytes than asked, so keep filling; zero bytes means the input
    // ended early.
    while (have_ < want) {
      const std::size_t got = reader_.read_bytes(buffer_ + have_, want - have_);
      if (got == 0) refuse("the byte string ends early");
      have_ += got;
    }
    left_ -= have_;
    at_ = 0;
    bit_ = 0;
  }
  const bool bit = buffer_[at_] >> (7 - bit_) & 1;
  ++read_;
  if (++bit_ == 8) bit_ = 0, ++at_;
  return bit;
}

void BitString::finish() {
  if (bit_ != 0) {
    // The mask covers the unread low bits: after 3 bits, 0xff >> 3 = 0x1f.
    if (buffer_[at_] & (0xff >> bit_)) refuse("a bit after the tree's last is 1 (the padding must be 0)");
    ++at_;
  }
  if (at_ != have_ || left_ != 0) refuse("bytes after the tree's last bit (extra bits)");
}

std::string interval_text(unsigned depth, std::uint64_t index) {
  char text[96];
  // Up to depth 52, index + 1 is at most 2^52, which a double holds exactly.
  if (depth <= 52) {
    std::snprintf(text, sizeof text, "[%.17g, %.17g]", std::ldexp(static_cast<double>(index), -static_cast<int>(depth)),
                  std::ldexp(static_cast<double>(index + 1), -static_cast<int>(depth)));
  } else {
    std::snprintf(text, sizeof text, "[%llu*2^-%u, %llu*2^-%u]", static_cast<unsigned long long>(index), depth,
                  static_cast<unsigned long long>(index + 1), depth);
  }
  return text;
}

}  // namespace verify
