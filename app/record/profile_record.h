// The record's pictures of an enclosure run (--profile N): the sampled block sums F_q(s) over s
// with their zooms, and the block suprema at the witnesses (docs/record.md, docs/enclosure.md,
// section "Sampled profiles"). Sampled values, not bounds.
#pragma once

#include <nlohmann/json.hpp>

#include "base/digit_base.h"
#include "enclosure/d_search.h"
#include "enclosure/e_suprema.h"

namespace quorvex {

// Samples F_q at `points` values of s for every q of the base on `threads` threads, the blocks
// of |D| at the witness (d.q, d.s) and those of |E| at e.q, and returns the record's "profile"
// section.
nlohmann::ordered_json fProfileRecord(const DigitBase& base, unsigned points, unsigned threads,
                                      const DEnclosure& d, const EEnclosure& e);

}  // namespace quorvex
