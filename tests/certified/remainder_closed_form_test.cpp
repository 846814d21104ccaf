// The certified remainder against its closed form (docs/certified-remainder.md §4.1): summing
// the 27 words of (4.1) over the splits of the Leibniz rule gives
//   r_D = (2 pi)^3/6 [sum_L C(3, L) s_L s_{3-L} h_y^L K^{3-L} + a^3 h_y^3],
//   r_E = (2 pi)^3/6  sum_L C(3, L) s_L a^{3-L}  h_y^L K^{3-L},
// with K = h_g + (1 - 1/rho) h_b + h_y/rho, h_y = 1/(a my) and s_L = sum_{k=0..a-1} k^L (125 and
// 5^{3-L} at a = 5). Evaluated here in MPFR at 256 bits, a formula of four terms that shares
// nothing with the word sum but the constants.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <cstdio>

#include "base/digit_base.h"
#include "certified/certified_remainder.h"
#include "tests/certified/mpfr_number.h"

namespace quorvex {
namespace {

using Big = MpfrNumber;

// (n_D + 1) r_D (isD) or (n_E + 1) r_E from the closed form, to nearest at 256 bits.
void fClosedForm(mpfr_t out, const RunParameters& grid, unsigned a, bool isD) {
  Big rho, hg, hb, hy, k, twoPi, sum, term, power;
  mpfr_sqrt_ui(rho.x, static_cast<unsigned long>(a) * a + 4, MPFR_RNDN);
  mpfr_add_ui(rho.x, rho.x, a, MPFR_RNDN);
  mpfr_div_2ui(rho.x, rho.x, 1, MPFR_RNDN);
  mpfr_ui_div(hg.x, 1, rho.x, MPFR_RNDN);  // 1/rho for now
  mpfr_set_ui(hy.x, 1, MPFR_RNDN);
  mpfr_div_ui(hy.x, hy.x, static_cast<unsigned long>(a) * grid.my, MPFR_RNDN);
  // K = h_g + (1 - 1/rho) h_b + h_y/rho
  mpfr_mul(k.x, hy.x, hg.x, MPFR_RNDN);
  mpfr_ui_sub(hb.x, 1, hg.x, MPFR_RNDN);
  mpfr_div_ui(hb.x, hb.x, grid.mb, MPFR_RNDN);
  mpfr_add(k.x, k.x, hb.x, MPFR_RNDN);
  mpfr_set_ui(hg.x, 1, MPFR_RNDN);
  mpfr_div_ui(hg.x, hg.x, grid.mg, MPFR_RNDN);
  mpfr_add(k.x, k.x, hg.x, MPFR_RNDN);

  unsigned long s[4] = {0, 0, 0, 0};  // sum_{k<a} k^L, L = 0..3 (0^0 = 1)
  for (unsigned long term = 0; term < a; ++term) {
    unsigned long kPower = 1;
    for (unsigned L = 0; L <= 3; ++L, kPower *= term) s[L] += kPower;
  }
  const unsigned long aPower[4] = {1, a, static_cast<unsigned long>(a) * a,
                                   static_cast<unsigned long>(a) * a * a};
  const unsigned long binomial[4] = {1, 3, 3, 1};
  mpfr_set_zero(sum.x, 1);
  for (unsigned L = 0; L <= 3; ++L) {
    const unsigned long level1 = isD ? s[3 - L] : aPower[3 - L];
    mpfr_pow_ui(term.x, hy.x, L, MPFR_RNDN);
    mpfr_pow_ui(power.x, k.x, 3 - L, MPFR_RNDN);
    mpfr_mul(term.x, term.x, power.x, MPFR_RNDN);
    mpfr_mul_ui(term.x, term.x, binomial[L] * s[L] * level1, MPFR_RNDN);
    mpfr_add(sum.x, sum.x, term.x, MPFR_RNDN);
  }
  if (isD) {  // the Ei_0 term, the word yyy: a^3 h_y^3
    mpfr_pow_ui(term.x, hy.x, 3, MPFR_RNDN);
    mpfr_mul_ui(term.x, term.x, aPower[3], MPFR_RNDN);
    mpfr_add(sum.x, sum.x, term.x, MPFR_RNDN);
  }
  mpfr_const_pi(twoPi.x, MPFR_RNDN);
  mpfr_mul_2ui(twoPi.x, twoPi.x, 1, MPFR_RNDN);
  mpfr_pow_ui(power.x, twoPi.x, 3, MPFR_RNDN);
  mpfr_mul(sum.x, sum.x, power.x, MPFR_RNDN);
  mpfr_div_ui(sum.x, sum.x, 6, MPFR_RNDN);
  const DigitBase base = fDigitBase(a);
  mpfr_mul_ui(out, sum.x, isD ? base.dLastBlock + 1 : base.eLastBlock + 1, MPFR_RNDN);
}

// The enclosure holds the closed form (its error near 2^-250 relative) and is no wider than
// promised: 2^-50 relative; in several bases.
TEST(RemainderClosedForm, TheEnclosureOfTheWordSumHoldsTheClosedForm) {
  for (const unsigned a : {5u, 1u, 2u, 3u, 7u, 16u})
  for (const RunParameters& grid :
       {RunParameters{}, RunParameters{1, 1, 1}, RunParameters{8, 8, 8}, RunParameters{30, 20, 12},
        RunParameters{1000, 7, 3}, RunParameters{3, 1000, 1}, RunParameters{1u << 24, 1u << 24, 1u << 20}}) {
    if (std::uint64_t{a} * grid.my > maxStepCount) continue;
    const RemainderEnclosure enclosure = fCertifiedRemainder(grid, fDigitBase(a));
    for (const bool isD : {true, false}) {
      Big exact;
      fClosedForm(exact.x, grid, a, isD);
      const Interval& range = isD ? enclosure.drem : enclosure.erem;
      char text[128];
      mpfr_snprintf(text, sizeof text, "%.30Rg", exact.x);
      const std::string what = std::string(isD ? "drem" : "erem") + " at a = " +
                               std::to_string(a) + ", " +
                               std::to_string(grid.mg) + "," + std::to_string(grid.mb) + "," +
                               std::to_string(grid.my) + ": closed form " + text;
      EXPECT_LE(mpfr_cmp_d(exact.x, range.hi), 0) << what << ", upper end " << range.hi;
      EXPECT_GE(mpfr_cmp_d(exact.x, range.lo), 0) << what << ", lower end " << range.lo;
      EXPECT_LE(range.hi - range.lo, 0x1p-50 * range.hi) << what;
    }
  }
}

}  // namespace
}  // namespace quorvex
