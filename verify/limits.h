// The limits of a certificate (docs/certificate.md, section 3), in one place. The reader
// refuses an input beyond any of them as soon as the head or the bit that claims it is read,
// before it allocates anything for it, so that what the checker holds is bounded by these
// numbers and not by what the file claims. The format's write-up quotes each by name.
//
// What the checker holds at most (docs/certificate.md, "Limits"): 24 bytes per cell for the
// leaves (its key and its two chord ends), 16 bytes per live box of the cells on the current
// path of a sigma-tree, and the boxes of one batch whose bounds are computed in parallel
// (2^14 plus one cell's, under 48 bytes each, of at most 2^14 cells): 768 + 64 + 50 MiB, below
// 1 GiB with the witnesses' values (2 MiB).
#pragma once

#include <cstddef>
#include <cstdint>

namespace verify::limits {

// The largest file read, in bytes: 4 GiB.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 32;

// The deepest level an item lies at, the whole document being level 1 (a certificate of
// version 2 reaches level 5: the file, a proof, its residues, a residue, its tree).
inline constexpr std::size_t kMaxDepth = 8;

// The longest text string, in bytes (map keys included).
inline constexpr std::uint64_t kMaxTextBytes = 4096;

// The longest decimal, in characters. The exact expansion of a double has at most 1077: the
// odd multiples of 2^-1074 below 2^-1022 have 1074 places, after "-0.".
inline constexpr std::size_t kMaxDecimalChars = 2048;

// The most items of one array (the witnesses' y arrays hold N_E values, 262,338 at a = 64).
inline constexpr std::uint64_t kMaxArrayItems = std::uint64_t{1} << 24;

// The most entries (key and value pairs) of one map. A certificate's maps are records with
// named fields (at most 11); sequences are arrays.
inline constexpr std::uint64_t kMaxMapEntries = 256;

// The deepest leaf of an s-tree: leaves of depth at most 48, cells of depth at most 47, so
// that a cell's key (cell_key in trees.h) takes 53 bits.
inline constexpr unsigned kMaxLeafDepth = 48;
inline constexpr unsigned kMaxCellDepth = kMaxLeafDepth - 1;

// The deepest box in u, counted from [0, 1] through the u-trees of its cell and of the cell's
// ancestors: u0 = k 2^-d with d <= 60, so that a box is one 64-bit word (2^d + k).
inline constexpr unsigned kMaxBoxDepth = 60;

// The most cells of all the sigma-trees together: 24 bytes each are kept for the leaves.
inline constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 25;

// The most boxes of one D cell, and of one E class.
inline constexpr std::uint64_t kMaxCellBoxes = std::uint64_t{1} << 20;

// The most live boxes of the cells on one path of a sigma-tree, from the root to a cell:
// what the checker keeps while it reads the cell's descendants.
inline constexpr std::uint64_t kMaxPathLiveBoxes = std::uint64_t{1} << 22;

}  // namespace verify::limits
