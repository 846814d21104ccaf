#include "quantities.h"

#include <stdexcept>

namespace verify {
namespace {

// Returns the integer part of x, which the ball must decide.
slong unique_floor(const arb_t x) {
  Real floor;
  fmpz_t value;
  fmpz_init(value);
  arb_floor(floor, x, kPrecision);
  if (!arb_get_unique_fmpz(value, floor) || !fmpz_fits_si(value)) {
    fmpz_clear(value);
    throw std::logic_error("a block count is not decided at the working precision");
  }
  const slong result = fmpz_get_si(value);
  fmpz_clear(value);
  return result;
}

}  // namespace

double upper_double(const arb_t x) {
  if (!arb_is_finite(x)) return INFINITY;
  Dyadic end;
  arb_get_ubound_arf(end, x, kPrecision);
  return arf_get_d(end, ARF_RND_UP);
}

double lower_double(const arb_t x) {
  if (!arb_is_finite(x)) return -INFINITY;
  Dyadic end;
  arb_get_lbound_arf(end, x, kPrecision);
  return arf_get_d(end, ARF_RND_DOWN);
}

Base::~Base() {
  if (phase) _arb_vec_clear(phase, d_blocks);
}

void set_base(Base& base, slong a) {
  const slong prec = kPrecision;
  base.a = a;
  Real rho, power, term, sum;
  arb_set_si(rho, a * a + 4);
  arb_sqrt(rho, rho, prec);
  arb_add_si(rho, rho, a, prec);
  arb_mul_2exp_si(rho, rho, -1);
  arb_inv(base.rho_inverse, rho, prec);
  arb_div_si(base.a_rho_inverse, base.rho_inverse, a, prec);
  arb_mul(power, rho, rho, prec);
  arb_add_si(power, power, 1, prec);
  base.d_blocks = unique_floor(power) + 1;
  arb_sub_si(power, power, 1, prec);
  arb_mul(power, power, rho, prec);
  arb_add_si(power, power, 1, prec);
  base.e_blocks = unique_floor(power) + 1;
  arb_const_pi(base.two_pi, prec);
  arb_mul_2exp_si(base.two_pi, base.two_pi, 1);

  // M_ij = (2 pi)^(i+j) [sum_{j'<a} sum_{k<a} k^i (j' + k/rho)^j + [i = 0] a^j]: each term
  // e(j' theta0 + k theta1) of G_m, and e(a theta0), has modulus one, and d/ds multiplies it
  // by 2 pi i k, d/dy by 2 pi i (j' + k/rho) (or 2 pi i a).
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; i + j <= 3; ++j) {
      arb_zero(sum);
      for (slong jp = 0; jp < a; ++jp)
        for (slong k = 0; k < a; ++k) {
          arb_mul_si(term, base.rho_inverse, k, prec);
          arb_add_si(term, term, jp, prec);
          arb_pow_ui(term, term, static_cast<ulong>(j), prec);
          arb_mul_si(term, term, static_cast<slong>(n_pow(static_cast<ulong>(k), static_cast<ulong>(i))), prec);
          arb_add(sum, sum, term, prec);
        }
      if (i == 0) arb_add_ui(sum, sum, n_pow(static_cast<ulong>(a), static_cast<ulong>(j)), prec);
      arb_pow_ui(power, base.two_pi, static_cast<ulong>(i + j), prec);
      arb_mul(base.m[i][j], sum, power, prec);
    }

  // M3 = 2 (2 pi)^3 (S_3 S_0 + 3 S_2 S_1) with S_j = sum_{k<a} k^j (0^0 = 1).
  ulong s[4] = {0, 0, 0, 0};
  for (ulong k = 0; k < static_cast<ulong>(a); ++k)
    for (int j = 0; j <= 3; ++j) s[j] += n_pow(k, static_cast<ulong>(j));
  arb_pow_ui(power, base.two_pi, 3, prec);
  arb_mul_ui(base.e_third, power, 2 * (s[3] * s[0] + 3 * s[2] * s[1]), prec);

  base.phase = _arb_vec_init(base.d_blocks);
  for (slong n = 0; n < base.d_blocks; ++n) arb_mul_si(base.phase + n, base.a_rho_inverse, n, prec);
}

slong mirror_residue(const Base& base, slong q) {
  const slong r = (-base.d_blocks - q) % base.a;
  return r < 0 ? r + base.a : r;
}

}  // namespace verify
