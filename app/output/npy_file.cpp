/*
 * Builds the whole .npy file in memory as one string: fNpyHead makes everything up to the data,
 * and fNpyBytes appends the values. The public overloads pair a type string with an unsigned
 * integer of the element's width; the two must agree, because a reader sizes the elements by the
 * type string.
 */
#include "app/output/npy_file.h"

#include <cstdint>
#include <cstring>

namespace quorvex {

namespace {

// Magic, version and header length, the header padded to a 64-byte boundary.
std::string fNpyHead(const char* descr, const std::vector<std::size_t>& shape,
                     const std::string& description) {
  std::string dims;  // "3, 4, 2", and "3," for one axis, as Python writes tuples
  for (std::size_t i = 0; i < shape.size(); ++i)
    dims += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
  if (shape.size() == 1) dims += ",";
  std::string header = std::string("{'descr': '") + descr +
                       "', 'fortran_order': False, 'shape': (" + dims + "), }";
  if (!description.empty()) header += " # " + description;
  const std::size_t prefix = 6 + 2 + 2;  // magic, version, header length
  // Rounds up to a multiple of 64, with 1 for the newline. A header of 70 characters gives (10 +
  // 70 + 1 + 63) / 64 * 64 = 128, so 47 spaces are added and the stored length is 118, without the
  // prefix.
  const std::size_t total = (prefix + header.size() + 1 + 63) / 64 * 64;
  header.append(total - prefix - header.size() - 1, ' ');
  header += '\n';
  // The explicit length 8 keeps the final zero byte, where a plain C string would end.
  std::string head("\x93NUMPY\x01\x00", 8);
  head += static_cast<char>(header.size() & 0xff);
  head += static_cast<char>(header.size() >> 8);
  return head + header;
}

// The bits of each value, least significant byte first.
template <class Float, class Bits>
std::string fNpyBytes(const char* descr, const std::vector<Float>& values,
                      const std::vector<std::size_t>& shape, const std::string& description) {
  std::string file = fNpyHead(descr, shape, description);
  const std::size_t start = file.size();
  file.resize(start + values.size() * sizeof(Bits));
  char* out = &file[start];
  for (const Float value : values) {
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Shifting makes the order independent of the host: 1.0f, 0x3f800000, comes out as 00 00 80
    // 3f.
    for (std::size_t i = 0; i < sizeof bits; ++i, bits >>= 8) *out++ = static_cast<char>(bits & 0xff);
  }
  return file;
}

}  // namespace

std::string fNpyFile(const std::vector<float>& values, const std::vector<std::size_t>& shape,
                     const std::string& description) {
  return fNpyBytes<float, std::uint32_t>("<f4", values, shape, description);
}

std::string fNpyFile(const std::vector<double>& values, const std::vector<std::size_t>& shape,
                     const std::string& description) {
  return fNpyBytes<double, std::uint64_t>("<f8", values, shape, description);
}

}  // namespace quorvex
