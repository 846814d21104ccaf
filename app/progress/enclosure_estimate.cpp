#include "app/progress/enclosure_estimate.h"

#include <algorithm>
#include <cmath>

#include "app/progress/progress_meter.h"
#include "app/progress/run_estimate.h"

namespace quorvex {

double fEnclosureBoxes(unsigned a, double tolerance) {
  const unsigned base = std::clamp(a, 1u, maxBase);
  const double beyond = a > maxBase ? std::pow(double(a) / maxBase, boxGrowth) : 1.0;
  const double exponent =
      tolerance >= referenceTolerance ? toleranceExponentAbove : toleranceExponentBelow;
  return referenceBoxes[base] * beyond * std::pow(referenceTolerance / tolerance, exponent);
}

double fEnclosureRateHook() { return fRateHook(enclosureRateVariable); }

std::string fEnclosureEstimateLine(unsigned a, double tolerance, double maxSeconds,
                                   double seconds) {
  if (!(seconds > 60.0) && !(seconds > maxSeconds)) return "";
  std::string line = "a = " + std::to_string(a) + " to " + fNumberText(tolerance) +
                     " needs about " + fDurationText(seconds) + " here";
  if (seconds > maxSeconds)
    line += "; --max-seconds is " + fNumberText(maxSeconds) +
            ", so the search will end there with the intervals it has proven";
  return line + ".";
}

EnclosureEstimate::EnclosureEstimate(unsigned a, double tolerance, double maxSeconds)
    : a_(a), tolerance_(tolerance), maxSeconds_(maxSeconds), rate_(fEnclosureRateHook()) {
  if (rate_ > 0) {
    seconds_ = fEnclosureBoxes(a_, tolerance_) / rate_;
    made_ = true;
  }
}

bool EnclosureEstimate::fOnRound(const DSearchProgress& state) {
  if (made_ || state.seconds < std::min(enclosureSampleSeconds, maxSeconds_ / 4) ||
      state.boxes == 0)
    return false;
  made_ = true;
  seconds_ = fEnclosureBoxes(a_, tolerance_) * state.seconds / static_cast<double>(state.boxes);
  return true;
}

}  // namespace quorvex
