/*
 * Predicts how long an enclosure search takes from tabulated counts and a work rate. Work done and
 * work expected are in one unit, boxes plus weighted leaves times blocks, so their difference over
 * the rate is a time. EnclosureEstimate takes a positive rate from the hook, or else measures one
 * over the rounds given to fOnRound, and estimates once.
 */
#include "app/progress/enclosure_estimate.h"

#include <algorithm>
#include <cmath>

#include "app/progress/progress_meter.h"
#include "app/progress/run_estimate.h"

namespace quorvex {

namespace {

// A count of the table at 1e-9, grown past it like a^growth and scaled to the tolerance.
double fScaledCount(const double (&table)[maxBase + 1], double growth, double exponentAbove,
                    double exponentBelow, unsigned a, double tolerance) {
  const unsigned base = std::clamp(a, 1u, maxBase);
  // Past the table, the last entry is scaled: a = 2 * maxBase with growth 2 gives 4 times its
  // count.
  const double beyond = a > maxBase ? std::pow(double(a) / maxBase, growth) : 1.0;
  const double exponent = tolerance >= referenceTolerance ? exponentAbove : exponentBelow;
  // The power is 1 at the reference tolerance for either exponent, so the two sides meet there.
  // With exponent 0.5, a tolerance 100 times tighter gives 10 times the count.
  return table[base] * beyond * std::pow(referenceTolerance / tolerance, exponent);
}

double fBlocks(unsigned a) { return fDigitBase(a).dLastBlock + 1.0; }

}  // namespace

double fEnclosureBoxes(unsigned a, double tolerance) {
  return fScaledCount(referenceBoxes, boxGrowth, toleranceExponentAbove, toleranceExponentBelow,
                      a, tolerance);
}

double fEnclosureLeaves(unsigned a, double tolerance) {
  return fScaledCount(referenceLeaves, leafGrowth, leafExponentAbove, leafExponentBelow, a,
                      tolerance);
}

double fEnclosureWork(unsigned a, double tolerance) {
  return fEnclosureBoxes(a, tolerance) +
         leafBlockWeight * fEnclosureLeaves(a, tolerance) * fBlocks(a);
}

double fSearchWork(unsigned a, const DSearchProgress& state) {
  return static_cast<double>(state.boxes) +
         leafBlockWeight * static_cast<double>(state.intervals) * fBlocks(a);
}

double fEnclosureRateHook() { return fRateHook(enclosureRateVariable); }

std::string fEnclosureEstimateLine(unsigned a, double tolerance, double maxSeconds,
                                   double seconds) {
  // A run of 40 seconds gets a line under a limit of 30 but none under 100. NaN gives no line.
  if (!(seconds > 60.0) && !(seconds > maxSeconds)) return "";
  std::string line = "a = " + std::to_string(a) + " to " + fNumberText(tolerance) +
                     " needs about " + fDurationText(seconds) + " here";
  if (seconds > maxSeconds)
    line += "; --max-seconds is " + fNumberText(maxSeconds) +
            ", so the search will end there with the intervals it has proven";
  return line + ".";
}

EnclosureEstimate::EnclosureEstimate(unsigned a, double tolerance, double maxSeconds,
                                     double relativeTolerance)
    : a_(a), tolerance_(tolerance), maxSeconds_(maxSeconds),
      relativeTolerance_(relativeTolerance), rate_(fEnclosureRateHook()) {
  // No lower end is known yet, so this estimate uses the absolute tolerance alone, and fOnRound
  // then does nothing.
  if (rate_ > 0) {
    seconds_ = fEnclosureWork(a_, tolerance_) / rate_;
    made_ = true;
  }
}

bool EnclosureEstimate::fOnRound(const DSearchProgress& state) {
  if (made_) return false;
  const double work = fSearchWork(a_, state);
  // The first round is the baseline, which keeps the time and work before it out of the rate.
  if (!started_) {
    started_ = true;
    startSeconds_ = state.seconds;
    startWork_ = work;
    return false;
  }
  // A limit of 8 seconds allows a sample from 2 seconds on, if enclosureSampleSeconds is no
  // shorter. Work and time must both have grown, so the rate is positive and its divisor is not
  // zero.
  if (state.seconds < std::min(enclosureSampleSeconds, maxSeconds_ / 4) ||
      !(work > startWork_) || !(state.seconds > startSeconds_))
    return false;
  made_ = true;
  // The looser tolerance counts: a relative 1e-6 with lower end 3 gives 3e-6, which replaces 1e-9.
  tolerance_ = std::max(tolerance_, relativeTolerance_ * state.lower);
  const double rate = (work - startWork_) / (state.seconds - startSeconds_);
  // At 30 seconds, with 600 of 1000 units done at 20 per second, the total is 30 + 400 / 20 = 50.
  // Work beyond the prediction leaves a remainder of 0.
  seconds_ = state.seconds + std::max(0.0, fEnclosureWork(a_, tolerance_) - work) / rate;
  return true;
}

}  // namespace quorvex
