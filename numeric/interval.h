// A closed interval of reals with double ends.
#pragma once

namespace quorvex {

// Encloses one exact real value r: lo <= r <= hi (the ends are doubles, r need not be one).
struct Interval {
  double lo = 0.0;
  double hi = 0.0;
};

}  // namespace quorvex
