/*
 * Turns one state of the search for Q_D into a line of text, for a running search and for an ended
 * one. fSearchEnd reduces the search's result to the SearchEnd that picks the wording in
 * fSearchEndText. Both wordings end in the same gap and counts, and nothing here is stored or
 * written to a stream.
 */
#include "app/progress/enclosure_progress.h"

#include <iomanip>
#include <sstream>

#include "app/progress/progress_meter.h"

namespace quorvex {

namespace {

// ", gap 28.6, boxes 678302, pruned 78"
std::string fStateText(const DSearchProgress& state) {
  std::ostringstream text;
  text << ", gap " << std::setprecision(3) << state.upper - state.lower << ", boxes "
       << state.boxes << ", pruned " << state.pruned;
  return text.str();
}

// "62.0 s of 300 s"
std::string fBudgetText(double seconds, double maxSeconds) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << seconds << " s of " << fNumberText(maxSeconds)
       << " s";
  return text.str();
}

}  // namespace

SearchEnd fSearchEnd(const DEnclosure& d) {
  // The order decides when several flags are set: a stopped search counts as stopped even if its
  // tolerance was met.
  if (d.stopped) return SearchEnd::stopped;
  if (d.toleranceMet) return SearchEnd::met;
  if (d.precisionReached) return SearchEnd::precision;
  return SearchEnd::budget;
}

std::string fSearchProgressText(const DSearchProgress& state, double maxSeconds) {
  return "Q_D: " + fBudgetText(state.seconds, maxSeconds) + fStateText(state);
}

std::string fSearchEndText(const DSearchProgress& state, double maxSeconds, SearchEnd end) {
  std::ostringstream head;
  head << std::fixed << std::setprecision(1) << state.seconds << " s";
  switch (end) {
    case SearchEnd::met:
      return "Q_D: done in " + head.str() + fStateText(state);
    case SearchEnd::budget:
      return "Q_D: budget spent, " + fBudgetText(state.seconds, maxSeconds) + fStateText(state);
    case SearchEnd::precision:
      return "Q_D: at the precision of the bounds in " + head.str() + fStateText(state);
    case SearchEnd::stopped:
      return "Q_D: stopped at " + fBudgetText(state.seconds, maxSeconds) + fStateText(state);
  }
  // Reached only if end holds none of the enumerators, since each case returns.
  return "";
}

}  // namespace quorvex
