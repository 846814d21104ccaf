#include "enclosure/arb_interval.h"

namespace quorvex {

namespace {

// arb_get_ubound_arf/lbound_arf round outward at the given precision; 64 bits hold a double.
double fBound(const arb_t x, bool upper) {
  arf_t bound;
  arf_init(bound);
  if (upper)
    arb_get_ubound_arf(bound, x, 64);
  else
    arb_get_lbound_arf(bound, x, 64);
  const double value = arf_get_d(bound, upper ? ARF_RND_UP : ARF_RND_DOWN);
  arf_clear(bound);
  return value;
}

}  // namespace

double fArbUpper(const arb_t x) { return fBound(x, true); }
double fArbLower(const arb_t x) { return fBound(x, false); }
Interval fArbInterval(const arb_t x) { return {fArbLower(x), fArbUpper(x)}; }

}  // namespace quorvex
