// The checks of a certificate (docs/certificate.md, section 5), run as the file is read, and
// their verdict (section 6).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bounds.h"
#include "cbor_reader.h"

namespace verify {

struct Verdict {
  int exit_code = 0;        // 0 verified, 1 a check failed, 2 not a certificate of version 2
  std::string text;         // "Q_D in [..], Q_E in [..]", or the refusal, or the reason
  std::uint64_t boxes = 0;  // the final boxes in the file, D and E
  long base = 0;            // a
  long version = 2;         // for exit 2: the file's version when it is another one
};

// Reads the certificate from the source in the strict (deterministic) mode and checks it:
// the header and check 1 first (a failure there ends the reading); then the whole file, where
// any fault of the format, a limit or a count that the base fixes gives exit 2; then the first
// failure of checks 2 to 6, by check and in file order. Exit 0 means that every check passed,
// so the theorem of section 5 holds for the intervals in the text, whose ends are rounded
// outwards to 12 significant digits. The result does not depend on the thread count.
Verdict check_certificate(ByteSource& source);

// The value of the key "version" of the top-level map, read in the lax mode with every other
// value skipped, or -1 when there is none or the bytes are not CBOR before it is found: what a
// file that the strict reading refused says of its version.
long stated_version(ByteSource& source);

// The chord ends of the cells of one class, for the leaves: 24 bytes per cell, in chunks, so
// that growing never copies (limits.h).
class CellStore {
 public:
  struct Entry {
    std::uint64_t key;  // cell_key(cell)
    double v0, v1;      // the chord ends
  };
  // Appends a cell; keys must come in increasing order (preorder). Returns its slot.
  std::size_t add(Cell cell);
  Entry& operator[](std::size_t slot) { return chunks_[slot >> kShift][slot & kMask]; }
  // The cell's entry, or nullptr when the cell is not present.
  const Entry* find(Cell cell) const;
  std::size_t size() const { return size_; }

 private:
  static constexpr unsigned kShift = 16;
  static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
  std::vector<std::unique_ptr<Entry[]>> chunks_;
  std::size_t size_ = 0;
};

// Check 3 on one cell, from the bounds of its boxes in file order and their status: returns
// the box that fails (dropped, and max(l(-R), l(R)) not below the floor F_C, the largest floor
// value of all its boxes), count when every box passes but none is live, or count + 1 when the
// cell passes; floor is F_C, and v0, v1 are the chord ends (the largest l(-R) and l(R) of its
// live boxes).
std::size_t check_cell(const DBoxBound* bounds, const char* live, std::size_t count, double& floor,
                       double& v0, double& v1);

// Check 4 on one leaf (depth k >= 2, index i) of residue q: "" when the cells that it needs
// are present and both sums are proven at most `upper`, else why not. classes[m] holds the
// cells of class m.
std::string check_leaf(const Base& base, const std::vector<CellStore>& classes, const arb_t upper,
                       const std::string& upper_text, slong q, Box leaf);

}  // namespace verify
