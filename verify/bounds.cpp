#include "bounds.h"

namespace verify {
namespace {

constexpr slong kPrec = kPrecision;

// Re(x conj z) = Re x Re z + Im x Im z.
void real_product(arb_t res, const acb_t x, const acb_t z) {
  Real term;
  arb_mul(res, acb_realref(x), acb_realref(z), kPrec);
  arb_mul(term, acb_imagref(x), acb_imagref(z), kPrec);
  arb_add(res, res, term, kPrec);
}

// |x|^2.
void norm(arb_t res, const acb_t x) { real_product(res, x, x); }

// Sets sum[p] to sum_{k<a} k^p e(k theta) for p = 0, 1, 2, each e(k theta) from its own
// argument: argument(k, x) sets x to a ball around 2 k theta, and e(k theta) is then
// cos(pi x) + i sin(pi x), whose radius does not grow with k.
template <class Argument>
void power_sums(acb_struct* sum, slong a, Argument argument) {
  Real x;
  Complex e, term;
  for (int p = 0; p <= 2; ++p) acb_zero(sum + p);
  for (slong k = 0; k < a; ++k) {
    if (k == 0) {
      acb_one(e);
    } else {
      argument(k, static_cast<arb_struct*>(x));
      arb_sin_cos_pi(acb_imagref(e.v), acb_realref(e.v), x, kPrec);
    }
    acb_add(sum, sum, e, kPrec);
    acb_mul_si(term, e, k, kPrec);
    acb_add(sum + 1, sum + 1, term, kPrec);
    acb_mul_si(term, term, k, kPrec);
    acb_add(sum + 2, sum + 2, term, kPrec);
  }
}

// The centre (2 index + 1) 2^-(depth + 1) of a dyadic interval, exactly.
void centre(arb_t x, unsigned depth, std::uint64_t index) {
  arb_set_ui(x, 2 * index + 1);
  arb_mul_2exp_si(x, x, -static_cast<slong>(depth) - 1);
}

// Multiplies x by 2 pi i (times = 1) or by (2 pi i)^2 = -4 pi^2 (times = 2).
void times_two_pi_i(acb_t x, int times, const Base& base) {
  for (int k = 0; k < times; ++k) {
    acb_mul_arb(x, x, base.two_pi, kPrec);
    acb_mul_onei(x, x);
  }
}

}  // namespace

// psi(beta) = max_{0 <= w <= r} (beta w + s w^2 / 2) for beta >= 0 (docs/certificate.md,
// section 4): beta^2 / (2 |s|) when s < 0 and beta <= |s| r (the vertex lies in [0, r]), else
// beta r + s r^2 / 2 (the value at w = r). Where a ball does not decide the branch, the result
// contains the value of either formula, so its upper end bounds psi: both formulas agree
// where the branches meet, and for s of either sign beta r + max(s, 0) r^2 / 2 >= psi.
void psi(arb_t res, const arb_t beta, const arb_t s, const arb_t r) {
  Real at_end, vertex, limit;
  arb_mul(at_end, beta, r, kPrec);  // beta r + s r^2 / 2
  arb_mul(limit, r, r, kPrec);
  arb_mul(limit, limit, s, kPrec);
  arb_mul_2exp_si(limit, limit, -1);
  arb_add(at_end, at_end, limit, kPrec);
  if (!arb_is_negative(s)) {
    if (arb_is_nonnegative(s)) {
      arb_set(res, at_end);
    } else {  // the sign of s undecided
      Real positive;
      arb_nonnegative_part(positive, s);
      arb_mul(limit, r, r, kPrec);
      arb_mul(limit, limit, positive, kPrec);
      arb_mul_2exp_si(limit, limit, -1);
      arb_mul(res, beta, r, kPrec);
      arb_add(res, res, limit, kPrec);
    }
    return;
  }
  arb_neg(limit, s);  // |s| r
  arb_mul(limit, limit, r, kPrec);
  arb_sqr(vertex, beta, kPrec);  // beta^2 / (2 |s|)
  arb_div(vertex, vertex, s, kPrec);
  arb_neg(vertex, vertex);
  arb_mul_2exp_si(vertex, vertex, -1);
  if (arb_le(beta, limit)) {
    arb_set(res, vertex);
  } else if (arb_gt(beta, limit)) {
    arb_set(res, at_end);
  } else {
    arb_union(res, vertex, at_end, kPrec);
  }
}

namespace {

// A lower bound of sqrt(max(0, x)) for every point x of the ball, as a double.
double lower_sqrt(const arb_t x) {
  if (!arb_is_finite(x)) return 0;
  Dyadic end, root;
  arb_get_lbound_arf(end, x, kPrec);
  if (arf_sgn(end) <= 0) return 0;
  arf_sqrt(root, end, 53, ARF_RND_DOWN);
  return arf_get_d(root, ARF_RND_DOWN);
}

// min(x, y) into x.
void at_most(arb_t x, const arb_t y) { arb_min(x, x, y, kPrec); }

// res = x + y z.
void add_product(arb_t res, const arb_t x, const arb_t y, const arb_t z) {
  Real t;
  arb_mul(t, y, z, kPrec);
  arb_add(res, x, t, kPrec);
}

// (M_a R^2 + 2 M_b R r + M_c r^2) / 2: the Lagrange remainder of order 2 of a modulus.
void remainder(arb_t res, const arb_t ma, const arb_t mb, const arb_t mc, const arb_t big_r,
               const arb_t r) {
  Real t;
  arb_mul(res, ma, big_r, kPrec);
  arb_mul(res, res, big_r, kPrec);
  arb_mul(t, mb, big_r, kPrec);
  arb_mul(t, t, r, kPrec);
  arb_mul_2exp_si(t, t, 1);
  arb_add(res, res, t, kPrec);
  arb_mul(t, mc, r, kPrec);
  arb_mul(t, t, r, kPrec);
  arb_add(res, res, t, kPrec);
  arb_mul_2exp_si(res, res, -1);
}

}  // namespace

DBoxBound d_box_bound(const Base& base, slong m, Cell cell, Box box) {
  const slong a = base.a;
  Real c, uc, big_r, ry;
  centre(c, cell.depth, cell.index);
  centre(uc, box.depth, box.index);
  arb_one(big_r);
  arb_mul_2exp_si(big_r, big_r, -static_cast<slong>(cell.depth));  // R = 2^-j
  arb_one(ry);
  arb_mul_2exp_si(ry, ry, -static_cast<slong>(box.depth) - 1);
  arb_div_si(ry, ry, a, kPrec);  // r_y = (u1 - u0) / (2a)

  // At (c, u_c): theta0 = (m + u_c)/a, theta1 = c + u_c/(a rho).
  Complex A[3], B[3], e0;
  Real m_plus_uc, uc_over;
  arb_add_si(m_plus_uc, uc, m, kPrec);  // exact: at most 67 bits
  arb_mul(uc_over, uc, base.a_rho_inverse, kPrec);
  power_sums(A[0].v, a, [&](slong k, arb_struct* x) {
    arb_mul_si(x, m_plus_uc, 2 * k, kPrec);  // exact
    arb_div_si(x, x, a, kPrec);
  });
  power_sums(B[0].v, a, [&](slong k, arb_struct* x) {
    Real t;
    arb_mul_si(x, c, 2 * k, kPrec);  // exact
    arb_mul_si(t, uc_over, 2 * k, kPrec);
    arb_add(x, x, t, kPrec);
  });
  {
    Real x;
    arb_mul_2exp_si(x, uc, 1);
    arb_sin_cos_pi(acb_imagref(e0.v), acb_realref(e0.v), x, kPrec);  // e(u_c)
  }

  // The jet of G at (c, u_c), section 4.
  Complex g, gs, gy, gss, gsy, gyy, t;
  acb_mul(g, A[0], B[0], kPrec);
  acb_add(g, g, e0, kPrec);
  acb_mul(gs, A[0], B[1], kPrec);
  times_two_pi_i(gs, 1, base);
  acb_mul(gy, A[1], B[0], kPrec);
  acb_mul(t, A[0], B[1], kPrec);
  acb_mul_arb(t, t, base.rho_inverse, kPrec);
  acb_add(gy, gy, t, kPrec);
  acb_mul_si(t, e0, a, kPrec);
  acb_add(gy, gy, t, kPrec);
  times_two_pi_i(gy, 1, base);
  acb_mul(gss, A[0], B[2], kPrec);
  times_two_pi_i(gss, 2, base);
  acb_mul(gsy, A[1], B[1], kPrec);
  acb_mul(t, A[0], B[2], kPrec);
  acb_mul_arb(t, t, base.rho_inverse, kPrec);
  acb_add(gsy, gsy, t, kPrec);
  times_two_pi_i(gsy, 2, base);
  acb_mul(gyy, A[2], B[0], kPrec);
  acb_mul(t, A[1], B[1], kPrec);
  acb_mul_arb(t, t, base.rho_inverse, kPrec);
  acb_mul_2exp_si(t, t, 1);
  acb_add(gyy, gyy, t, kPrec);
  acb_mul(t, A[0], B[2], kPrec);
  acb_mul_arb(t, t, base.rho_inverse, kPrec);
  acb_mul_arb(t, t, base.rho_inverse, kPrec);
  acb_add(gyy, gyy, t, kPrec);
  acb_mul_si(t, e0, a * a, kPrec);
  acb_add(gyy, gyy, t, kPrec);
  times_two_pi_i(gyy, 2, base);

  // f = |G|^2 and its derivatives at the centre: f_i = 2 Re(G_i conj G),
  // f_ij = 2 Re(G_ij conj G + G_i conj G_j).
  Real f, fs, fy, fss, fsy, fyy, x;
  norm(f, g);
  real_product(fs, gs, g);
  arb_mul_2exp_si(fs, fs, 1);
  real_product(fy, gy, g);
  arb_mul_2exp_si(fy, fy, 1);
  real_product(fss, gss, g);
  norm(x, gs);
  arb_add(fss, fss, x, kPrec);
  arb_mul_2exp_si(fss, fss, 1);
  real_product(fsy, gsy, g);
  real_product(x, gs, gy);
  arb_add(fsy, fsy, x, kPrec);
  arb_mul_2exp_si(fsy, fsy, 1);
  real_product(fyy, gyy, g);
  norm(x, gy);
  arb_add(fyy, fyy, x, kPrec);
  arb_mul_2exp_si(fyy, fyy, 1);

  // The moduli over the box, each the smaller of a Taylor bound and the global one.
  const auto& M = base.m;
  Real ag, ags, agy, agss, agsy, agyy;
  acb_abs(ag, g, kPrec);
  acb_abs(ags, gs, kPrec);
  acb_abs(agy, gy, kPrec);
  acb_abs(agss, gss, kPrec);
  acb_abs(agsy, gsy, kPrec);
  acb_abs(agyy, gyy, kPrec);
  Real d0, ds, dy, dss, dsy, dyy;
  remainder(d0, M[2][0], M[1][1], M[0][2], big_r, ry);
  add_product(d0, d0, ags, big_r);
  add_product(d0, d0, agy, ry);
  arb_add(d0, d0, ag, kPrec);
  at_most(d0, M[0][0]);
  remainder(ds, M[3][0], M[2][1], M[1][2], big_r, ry);
  add_product(ds, ds, agss, big_r);
  add_product(ds, ds, agsy, ry);
  arb_add(ds, ds, ags, kPrec);
  at_most(ds, M[1][0]);
  remainder(dy, M[2][1], M[1][2], M[0][3], big_r, ry);
  add_product(dy, dy, agsy, big_r);
  add_product(dy, dy, agyy, ry);
  arb_add(dy, dy, agy, kPrec);
  at_most(dy, M[0][1]);
  add_product(dss, agss, M[3][0], big_r);
  add_product(dss, dss, M[2][1], ry);
  at_most(dss, M[2][0]);
  add_product(dsy, agsy, M[2][1], big_r);
  add_product(dsy, dsy, M[1][2], ry);
  at_most(dsy, M[1][1]);
  add_product(dyy, agyy, M[1][2], big_r);
  add_product(dyy, dyy, M[0][3], ry);
  at_most(dyy, M[0][2]);

  // The third derivatives of f over the box: f_abc = 2 Re(G_abc conj G + G_ab conj G_c +
  // G_ac conj G_b + G_bc conj G_a).
  Real tsss, tssy, tsyy, tyyy;
  arb_mul(tsss, dss, ds, kPrec);
  arb_mul_ui(tsss, tsss, 3, kPrec);
  add_product(tsss, tsss, M[3][0], d0);
  arb_mul_2exp_si(tsss, tsss, 1);
  arb_mul(tssy, dsy, ds, kPrec);
  arb_mul_ui(tssy, tssy, 2, kPrec);
  add_product(tssy, tssy, dss, dy);
  add_product(tssy, tssy, M[2][1], d0);
  arb_mul_2exp_si(tssy, tssy, 1);
  arb_mul(tsyy, dsy, dy, kPrec);
  arb_mul_2exp_si(tsyy, tsyy, 1);
  add_product(tsyy, tsyy, dyy, ds);
  add_product(tsyy, tsyy, M[1][2], d0);
  arb_mul_2exp_si(tsyy, tsyy, 1);
  arb_mul(tyyy, dyy, dy, kPrec);
  arb_mul_ui(tyyy, tyyy, 3, kPrec);
  add_product(tyyy, tyyy, M[0][3], d0);
  arb_mul_2exp_si(tyyy, tyyy, 1);

  // The second derivatives of f over the box.
  Real sss, ssy, syy;
  add_product(sss, fss, tsss, big_r);
  add_product(sss, sss, tssy, ry);
  arb_abs(ssy, fsy);
  add_product(ssy, ssy, tssy, big_r);
  add_product(ssy, ssy, tsyy, ry);
  add_product(syy, fyy, tsyy, big_r);
  add_product(syy, syy, tyyy, ry);

  // g(+-R) = f +- f_s R + max(S_ss, 0) R^2/2 + psi(|f_y| + S_sy R); r0 = sqrt(f + psi(|f_y|));
  // l(t) = (r0 + g(t)/r0)/2.
  DBoxBound bound;
  Real afy, beta, common, r0, end, curvature;
  arb_abs(afy, fy);
  psi(r0, afy, syy, ry);
  arb_add(r0, r0, f, kPrec);
  arb_sqrt(r0, r0, kPrec);
  add_product(beta, afy, ssy, big_r);
  psi(common, beta, syy, ry);
  arb_add(common, common, f, kPrec);
  arb_nonnegative_part(curvature, sss);
  arb_mul(curvature, curvature, big_r, kPrec);
  arb_mul(curvature, curvature, big_r, kPrec);
  arb_mul_2exp_si(curvature, curvature, -1);
  arb_add(common, common, curvature, kPrec);
  for (const int side : {-1, 1}) {
    arb_mul(end, fs, big_r, kPrec);
    if (side < 0) arb_neg(end, end);
    arb_add(end, end, common, kPrec);
    arb_div(end, end, r0, kPrec);
    arb_add(end, end, r0, kPrec);
    arb_mul_2exp_si(end, end, -1);
    (side < 0 ? bound.minus : bound.plus) = upper_double(end);
  }

  // iota = sqrt(max(0, f - |f_s| R - max(T_sss R - f_ss, 0) R^2/2)).
  Real low;
  arb_mul(low, tsss, big_r, kPrec);
  arb_sub(low, low, fss, kPrec);
  arb_nonnegative_part(low, low);
  arb_mul(low, low, big_r, kPrec);
  arb_mul(low, low, big_r, kPrec);
  arb_mul_2exp_si(low, low, -1);
  arb_abs(x, fs);
  add_product(low, low, x, big_r);
  arb_sub(low, f, low, kPrec);
  bound.floor = lower_sqrt(low);
  return bound;
}


double e_box_bound(const Base& base, slong m, Box box) {
  const slong a = base.a;
  // t_c = (m + u_c)/a, r = (u1 - u0)/(2a).
  Real m_plus_uc, r;
  centre(m_plus_uc, box.depth, box.index);
  arb_add_si(m_plus_uc, m_plus_uc, m, kPrec);  // exact
  arb_one(r);
  arb_mul_2exp_si(r, r, -static_cast<slong>(box.depth) - 1);
  arb_div_si(r, r, a, kPrec);
  Complex p[3];
  power_sums(p[0].v, a, [&](slong k, arb_struct* x) {
    arb_mul_si(x, m_plus_uc, 2 * k, kPrec);
    arb_div_si(x, x, a, kPrec);
  });
  // P' = 2 pi i p1, P'' = (2 pi i)^2 p2; f = |P|^2, f' = 2 Re(P' conj P),
  // f'' = 2 Re(P'' conj P) + 2 |P'|^2.
  times_two_pi_i(p[1], 1, base);
  times_two_pi_i(p[2], 2, base);
  Real f, f1, f2, x, sum;
  norm(f, p[0]);
  real_product(f1, p[1], p[0]);
  arb_mul_2exp_si(f1, f1, 1);
  real_product(f2, p[2], p[0]);
  norm(x, p[1]);
  arb_add(f2, f2, x, kPrec);
  arb_mul_2exp_si(f2, f2, 1);
  // kappa^2 = f + |f'| r + max(f'', 0) r^2/2 + M3 r^3/6.
  arb_mul(sum, base.e_third, r, kPrec);
  arb_div_ui(sum, sum, 3, kPrec);  // M3 r / 6, times r^2 / 2 below
  arb_nonnegative_part(x, f2);
  arb_add(sum, sum, x, kPrec);
  arb_mul(sum, sum, r, kPrec);
  arb_mul(sum, sum, r, kPrec);
  arb_mul_2exp_si(sum, sum, -1);
  arb_abs(x, f1);
  add_product(sum, sum, x, r);
  arb_add(sum, sum, f, kPrec);
  arb_sqrtpos(sum, sum, kPrec);
  return upper_double(sum);
}

void add_d_value(arb_t sum, const Base& base, slong q, double s, double y) {
  const slong a = base.a;
  // theta0 = y + q/a, theta1 = s + y/rho; 2 k theta0 = 2 k y + 2 k q / a,
  // 2 k theta1 = 2 k s + 2 k y / rho.
  Real ys, ss;
  arb_set_d(ys, y);
  arb_set_d(ss, s);
  Complex p0[3], p1[3], value, e;
  power_sums(p0[0].v, a, [&](slong k, arb_struct* x) {
    Real t;
    arb_mul_si(x, ys, 2 * k, kPrec);
    arb_set_si(t, 2 * k * q);
    arb_div_si(t, t, a, kPrec);
    arb_add(x, x, t, kPrec);
  });
  power_sums(p1[0].v, a, [&](slong k, arb_struct* x) {
    Real t;
    arb_mul_si(x, ss, 2 * k, kPrec);
    arb_mul(t, ys, base.rho_inverse, kPrec);
    arb_mul_si(t, t, 2 * k, kPrec);
    arb_add(x, x, t, kPrec);
  });
  Real x;
  arb_mul_si(x, ys, 2 * a, kPrec);  // e(a y)
  arb_sin_cos_pi(acb_imagref(e.v), acb_realref(e.v), x, kPrec);
  acb_mul(value, p0[0], p1[0], kPrec);
  acb_add(value, value, e, kPrec);
  acb_abs(x, value, kPrec);
  arb_add(sum, sum, x, kPrec);
}

void add_e_value(arb_t sum, const Base& base, slong q, double y) {
  const slong a = base.a;
  Real ys;
  arb_set_d(ys, y);
  Complex p[3];
  power_sums(p[0].v, a, [&](slong k, arb_struct* x) {
    Real t;
    arb_mul_si(x, ys, 2 * k, kPrec);
    arb_set_si(t, 2 * k * q);
    arb_div_si(t, t, a, kPrec);
    arb_add(x, x, t, kPrec);
  });
  Real x;
  acb_abs(x, p[0], kPrec);
  arb_add(sum, sum, x, kPrec);
}

}  // namespace verify
