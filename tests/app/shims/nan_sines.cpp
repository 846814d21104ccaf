// Preloaded into the binary by the refusal tests: every sine of MPFR's mpfr_sinu is a NaN and
// every sine and cosine of Arb's arb_sin_cos_pi an indeterminate ball, as a broken library
// would give them. The certified tables and the enclosures then meet values that are not
// finite.
#include <arb.h>
#include <mpfr.h>

extern "C" int mpfr_sinu(mpfr_ptr result, mpfr_srcptr, unsigned long, mpfr_rnd_t) {
  mpfr_set_nan(result);
  return 0;
}

extern "C" void arb_sin_cos_pi(arb_t sine, arb_t cosine, const arb_t, slong) {
  arb_indeterminate(sine);
  arb_indeterminate(cosine);
}
