// The limits of a certificate's encoding, in one place. The reader refuses an input beyond any
// of them as soon as the head that claims it is read, before it allocates anything for it, so
// that what the checker holds is bounded by what the file's bytes hold and not by what they
// claim. docs/certificate.md quotes each by name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verify::limits {

// The largest file read, in bytes: 4 GiB.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 32;

// The deepest level an item lies at, the whole document being level 1. A box table of
// version 1 lies at level 8: the file, D, residues, a residue, intervals, an interval, blocks.
inline constexpr std::size_t kMaxDepth = 8;

// The longest text string, in bytes (map keys included).
inline constexpr std::uint64_t kMaxTextBytes = 4096;

// The longest decimal, in characters. The exact expansion of a double has at most 1077: the
// odd multiples of 2^-1074 below 2^-1022 have 1074 places, after "-0.".
inline constexpr std::size_t kMaxDecimalChars = 2048;

// The most items of one array.
inline constexpr std::uint64_t kMaxArrayItems = std::uint64_t{1} << 24;

// The most entries (key and value pairs) of one map. A certificate's maps are records with
// named fields (version 1 has at most 11); sequences are arrays.
inline constexpr std::uint64_t kMaxMapEntries = 256;

}  // namespace verify::limits
