// How long an enclosure will take on this machine, said near its start when that is long: the
// work of the search, from tables of its counts per base, divided by the rate at which this run
// does that work, measured over its rounds up to its first second (or given by the test hook).
// An estimate, not a promise: the cost model is docs/enclosure.md's, "The run's estimate", and
// the tables below are the ones to refresh when the search changes.
#pragma once

#include <string>

#include "base/digit_base.h"
#include "enclosure/d_search.h"

namespace quorvex {

// The box bounds and the leaves (s-intervals bounded) of the search to the tolerance 1e-9 in the
// base a (index a, 1..maxBase), as `quorvex-enclosure-bench --bases` prints them; the counts are
// those of every machine and thread count. Past the tables they grow like a^boxGrowth and
// a^leafGrowth, the fits of the search's counts at a = 16, 20, 24, 28 and 32 to 1e-9.
inline constexpr double referenceTolerance = 1e-9;
inline constexpr double referenceBoxes[maxBase + 1] = {
    0,       116,     7285,    27339,   66664,   106789,  172913,  233439,  358314,
    535737,  635581,  786903,  1043181, 1325675, 1657385, 2259150, 2656738};
inline constexpr double referenceLeaves[maxBase + 1] = {
    0,    32,   270,   812,   1186,  1902,  2440,  4350,  4420,
    5710, 9190, 12488, 12546, 14626, 14770, 20932, 25622};
inline constexpr double boxGrowth = 3.13, leafGrowth = 2.51;

// Both grow slowly as the tolerance shrinks: most of the work bounds the cells that the
// s-intervals far from the maxima need, and each halving near a maximum cuts its excess by about
// four; below 1e-9 the refinement in u near the maxima goes deeper. Fitted as
// count(T) = count(1e-9) (1e-9 / T)^p, for the boxes with p = 0.02 for T >= 1e-9 and 0.06
// below, within 25 % over T = 1e-1 .. 1e-12 at a = 5, 9 and 16; for the leaves with p = 0.01
// and 0.02, within 20 %.
inline constexpr double toleranceExponentAbove = 0.02, toleranceExponentBelow = 0.06;
inline constexpr double leafExponentAbove = 0.01, leafExponentBelow = 0.02;

// A leaf's sum over its blocks costs about this many box bounds per block: the least-squares fit
// of the time of the search's rounds to their box bounds and leaf-blocks gives 0.072, 0.057 and
// 0.050 at a = 16, 24 and 32. The leaf sums are a tenth of the time at a = 16 but a quarter at
// a = 32, and most of the first second's, so a rate of box bounds alone errs long by 2 to 3 there.
inline constexpr double leafBlockWeight = 0.05;

// The model: the box bounds and the leaves of the search to `tolerance` in the base a
// (1..maxEncloseBase), and its work in units of a box bound.
double fEnclosureBoxes(unsigned a, double tolerance);
double fEnclosureLeaves(unsigned a, double tolerance);
double fEnclosureWork(unsigned a, double tolerance);

// The work done up to a round of the search in the base a, in the same units.
double fSearchWork(unsigned a, const DSearchProgress& state);

// The environment variable that gives the rate in work units per second instead of a measured
// one, so that what the run says does not depend on the machine's speed (tests set it).
inline constexpr const char* enclosureRateVariable = "QUORVEX_ENCLOSURE_RATE";

// The rate of the hook, or 0 when it is not set to a positive number.
double fEnclosureRateHook();

// The search's rate is measured from its first round (the guide before it is time spent, not a
// rate) to the first round at or past this many seconds (or a quarter of its budget, when that
// is shorter).
inline constexpr double enclosureSampleSeconds = 1.0;

// The line for standard error before (or near the start of) an enclosure of the base a to
// `tolerance` estimated at `seconds`, with the budget maxSeconds: "" when that is neither
// longer than a minute nor than the budget; else "a = 16 to 1e-9 needs about 12 min 03 s here"
// and, when the budget is shorter, "; --max-seconds is 300, so the search will end there with
// the intervals it has proven", then ".".
std::string fEnclosureEstimateLine(unsigned a, double tolerance, double maxSeconds,
                                   double seconds);

// The estimate of one enclosure of the base a to `tolerance` with the budget maxSeconds: known
// at once with the hook's rate (the model's work over it), else made at the first round at or
// past the sample time: the time so far and the work left at the rate since the first round.
class EnclosureEstimate {
 public:
  // With a relative tolerance R the estimate made at a round is for the larger of tolerance
  // and R times the round's lower end, the width that ends the search.
  EnclosureEstimate(unsigned a, double tolerance, double maxSeconds,
                    double relativeTolerance = 0.0);
  // Whether the estimate is known before the search starts (the hook is set); then seconds()
  // is it, and fOnRound never makes another.
  bool fKnownAtStart() const { return rate_ > 0; }
  // Called at every round; returns true at the one round where the estimate is made, whose
  // seconds() is then the estimate.
  bool fOnRound(const DSearchProgress& state);
  double seconds() const { return seconds_; }
  // The tolerance the estimate is for.
  double tolerance() const { return tolerance_; }

 private:
  unsigned a_;
  double tolerance_, maxSeconds_, relativeTolerance_, rate_;
  double seconds_ = -1.0;
  bool made_ = false;
  bool started_ = false;  // the first round is seen: its time and work are the rate's origin
  double startSeconds_ = 0.0, startWork_ = 0.0;
};

}  // namespace quorvex
