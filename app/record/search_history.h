// The history of the enclosure's search for the record: its states (time, lower and upper ends,
// boxes) as the search went, kept whether or not progress is shown.
#pragma once

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "enclosure/d_search.h"

namespace quorvex {

using SearchProgressCallback = std::function<void(const DSearchProgress&)>;

// The states kept: one at the first call, then one whenever at least historyStep seconds and
// historyShare of the elapsed time have passed since the last one kept, so that a long search
// keeps a few hundred states, spaced evenly on a log scale of time.
struct SearchHistory {
  std::vector<DSearchProgress> states;
  double lastShown = 0.0;  // the time of the last state shown
};
inline constexpr double historyStep = 0.01;
inline constexpr double historyShare = 0.01;

// Sets the search's callback to one that keeps states in history at every round (the search's
// progressSeconds becomes 0) and hands a state to the callback that was there before (when
// set) once every progressSeconds as before, so that what is shown does not change.
void fRecordHistory(DSearchOptions& options, SearchHistory& history);

// The record's search.history: the states kept and the search's last state, each
// {"seconds", "lower", "upper", "boxes", "pruned"} with plain JSON numbers.
nlohmann::ordered_json fHistoryJson(const SearchHistory& history, const DSearchProgress& last);

}  // namespace quorvex
