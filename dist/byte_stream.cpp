/*
 * Converts numbers and strings to a byte string, least significant byte first whatever the host's
 * byte order, and back. Floating-point values travel as their bit patterns. Reads must follow the
 * order of the writes, since no type tags are stored. The first failed read is sticky: later ones
 * yield zeros or empty strings.
 */
#include "dist/byte_stream.h"

#include <cstring>

namespace quorvex {

void ByteWriter::u32(std::uint32_t value) {
  // 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ByteWriter::u64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ByteWriter::f32(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  u32(bits);
}

void ByteWriter::f64(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  u64(bits);
}

void ByteWriter::text(const std::string& value) {
  u32(static_cast<std::uint32_t>(value.size()));
  bytes_ += value;
}

bool ByteReader::take(void* out, std::size_t size) {
  if (failed_ || left_ < size) {
    failed_ = true;
    // The numeric readers ignore the result, so without this they would use uninitialised bytes.
    std::memset(out, 0, size);
    return false;
  }
  std::memcpy(out, next_, size);
  next_ += size;
  left_ -= size;
  return true;
}

std::uint8_t ByteReader::u8() {
  unsigned char value;
  take(&value, 1);
  return value;
}

std::uint32_t ByteReader::u32() {
  unsigned char b[4];
  take(b, 4);
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | b[i];
  return value;
}

std::uint64_t ByteReader::u64() {
  unsigned char b[8];
  take(b, 8);
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | b[i];
  return value;
}

float ByteReader::f32() {
  const std::uint32_t bits = u32();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double ByteReader::f64() {
  const std::uint64_t bits = u64();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string ByteReader::text(std::size_t maxLength) {
  const std::uint32_t length = u32();
  // Checked before the string is built, so a corrupt length cannot cause a huge allocation.
  if (failed_ || length > maxLength || length > left_) {
    failed_ = true;
    return "";
  }
  std::string value(next_, length);
  next_ += length;
  left_ -= length;
  return value;
}

std::size_t ByteReader::count(std::size_t itemBytes) {
  const std::uint64_t n = u64();
  // Dividing avoids overflow in n * itemBytes: with 20 bytes left and 8-byte items, 2 passes and 3
  // fails.
  if (failed_ || (itemBytes > 0 && n > left_ / itemBytes)) {
    failed_ = true;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

}  // namespace quorvex
