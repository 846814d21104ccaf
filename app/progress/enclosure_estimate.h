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

// The boxes the search bounds to reach the tolerance 1e-9 in the base a (index a, 1..maxBase),
// as `quorvex-enclosure-bench --bases` prints them; the counts are those of every machine and
// thread count.
inline constexpr double referenceTolerance = 1e-9;
inline constexpr double referenceBoxes[maxBase + 1] = {
    0,          14336,      16290,       95760,       309128,      866800,
    1962600,    5076452,    10045724,    21251684,    35432106,    70614838,
    129506816,  178185860,  231593272,   572212506,   638384562};

// The boxes grow slowly as the tolerance shrinks: most of the work prunes the s-intervals far
// from the maxima, and each halving near a maximum cuts its excess by about four. Fitted as
// boxes(T) = boxes(1e-9) (1e-9 / T)^toleranceExponent, within 5 % over T = 1e-1 .. 1e-12 at
// a = 5, 7 and 9.
inline constexpr double toleranceExponent = 0.005;

// The model: the boxes bounded to reach `tolerance` in the base a.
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
