/*
 * Computes in MPFR the quantities of the digit base that the table builders share, writing them
 * into numbers the caller has initialized. The step phases build on fSetInvRho, and
 * fFreeMpfrCaches ends a parallel build.
 */
#include "certified/mp_real.h"

#include <algorithm>

namespace quorvex {

void fFreeMpfrCaches(unsigned threads) {
#pragma omp parallel num_threads(std::max(threads, 1u))
  // Frees the caches of the calling thread alone, so each thread of the team has to run it.
  mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
}

void fSetInvRho(unsigned a, mpfr_t invRho) {
  // 1/rho = 2/(a + sqrt(a^2 + 4)), free of the cancellation of rho - a.
  mpfr_sqrt_ui(invRho, static_cast<unsigned long>(a) * a + 4, MPFR_RNDN);
  mpfr_add_ui(invRho, invRho, a, MPFR_RNDN);
  mpfr_ui_div(invRho, 2, invRho, MPFR_RNDN);
}

void fSetLevel0Sums(unsigned a, unsigned long m, unsigned long n, Level0Sums& s) {
  // The term k = 0 adds 1 to A and nothing to T1 and T2; for a = 1 it is the whole sum.
  mpfr_set_ui(s.ar.x, 1, MPFR_RNDN);
  mpfr_set_ui(s.ai.x, 0, MPFR_RNDN);
  mpfr_set_ui(s.t1r.x, 0, MPFR_RNDN);
  mpfr_set_ui(s.t1i.x, 0, MPFR_RNDN);
  mpfr_set_ui(s.t2r.x, 0, MPFR_RNDN);
  mpfr_set_ui(s.t2i.x, 0, MPFR_RNDN);
  MpReal arg, re, im, term;
  for (unsigned long k = 1; k < a; ++k) {
    // Whole turns drop out exactly in integers: k = 2, m = 5, n = 6 leaves 10 mod 6 = 4. The
    // product k m must fit an unsigned long.
    mpfr_set_ui(arg.x, (k * m) % n, MPFR_RNDN);
    mpfr_cosu(re.x, arg.x, n, MPFR_RNDN);
    mpfr_sinu(im.x, arg.x, n, MPFR_RNDN);
    mpfr_add(s.ar.x, s.ar.x, re.x, MPFR_RNDN);
    mpfr_add(s.ai.x, s.ai.x, im.x, MPFR_RNDN);
    mpfr_mul_ui(term.x, re.x, k, MPFR_RNDN);
    mpfr_add(s.t1r.x, s.t1r.x, term.x, MPFR_RNDN);
    mpfr_mul_ui(term.x, im.x, k, MPFR_RNDN);
    mpfr_add(s.t1i.x, s.t1i.x, term.x, MPFR_RNDN);
    mpfr_mul_ui(term.x, re.x, k * k, MPFR_RNDN);
    mpfr_add(s.t2r.x, s.t2r.x, term.x, MPFR_RNDN);
    mpfr_mul_ui(term.x, im.x, k * k, MPFR_RNDN);
    mpfr_add(s.t2i.x, s.t2i.x, term.x, MPFR_RNDN);
  }
}

void fSetStepPhases(const RunParameters& grid, unsigned a, mpfr_t twoPiH, mpfr_t twoPiHy) {
  MpReal invRho, h, t;
  fSetInvRho(a, invRho.x);
  mpfr_ui_sub(h.x, 1, invRho.x, MPFR_RNDN);
  mpfr_div_ui(h.x, h.x, grid.mb, MPFR_RNDN);
  mpfr_set_ui(t.x, 1, MPFR_RNDN);
  mpfr_div_ui(t.x, t.x, grid.mg, MPFR_RNDN);
  mpfr_add(h.x, h.x, t.x, MPFR_RNDN);
  // From here t holds 2 pi, which both results need.
  mpfr_const_pi(t.x, MPFR_RNDN);
  mpfr_mul_2ui(t.x, t.x, 1, MPFR_RNDN);
  mpfr_mul(twoPiH, t.x, h.x, MPFR_RNDN);
  mpfr_div_ui(twoPiHy, t.x, static_cast<unsigned long>(a) * grid.my, MPFR_RNDN);
}

void fAddScaled(mpfr_t out, const mpfr_t x, const mpfr_t c, const mpfr_t y) {
  // The separate product lets out be the same number as x.
  MpReal product;
  mpfr_mul(product.x, c, y, MPFR_RNDN);
  mpfr_add(out, x, product.x, MPFR_RNDN);
}

}  // namespace quorvex
