// Finiteness of what the certified grid maxima are built from and of what they return
// (docs/certified-bound.md §5.4): a NaN passes every comparison as false, so `>` and Max would
// drop it from a maximum without a trace, and a bound built past one would hold nothing.
// Internal to certified/.
#pragma once

#include <string>

#include "certified/phase_tables.h"

namespace quorvex {

// "" when every entry of every table, every constant and every margin of t is finite, else the
// first that is not, e.g. "the table slack holds a NaN at 17".
std::string fNonFiniteTableEntry(const PhaseTables& t);

}  // namespace quorvex
