// The fuzzer's targets (scripts/fuzz), as plain functions: libFuzzer calls them through
// fuzz_main.cpp, and tests/verify/fuzz_corpus_test.cpp runs every file of the corpus
// (tests/verify/corpus/TARGET/) through them. Each returns "" when the input keeps the
// target's properties, else the property that broke; a crash or a hang is a fault as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvex::verify_fuzz {

// The CBOR reader, in both modes, on any bytes:
// - every text read is UTF-8 (by a decoder of its own);
// - strict and lax reading, and reading that skips whole items, agree with one another: the
//   same verdict and reason, and strict acceptance implies lax acceptance of the same items;
// - what the strict mode accepts is the deterministic encoding of what it read, byte for byte;
// - the deterministic encoding of what the lax mode read (when its floats are finite) is
//   accepted by the strict mode as the same items.
std::string cbor_reader_target(const std::uint8_t* data, std::size_t size);

// The checker of a version 2 certificate, reading and checking (on one thread): it gives a
// verdict of exit 0, 1 or 2 with its text, or throws FormatError, nothing else; a file it
// refuses so has a stated version read without fault; and a file it verifies is the
// deterministic encoding of its items.
std::string certificate_target(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name;  // the folder of its corpus, and scripts/fuzz --target NAME
  std::string (*run)(const std::uint8_t* data, std::size_t size);
};

inline constexpr Target kTargets[] = {
    {"cbor_reader", cbor_reader_target},
    {"certificate", certificate_target},
};

}  // namespace quorvex::verify_fuzz
