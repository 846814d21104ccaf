// An MPFR number at 256 bits that clears itself: the tests' exact recomputations, written apart
// from the code's own MPFR wrapper.
#pragma once

#include <mpfr.h>

namespace quorvex {

struct MpfrNumber {
  static constexpr mpfr_prec_t bits = 256;
  mpfr_t x;
  MpfrNumber() { mpfr_init2(x, bits); }
  explicit MpfrNumber(double value) : MpfrNumber() { mpfr_set_d(x, value, MPFR_RNDN); }
  ~MpfrNumber() { mpfr_clear(x); }
  MpfrNumber(const MpfrNumber&) = delete;
  MpfrNumber& operator=(const MpfrNumber&) = delete;
  double fUp() const { return mpfr_get_d(x, MPFR_RNDU); }
  double fDown() const { return mpfr_get_d(x, MPFR_RNDD); }
};

}  // namespace quorvex
