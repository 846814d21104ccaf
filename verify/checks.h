// The checks of a certificate (docs/certificate.md, section 3) and their verdict (section 5).
#pragma once

#include <cstddef>
#include <string>

#include "certificate.h"

namespace verify {

struct Verdict {
  int exit_code = 0;     // 0 verified, 1 a check failed, 2 not a certificate of version 1
  std::string text;      // "Q_D in [..], Q_E in [..]", or the refusal, or the reason
  std::size_t boxes = 0; // the boxes in the file, D and E
  long base = 0;         // a
};

// Runs check 1 (the header), then the counts that the base fixes (N_D tables per s-interval,
// a classes, N_D and N_E witness values: exit 2 when one is off), then checks 2 to 7 in
// order, each in file order. The first failure decides; exit 0 means that every check passed,
// so the theorem of section 3 holds for the intervals named in the text, whose ends are
// rounded outwards to 12 significant digits. The result does not depend on the thread count.
Verdict check_certificate(const Certificate& certificate);

}  // namespace verify
