// A closed interval of reals with double ends.
#pragma once

namespace quorvex {

// A closed interval [lo, hi] of reals with double ends, lo <= hi: the range of a quantity, or
// the enclosure of one exact real value r, lo <= r <= hi (r need not be a double).
struct Interval {
  double lo = 0.0;
  double hi = 0.0;
};

}  // namespace quorvex
