// A certificate as read from its file (docs/certificate.md, section 2), before any check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace verify {

// The file is not a certificate of version 1: the reason names the item.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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

// Reads one certificate from bytes: exactly one CBOR map and nothing after it, with every
// key of version 1 and no other, each of its type; doubles finite, box tables whole records.
// How many tables and y values there are is left to the checks (they depend on the base).
// Throws FormatError otherwise. Allocates only for what the bytes hold.
Certificate read_certificate(const std::vector<std::uint8_t>& bytes);

}  // namespace verify
