// CBOR (RFC 8949) in the core deterministic encoding of its section 4.2.1, for the certificate:
// definite lengths, every integer and length in its shortest form, every double in the shortest
// of half, single and double precision that holds it exactly, and the keys of a map in the
// bytewise order of their encodings. One value has one encoding, so a cited SHA-256 names one
// file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

using CborBytes = std::vector<std::uint8_t>;

// The encodings of single items, appended to out.
void fCborUnsigned(CborBytes& out, std::uint64_t value);
void fCborText(CborBytes& out, const std::string& text);  // text: valid UTF-8
void fCborByteString(CborBytes& out, const CborBytes& bytes);
void fCborDouble(CborBytes& out, double value);  // finite
void fCborArrayHead(CborBytes& out, std::uint64_t count);

// A map of text keys and encoded values, its entries in the deterministic order whatever the
// order given. Two equal keys are a fault of the caller (they are not checked).
CborBytes fCborMap(std::vector<std::pair<std::string, CborBytes>> entries);

// A sequence of bits packed first bit first into the most significant bit of each byte, the
// rest of the last byte zero.
struct BitString {
  CborBytes bytes;
  unsigned used = 8;  // bits used in the last byte
  void put(bool bit) {
    if (used == 8) {
      bytes.push_back(0);
      used = 0;
    }
    if (bit) bytes.back() |= static_cast<std::uint8_t>(0x80u >> used);
    ++used;
  }
};

}  // namespace quorvex
