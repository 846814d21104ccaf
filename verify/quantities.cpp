#include "quantities.h"

#include <stdexcept>

namespace verify {
namespace {

constexpr ulong kBinomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};

// Returns the integer part of x, which must be decided by the ball.
slong unique_floor(const arb_t x) {
  Real floor;
  fmpz_t value;
  fmpz_init(value);
  arb_floor(floor, x, kSumPrecision);
  if (!arb_get_unique_fmpz(value, floor) || !fmpz_fits_si(value))
    throw std::logic_error("a block count is not decided at 256 bits");
  slong result = fmpz_get_si(value);
  fmpz_clear(value);
  return result;
}

// Sets p[m] to a ball that contains P_m(t) = sum_{k<a} k^m e(k t) for m <= order, and e_a
// to one that contains e(a t), at every point of the ball t. e(k t) = e(t)^k.
void p_moments(Complex (&p)[4], acb_t e_a, const arb_t t, int order, slong a, slong prec) {
  Complex z, power, term;  // z = e(t), power = e(k t)
  Real twice;
  arb_mul_2exp_si(twice, t, 1);
  arb_sin_cos_pi(acb_imagref(z.v), acb_realref(z.v), twice, prec);
  acb_one(power);
  for (int m = 0; m <= order; ++m) acb_zero(p[m]);
  for (slong k = 0; k < a; ++k) {
    ulong k_to_m = 1;
    for (int m = 0; m <= order; ++m, k_to_m *= static_cast<ulong>(k)) {
      acb_mul_ui(term, power, k_to_m, prec);
      acb_add(p[m], p[m], term, prec);
    }
    acb_mul(power, power, z, prec);
  }
  acb_set(e_a, power);
}

// Multiplies x by (2 pi i)^n: by (2 pi)^n, then by i n times (exact).
void times_two_pi_i_power(acb_t x, int n, const Base& base, slong prec) {
  acb_mul_arb(x, x, base.two_pi_power[n], prec);
  for (int k = 0; k < n; ++k) acb_mul_onei(x, x);
}

}  // namespace

void set_base(Base& base, slong a) {
  base.a = a;
  Real rho, power;
  arb_set_si(rho, a * a + 4);
  arb_sqrt(rho, rho, kSumPrecision);
  arb_add_si(rho, rho, a, kSumPrecision);
  arb_mul_2exp_si(rho, rho, -1);
  arb_inv(base.rho_inverse, rho, kSumPrecision);
  arb_mul(power, rho, rho, kSumPrecision);
  arb_add_si(power, power, 1, kSumPrecision);
  base.d_blocks = unique_floor(power) + 1;
  arb_sub_si(power, power, 1, kSumPrecision);
  arb_mul(power, power, rho, kSumPrecision);
  arb_add_si(power, power, 1, kSumPrecision);
  base.e_blocks = unique_floor(power) + 1;
  arb_one(base.two_pi_power[0]);
  arb_const_pi(base.two_pi_power[1], kSumPrecision);
  arb_mul_2exp_si(base.two_pi_power[1], base.two_pi_power[1], 1);
  for (int n = 2; n <= 3; ++n)
    arb_mul(base.two_pi_power[n], base.two_pi_power[n - 1], base.two_pi_power[1], kSumPrecision);
}

slong mirror_residue(const Base& base, slong q) {
  slong r = (-base.d_blocks - q) % base.a;
  return r < 0 ? r + base.a : r;
}

// d^i/ds^i d^j/dy^j [P(theta0) P(theta1)] with theta0 = y + q/a, theta1 = s + y/rho is
// (2 pi i)^(i+j) sum_{l<=j} C(j, l) P_l(theta0) P_{i+j-l}(theta1) rho^-(j-l), since d/dy
// moves theta0 at rate 1 and theta1 at rate 1/rho, and d/ds moves theta1 alone; and
// d^j/dy^j e(a y) = (2 pi i)^j a^j e(a y), where e(a y) = e(a theta0) as q is an integer.
void d_tilde_jet(Jet& g, const arb_t s, const arb_t y, slong q, int order, const Base& base,
                 slong prec) {
  Real theta0, theta1, rho_power[4];
  arb_set_si(theta0, q);
  arb_div_si(theta0, theta0, base.a, prec);
  arb_add(theta0, theta0, y, prec);
  arb_mul(theta1, y, base.rho_inverse, prec);
  arb_add(theta1, theta1, s, prec);
  Complex p0[4], p1[4], e_a, e_a_theta1, term;  // e_a = e(a y); e(a theta1) is not used
  p_moments(p0, e_a, theta0, order, base.a, prec);
  p_moments(p1, e_a_theta1, theta1, order, base.a, prec);
  arb_one(rho_power[0]);
  for (int k = 1; k <= order; ++k)
    arb_mul(rho_power[k], rho_power[k - 1], base.rho_inverse, prec);
  for (int i = 0; i <= order; ++i) {
    for (int j = 0; i + j <= order; ++j) {
      acb_ptr sum = g[i][j];
      acb_zero(sum);
      for (int l = 0; l <= j; ++l) {
        acb_mul(term, p0[l], p1[i + j - l], prec);
        acb_mul_arb(term, term, rho_power[j - l], prec);
        acb_mul_ui(term, term, kBinomial[j][l], prec);
        acb_add(sum, sum, term, prec);
      }
      if (i == 0) {
        ulong a_to_j = 1;
        for (int k = 0; k < j; ++k) a_to_j *= static_cast<ulong>(base.a);
        acb_mul_ui(term, e_a, a_to_j, prec);
        acb_add(sum, sum, term, prec);
      }
      times_two_pi_i_power(sum, i + j, base, prec);
    }
  }
}

// d^j/dt^j P(t) = (2 pi i)^j P_j(t).
void p_jet(Jet& g, const arb_t t, int order, const Base& base, slong prec) {
  Complex p[4], e_a;
  p_moments(p, e_a, t, order, base.a, prec);
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; i + j <= 3; ++j) acb_zero(g[i][j]);
  for (int j = 0; j <= order; ++j) {
    acb_set(g[0][j], p[j]);
    times_two_pi_i_power(g[0][j], j, base, prec);
  }
}

// d^i/ds^i d^j/dy^j (G conj G) = sum C(i, k) C(j, l) G_(k,l) conj(G_(i-k,j-l)), a real number,
// so only the real parts Re(x conj z) = Re x Re z + Im x Im z of the terms are summed.
void modulus_squared_derivative(arb_t res, const Jet& g, int i, int j, slong prec) {
  Real term;
  arb_zero(res);
  for (int k = 0; k <= i; ++k) {
    for (int l = 0; l <= j; ++l) {
      acb_srcptr x = g[k][l], z = g[i - k][j - l];
      arb_mul(term, acb_realref(x), acb_realref(z), prec);
      arb_addmul(term, acb_imagref(x), acb_imagref(z), prec);
      arb_addmul_ui(res, term, kBinomial[i][k] * kBinomial[j][l], prec);
    }
  }
}

}  // namespace verify
