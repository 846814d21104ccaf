/*
 * Wraps the search's progress callback so that states are also collected for the record, then
 * turns them into a JSON list.
 */
#include "app/record/search_history.h"

#include <algorithm>
#include <utility>

namespace quorvex {

void fRecordHistory(DSearchOptions& options, SearchHistory& history) {
  SearchProgressCallback show = std::move(options.progress);
  const double showSeconds = options.progressSeconds;
  options.progressSeconds = 0.0;
  // Holds history by reference, so it must outlive the search's use of options. The share takes
  // over from the fixed step after 1 s: at 50 s the gap needed is 0.5 s.
  options.progress = [&history, show, showSeconds](const DSearchProgress& state) {
    std::vector<DSearchProgress>& states = history.states;
    if (states.empty() ||
        state.seconds - states.back().seconds >=
            std::max(historyStep, historyShare * state.seconds))
      states.push_back(state);
    // The search's own rule: a state once showSeconds have passed since the last one shown.
    if (show && state.seconds - history.lastShown >= showSeconds) {
      show(state);
      history.lastShown = state.seconds;
    }
  };
}

nlohmann::ordered_json fHistoryJson(const SearchHistory& history, const DSearchProgress& last) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  auto add = [&list](const DSearchProgress& state) {
    list.push_back({{"seconds", state.seconds}, {"lower", state.lower}, {"upper", state.upper},
                    {"boxes", state.boxes}, {"pruned", state.pruned}});
  };
  for (const DSearchProgress& state : history.states) add(state);
  // Added whatever the time since the last state kept, so the list is never empty and ends with
  // the final state.
  add(last);
  return list;
}

}  // namespace quorvex
