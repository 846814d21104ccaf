#include "enclosure/arb_interval.h"

namespace quorvex {

namespace {

// arb_get_ubound_arf/lbound_arf round outward at the given precision.
double fBound(const arb_t x, bool upper) {
  arf_t bound;
  arf_init(bound);
  if (upper)
    arb_get_ubound_arf(bound, x, 64);
  else
    arb_get_lbound_arf(bound, x, 64);
  // ARF_RND_CEIL/FLOOR round toward +/- infinity (ARF_RND_UP/DOWN would round away from or
  // toward zero).
  double value = arf_get_d(bound, upper ? ARF_RND_CEIL : ARF_RND_FLOOR);
  // Below 2^-1022 in magnitude the end is moved out to 0 or to +/-2^-1022 rather than rounded
  // among the subnormals: no claim on arf_get_d there is needed (docs/enclosure.md, "What the
  // proof assumes").
  if (arf_is_finite(bound) && !arf_is_zero(bound) && arf_cmpabs_2exp_si(bound, -1022) < 0) {
    const bool positive = arf_sgn(bound) > 0;
    value = upper ? (positive ? 0x1p-1022 : 0.0) : (positive ? 0.0 : -0x1p-1022);
  }
  arf_clear(bound);
  return value;
}

Interval fSum(const double* terms, std::size_t count) {
  arb_t sum, term;
  arb_init(sum);
  arb_init(term);
  for (std::size_t i = 0; i < count; ++i) {
    arb_set_d(term, terms[i]);  // exact
    arb_add(sum, sum, term, 256);
  }
  const Interval result = fArbInterval(sum);
  arb_clear(sum);
  arb_clear(term);
  return result;
}

}  // namespace

double fSumUp(const double* terms, std::size_t count) { return fSum(terms, count).hi; }
double fSumDown(const double* terms, std::size_t count) { return fSum(terms, count).lo; }

double fArbUpper(const arb_t x) { return fBound(x, true); }
double fArbLower(const arb_t x) { return fBound(x, false); }
Interval fArbInterval(const arb_t x) { return {fArbLower(x), fArbUpper(x)}; }

}  // namespace quorvex
