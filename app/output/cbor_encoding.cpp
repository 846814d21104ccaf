#include "app/output/cbor_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvex {

namespace {

// The head of an item of the major type with its argument in the shortest form.
void fHead(CborBytes& out, unsigned major, std::uint64_t value) {
  const auto type = static_cast<std::uint8_t>(major << 5);
  if (value < 24) {
    out.push_back(static_cast<std::uint8_t>(type | value));
    return;
  }
  int bytes;
  std::uint8_t info;
  if (value <= 0xff) bytes = 1, info = 24;
  else if (value <= 0xffff) bytes = 2, info = 25;
  else if (value <= 0xffffffffu) bytes = 4, info = 26;
  else bytes = 8, info = 27;
  out.push_back(static_cast<std::uint8_t>(type | info));
  for (int b = bytes - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
}

void fAppendBig(CborBytes& out, std::uint64_t bits, int bytes) {
  for (int b = bytes - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
}

// The binary16 bits of x when x is one exactly (x finite).
bool fHalf(double x, std::uint16_t& bits) {
  const std::uint16_t sign = std::signbit(x) ? 0x8000 : 0;
  const double magnitude = std::fabs(x);
  if (magnitude == 0.0) {
    bits = sign;
    return true;
  }
  int exponent;
  std::frexp(magnitude, &exponent);  // magnitude = f 2^exponent, f in [1/2, 1)
  const int e = exponent - 1;        // magnitude in [2^e, 2^(e+1))
  if (e > 15) return false;
  if (e >= -14) {
    // Normal: 1 + 10 bits of fraction, so magnitude must be a multiple of 2^(e - 10).
    const double scaled = std::ldexp(magnitude, 10 - e);
    if (scaled != std::floor(scaled)) return false;
    const auto significand = static_cast<std::uint16_t>(scaled);  // in [1024, 2048)
    bits = static_cast<std::uint16_t>(sign | ((e + 15) << 10) | (significand - 1024));
    return true;
  }
  // Subnormal: a multiple of 2^-24 below 2^-14.
  const double scaled = std::ldexp(magnitude, 24);
  if (scaled != std::floor(scaled) || scaled >= 1024.0) return false;
  bits = static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(scaled));
  return true;
}

}  // namespace

void fCborUnsigned(CborBytes& out, std::uint64_t value) { fHead(out, 0, value); }

void fCborText(CborBytes& out, const std::string& text) {
  fHead(out, 3, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

void fCborByteString(CborBytes& out, const CborBytes& bytes) {
  fHead(out, 2, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void fCborArrayHead(CborBytes& out, std::uint64_t count) { fHead(out, 4, count); }

void fCborDouble(CborBytes& out, double value) {
  std::uint16_t half;
  if (fHalf(value, half)) {
    out.push_back(0xf9);
    fAppendBig(out, half, 2);
    return;
  }
  const float single = static_cast<float>(value);
  if (static_cast<double>(single) == value) {
    std::uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    out.push_back(0xfa);
    fAppendBig(out, bits, 4);
    return;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  out.push_back(0xfb);
  fAppendBig(out, bits, 8);
}

CborBytes fCborMap(std::vector<std::pair<std::string, CborBytes>> entries) {
  std::vector<std::pair<CborBytes, const CborBytes*>> encoded;
  for (const auto& [key, value] : entries) {
    CborBytes k;
    fCborText(k, key);
    encoded.emplace_back(std::move(k), &value);
  }
  // Bytewise order of the keys' encodings (for text keys the shorter first).
  std::sort(encoded.begin(), encoded.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  CborBytes out;
  fHead(out, 5, encoded.size());
  for (const auto& [key, value] : encoded) {
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), value->begin(), value->end());
  }
  return out;
}

}  // namespace quorvex
