// Bytes in a fixed order: the little-endian layout of the cells that ranks exchange and of the
// checkpoint file (docs/distributed.md, "The checkpoint file"). A double travels as the 64 bits
// of its IEEE 754 encoding, so every value arrives bit for bit, NaNs and signed zeros included.
#pragma once

#include <cstdint>
#include <string>

namespace quorvex {

// Appends fields to a byte string.
class ByteWriter {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void u32(std::uint32_t value);
  void u64(std::uint64_t value);
  void f32(float value);
  void f64(double value);
  // A length (u32) and the bytes of text.
  void text(const std::string& value);
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Reads fields from a byte range, never past its end: a read beyond it, or a count that the
// bytes left cannot hold, sets failed() and yields zeros, so that a damaged input is refused
// and never read out of bounds.
class ByteReader {
 public:
  ByteReader(const char* data, std::size_t size) : next_(data), left_(size) {}
  std::uint8_t u8();
  std::uint32_t u32();
  std::uint64_t u64();
  float f32();
  double f64();
  // A text of at most maxLength bytes.
  std::string text(std::size_t maxLength);
  // A count of items that take at least itemBytes each: failed() when the bytes left cannot
  // hold that many, so that no allocation follows a count that the input does not back.
  std::size_t count(std::size_t itemBytes);
  bool failed() const { return failed_; }
  std::size_t left() const { return left_; }
  void fail() { failed_ = true; }

 private:
  bool take(void* out, std::size_t size);
  const char* next_;
  std::size_t left_;
  bool failed_ = false;
};

}  // namespace quorvex
