#include "app/progress/enclosure_progress.h"

#include <iomanip>
#include <sstream>

namespace quorvex {

std::string fSearchProgressText(const DSearchProgress& state, bool done) {
  std::ostringstream text;
  text << "Q_D: " << (done ? "done in " : "") << std::fixed << std::setprecision(1)
       << state.seconds << " s, gap " << std::defaultfloat << std::setprecision(3)
       << state.upper - state.lower << ", boxes " << state.boxes << ", pruned " << state.pruned;
  return text.str();
}

}  // namespace quorvex
