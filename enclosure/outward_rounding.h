// Sums and products of doubles rounded outward, for combining proven bounds on the host, and
// the doubles of a y block.
//
// The host rounds to nearest (the default mode, never changed) and the build does not contract
// a*b + c (-ffp-contract=off). A round-to-nearest result r of an exact real x is one of the two
// doubles that bracket x, so the next double above r is >= x and the next below is <= x
// (docs/enclosure.md, section "Outward rounding"). One step of nextafter per operation thus
// turns every rounded operation into an upper or a lower bound of the exact one.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "numeric/interval.h"

namespace quorvex {

inline constexpr double positiveInfinity = std::numeric_limits<double>::infinity();
inline double fUp(double r) { return std::nextafter(r, positiveInfinity); }
inline double fDown(double r) { return std::nextafter(r, -positiveInfinity); }

// Upper and lower bounds of the exact a + b, a - b, a * b, a / b and sqrt(a).
inline double fAddUp(double a, double b) { return fUp(a + b); }
inline double fAddDown(double a, double b) { return fDown(a + b); }
inline double fSubUp(double a, double b) { return fUp(a - b); }
inline double fSubDown(double a, double b) { return fDown(a - b); }
inline double fMulUp(double a, double b) { return fUp(a * b); }
inline double fMulDown(double a, double b) { return fDown(a * b); }
inline double fDivUp(double a, double b) { return fUp(a / b); }
inline double fDivDown(double a, double b) { return fDown(a / b); }
inline double fSqrtUp(double a) { return fUp(std::sqrt(a)); }
// sqrt of a lower bound a of a non-negative quantity: a lower bound of its square root.
inline double fSqrtDown(double a) { return a <= 0.0 ? 0.0 : fDown(std::sqrt(a)); }

// A double y in block n of the base a, [n/a, (n+1)/a], near (n + u)/a for u in [0, 1]: rounded
// to nearest, then moved inside the block if the rounding left it. fma is correctly rounded, so
// its sign is that of the exact a y - n (a and n are exact doubles).
inline double fDoubleInBlock(unsigned a, unsigned n, double u) {
  const double base = a;
  double y = (n + std::fmin(std::fmax(u, 0.0), 1.0)) / base;
  while (std::fma(base, y, -static_cast<double>(n)) < 0.0) y = fUp(y);
  while (std::fma(base, y, -static_cast<double>(n + 1)) > 0.0) y = fDown(y);
  return y;
}

// An upper bound of the exact sum of count doubles, summed in halves: every partial sum is an
// upper bound of its exact one (one fAddUp per addition), so the result exceeds the exact sum
// by at most about 2 ceil(log2 count) units in the last place of the largest partial sum (at
// N_D = 4099 terms, some 3e-15 of the sum), and costs one addition per term.
inline double fPairwiseSumUp(const double* terms, std::size_t count) {
  if (count == 0) return 0.0;
  if (count == 1) return terms[0];
  const std::size_t half = count / 2;
  return fAddUp(fPairwiseSumUp(terms, half), fPairwiseSumUp(terms + half, count - half));
}

// An upper bound of |x| for every x in the interval.
inline double fMagnitude(const Interval& x) { return std::fmax(std::fabs(x.lo), std::fabs(x.hi)); }

}  // namespace quorvex
