// How long an enclosure will take on this machine, said near its start when that is long: the
// work of the search, from a table of its box counts per base, divided by the rate at which
// this run bounds boxes, measured over the search's first second (or given by the test hook).
// An estimate, not a promise: the cost model is docs/enclosure.md's, "The cost over the bases",
// and the table below is the one to refresh when the search changes.
#pragma once

#include <string>

#include "base/digit_base.h"
#include "enclosure/d_search.h"

namespace quorvex {

// The box bounds the search evaluates to reach the tolerance 1e-9 in the base a (index a,
// 1..maxBase), as `quorvex-enclosure-bench --bases` prints them; the counts are those of every
// machine and thread count. Past the table they grow like a^boxGrowth, the fit of the bench over
// a = 4..16.
inline constexpr double referenceTolerance = 1e-9;
inline constexpr double referenceBoxes[maxBase + 1] = {
    0,       116,     7285,    27339,   66664,   106789,  172913,  233439,  358314,
    535737,  635581,  786903,  1043181, 1325675, 1657385, 2259150, 2656738};
inline constexpr double boxGrowth = 2.67;

// The boxes grow slowly as the tolerance shrinks: most of the work bounds the cells that the
// s-intervals far from the maxima need, and each halving near a maximum cuts its excess by about
// four; below 1e-9 the refinement in u near the maxima goes deeper. Fitted as
// boxes(T) = boxes(1e-9) (1e-9 / T)^p with p = 0.02 for T >= 1e-9 and 0.06 below, within 25 %
// over T = 1e-1 .. 1e-12 at a = 5, 9 and 16.
inline constexpr double toleranceExponentAbove = 0.02, toleranceExponentBelow = 0.06;

// The model: the box bounds evaluated to reach `tolerance` in the base a (1..maxEncloseBase).
double fEnclosureBoxes(unsigned a, double tolerance);

// The environment variable that gives the rate in boxes per second instead of a measured one,
// so that what the run says does not depend on the machine's speed (tests set it).
inline constexpr const char* enclosureRateVariable = "QUORVEX_ENCLOSURE_RATE";

// The rate of the hook, or 0 when it is not set to a positive number.
double fEnclosureRateHook();

// The search's rate is measured over its rounds up to this many seconds (or a quarter of its
// budget, when that is shorter): the first round's cost is in it, as in the run.
inline constexpr double enclosureSampleSeconds = 1.0;

// The line for standard error before (or near the start of) an enclosure of the base a to
// `tolerance` estimated at `seconds`, with the budget maxSeconds: "" when that is neither
// longer than a minute nor than the budget; else "a = 16 to 1e-9 needs about 12 min 03 s here"
// and, when the budget is shorter, "; --max-seconds is 300, so the search will end there with
// the intervals it has proven", then ".".
std::string fEnclosureEstimateLine(unsigned a, double tolerance, double maxSeconds,
                                   double seconds);

// The estimate of one enclosure of the base a to `tolerance` with the budget maxSeconds: known
// at once with the hook's rate, else made at the first round at or past the sample time, from
// the boxes bounded per second up to it.
class EnclosureEstimate {
 public:
  EnclosureEstimate(unsigned a, double tolerance, double maxSeconds);
  // Whether the estimate is known before the search starts (the hook is set); then seconds()
  // is it, and fOnRound never makes another.
  bool fKnownAtStart() const { return rate_ > 0; }
  // Called at every round; returns true at the one round where the estimate is made, whose
  // seconds() is then the estimate.
  bool fOnRound(const DSearchProgress& state);
  double seconds() const { return seconds_; }

 private:
  unsigned a_;
  double tolerance_, maxSeconds_, rate_;
  double seconds_ = -1.0;
  bool made_ = false;
};

}  // namespace quorvex
