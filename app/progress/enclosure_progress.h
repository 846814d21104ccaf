// The words of the enclosure's progress; app/progress/progress_meter.h draws them like the tiled walk's.
#pragma once

#include <string>

#include "enclosure/d_search.h"

namespace quorvex {

// Shown while Q_E is enclosed, before the search for Q_D starts.
inline constexpr const char* eProgressText = "Q_E: enclosing";

// How a search ended: its tolerance met, or before it by the end of its time budget, at the
// precision of its bounds, or by a stop (a signal).
enum class SearchEnd { met, budget, precision, stopped };

// How the search of d ended.
SearchEnd fSearchEnd(const DEnclosure& d);

// The search for Q_D as it goes, with its budget: "Q_D: 62.0 s of 300 s, gap 28.6, boxes
// 678302, pruned 78" (the seconds to a tenth, the gap upper - lower to 3 significant digits).
std::string fSearchProgressText(const DSearchProgress& state, double maxSeconds);

// Its last state, by how it ended: "Q_D: done in 3.9 s, gap 0.243, boxes 1261612, pruned 342";
// "Q_D: budget spent, 60.1 s of 60 s, gap ..."; "Q_D: stopped at 12.3 s of 300 s, gap ...";
// "Q_D: at the precision of the bounds in 3.1 s, gap ...".
std::string fSearchEndText(const DSearchProgress& state, double maxSeconds, SearchEnd end);

}  // namespace quorvex
