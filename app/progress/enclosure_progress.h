// The words of the enclosure's progress; app/progress/progress_meter.h draws them like the tiled walk's.
#pragma once

#include <string>

#include "enclosure/d_search.h"

namespace quorvex {

// Shown while Q_E is enclosed, before the search for Q_D starts.
inline constexpr const char* eProgressText = "Q_E: enclosing";

// The search for Q_D as it goes, "Q_D: 2.1 s, gap 28.6, boxes 678302, pruned 78" (the seconds
// to a tenth, the gap upper - lower to 3 significant digits); when done, its last state as
// "Q_D: done in 3.9 s, gap 0.243, boxes 1261612, pruned 342".
std::string fSearchProgressText(const DSearchProgress& state, bool done);

}  // namespace quorvex
