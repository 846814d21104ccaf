// A certificate as read from its file (docs/certificate.md, section 2), before any check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cbor_reader.h"

namespace verify {

struct DInterval {
  double s0 = 0, s1 = 0;
  std::vector<std::vector<double>> blocks;  // table n: (u0, u1, c0, c1) per box
};

struct DResidue {
  std::uint64_t q = 0;
  std::vector<DInterval> intervals;
};

struct Certificate {
  std::uint64_t base = 0, d_blocks = 0, e_blocks = 0;
  std::string d_lower, d_upper, e_lower, e_upper;  // decimals, as written
  std::vector<DResidue> residues;
  std::vector<std::vector<double>> classes;  // table m: (u0, u1, c) per box
  std::uint64_t d_witness_q = 0, e_witness_q = 0;
  double d_witness_s = 0;
  std::vector<double> d_witness_y, e_witness_y;
};

// Reads one certificate from the source, streaming, with the reader's lax mode (version 1 is
// not written in the deterministic encoding): exactly one CBOR map and nothing after it, with
// every key of version 1 and no other, each of its type; doubles finite, decimals as the
// format writes them, box tables whole records. How many tables and y values there are is
// left to the checks (they depend on the base). Throws FormatError otherwise; when the bytes
// are not well-formed CBOR within the limits, that is the reason given, wherever the first
// fault of the layout lies. Allocates only for what the bytes hold (a small multiple of the
// file's size: a double, 3 bytes at least in the file, takes 8), never for a count that the
// bytes left cannot hold (docs/certificate.md, section 2.2).
Certificate read_certificate(ByteSource& source);

}  // namespace verify
