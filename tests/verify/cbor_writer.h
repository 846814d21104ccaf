// A deterministic CBOR encoder for the tests (RFC 8949 section 4.2.1): each value is its
// encoding, integers and lengths in their shortest form, floats in the shortest of half,
// single and double precision that holds them, maps sorted by their keys' encodings. Written
// from the RFC for the tests alone: it shares nothing with the tool's writer or the checker.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::verify_test::cbor {

using Bytes = std::vector<std::uint8_t>;

// An encoded item.
struct Value {
  std::string encoded;
};

inline std::string head(int major, std::uint64_t argument) {
  std::string out;
  const int initial = major << 5;
  int width = 0;
  if (argument < 24) return std::string(1, static_cast<char>(initial | static_cast<int>(argument)));
  if (argument <= 0xff) out += static_cast<char>(initial | 24), width = 1;
  else if (argument <= 0xffff) out += static_cast<char>(initial | 25), width = 2;
  else if (argument <= 0xffffffffu) out += static_cast<char>(initial | 26), width = 4;
  else out += static_cast<char>(initial | 27), width = 8;
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>(argument >> (8 * i) & 0xff);
  return out;
}

inline Value uint(std::uint64_t n) { return {head(0, n)}; }
inline Value negative(std::uint64_t n) { return {head(1, n)}; }  // the value -1 - n
inline Value text(const std::string& s) { return {head(3, s.size()) + s}; }
inline Value bytes(const Bytes& b) { return {head(2, b.size()) + std::string(b.begin(), b.end())}; }

// The shortest of half, single and double precision that holds the finite x exactly: x is
// converted to each narrower format and back, and kept there when nothing changed.
inline Value real(double x) {
  const float f = static_cast<float>(x);
  if (static_cast<double>(f) == x || std::isnan(x)) {
    // Half: 1 sign, 5 exponent, 10 fraction bits; normal 2^-14 <= |x| < 2^16, else subnormal
    // multiples of 2^-24.
    const double magnitude = std::fabs(x);
    int e = 0;
    std::frexp(magnitude, &e);  // 2^(e-1) <= |x| < 2^e
    const int quantum = std::max(e - 11, -24);
    const double scaled = std::ldexp(magnitude, -quantum);
    if (magnitude == 0 || (magnitude <= 65504.0 && scaled == std::floor(scaled) && std::isfinite(x))) {
      std::uint16_t half = std::signbit(x) ? 0x8000 : 0;
      if (magnitude != 0) {
        if (e - 1 >= -14) {
          half |= static_cast<std::uint16_t>((e - 1 + 15) << 10);
          half |= static_cast<std::uint16_t>(static_cast<std::uint32_t>(std::ldexp(magnitude, 11 - e)) & 0x3ff);
        } else {
          half |= static_cast<std::uint16_t>(std::ldexp(magnitude, 24));
        }
      }
      return {std::string{'\xf9', static_cast<char>(half >> 8), static_cast<char>(half & 0xff)}};
    }
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    std::string out = "\xfa";
    for (int i = 3; i >= 0; --i) out += static_cast<char>(bits >> (8 * i) & 0xff);
    return {out};
  }
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  std::string out = "\xfb";
  for (int i = 7; i >= 0; --i) out += static_cast<char>(bits >> (8 * i) & 0xff);
  return {out};
}

inline Value array(const std::vector<Value>& items) {
  std::string out = head(4, items.size());
  for (const Value& item : items) out += item.encoded;
  return {out};
}

// A map of text keys, its entries sorted by the keys' encodings (bytewise, so the shorter
// key first).
inline Value map(std::vector<std::pair<std::string, Value>> entries) {
  std::vector<std::pair<std::string, std::string>> encoded;
  for (auto& [key, value] : entries) encoded.emplace_back(text(key).encoded, std::move(value.encoded));
  std::sort(encoded.begin(), encoded.end());
  std::string out = head(5, encoded.size());
  for (const auto& [key, value] : encoded) out += key + value;
  return {out};
}

inline Bytes to_bytes(const Value& v) { return Bytes(v.encoded.begin(), v.encoded.end()); }

}  // namespace quorvex::verify_test::cbor
