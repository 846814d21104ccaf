#include "box_claim.h"

#include <cstdio>

namespace verify {
namespace {

// A part of a box: s in [s_lo, s_hi] (D boxes), u in [u_lo, u_hi], exact dyadic ends.
struct Part {
  Dyadic s_lo, s_hi, u_lo, u_hi;
};

// Sets mid and radius to the exact centre and half-width of [lo, hi].
void centre_radius(arf_t mid, arf_t radius, const arf_t lo, const arf_t hi) {
  arf_add(mid, lo, hi, ARF_PREC_EXACT, ARF_RND_DOWN);
  arf_mul_2exp_si(mid, mid, -1);
  arf_sub(radius, hi, lo, ARF_PREC_EXACT, ARF_RND_DOWN);
  arf_mul_2exp_si(radius, radius, -1);
}

// Sets y to a ball that contains (n + u)/a.
void block_point(arb_t y, const arf_t u, slong n, slong a, slong prec) {
  arb_set_arf(y, u);
  arb_add_si(y, y, n, prec);
  arb_div_si(y, y, a, prec);
}

// Sets bound to a ball whose upper end bounds h = |G|^2 - l^2 from above on the part, with
// (s_c, y_c) its centre and r_s, r_y its half-widths (y = (n + u)/a, r_y = r_u/a; r_s = 0
// for an E box, whose G does not depend on s):
//   h <= h + |h_s| r_s + |h_y| r_y + |h_sy| r_s r_y + max(h_ss, 0) r_s^2/2 + max(h_yy, 0) r_y^2/2
//        + (M_sss r_s^3 + 3 M_ssy r_s^2 r_y + 3 M_syy r_s r_y^2 + M_yyy r_y^3)/6,
// Taylor's theorem about the centre with the remainder at a point of the part; the first and
// second derivatives are those at the centre, each M encloses |f_abc| over the whole part
// (f = |G|^2; l^2 is quadratic in s, so h_abc = f_abc).
void taylor_bound(arb_t bound, const BoxClaim& claim, const Part& part, const Base& base) {
  const slong prec = kBoxPrecision;
  Dyadic s_mid, s_rad, u_mid, u_rad;
  centre_radius(s_mid, s_rad, part.s_lo, part.s_hi);
  centre_radius(u_mid, u_rad, part.u_lo, part.u_hi);
  Real s_c, y_c, r_s, r_y, s_box, y_box, y_hi;
  arb_set_arf(s_c, s_mid);
  block_point(y_c, u_mid, claim.n, base.a, prec);
  if (!claim.e_box) arb_set_arf(r_s, s_rad);
  arb_set_arf(r_y, u_rad);
  arb_div_si(r_y, r_y, base.a, prec);
  arb_set_interval_arf(s_box, part.s_lo, part.s_hi, prec);
  block_point(y_box, part.u_lo, claim.n, base.a, prec);
  block_point(y_hi, part.u_hi, claim.n, base.a, prec);
  arb_union(y_box, y_box, y_hi, prec);

  Jet centre, box;
  if (claim.e_box) {
    p_jet(centre, y_c, 2, base, prec);
    p_jet(box, y_box, 3, base, prec);
  } else {
    d_tilde_jet(centre, s_c, y_c, claim.q, 2, base, prec);
    d_tilde_jet(box, s_box, y_box, claim.q, 3, base, prec);
  }
  // The claim at the centre, l, and its slope l' (0 for an E box).
  Real ell, slope, t;
  arb_set_d(ell, claim.c0);
  if (!claim.e_box) {
    Real width;
    arb_set_d(slope, claim.c1);
    arb_sub(slope, slope, ell, prec);  // c1 - c0
    arb_set_d(width, claim.s1);
    arb_set_d(t, claim.s0);
    arb_sub(width, width, t, prec);  // s1 - s0 > 0
    arb_div(slope, slope, width, prec);
    arb_sub(t, s_c, t, prec);  // s_c - s0
    arb_addmul(ell, slope, t, prec);
  }
  Real h, h_s, h_y, h_ss, h_sy, h_yy;
  modulus_squared_derivative(h, centre, 0, 0, prec);
  arb_submul(h, ell, ell, prec);
  modulus_squared_derivative(h_s, centre, 1, 0, prec);
  arb_mul(t, ell, slope, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_sub(h_s, h_s, t, prec);
  modulus_squared_derivative(h_ss, centre, 2, 0, prec);
  arb_mul(t, slope, slope, prec);
  arb_mul_2exp_si(t, t, 1);
  arb_sub(h_ss, h_ss, t, prec);
  modulus_squared_derivative(h_y, centre, 0, 1, prec);
  modulus_squared_derivative(h_sy, centre, 1, 1, prec);
  modulus_squared_derivative(h_yy, centre, 0, 2, prec);

  Real zero, term;
  arb_set(bound, h);
  arb_abs(t, h_s);
  arb_addmul(bound, t, r_s, prec);
  arb_abs(t, h_y);
  arb_addmul(bound, t, r_y, prec);
  arb_abs(t, h_sy);
  arb_mul(t, t, r_s, prec);
  arb_addmul(bound, t, r_y, prec);
  arb_max(t, h_ss, zero, prec);
  arb_mul(t, t, r_s, prec);
  arb_mul(t, t, r_s, prec);
  arb_mul_2exp_si(t, t, -1);
  arb_add(bound, bound, t, prec);
  arb_max(t, h_yy, zero, prec);
  arb_mul(t, t, r_y, prec);
  arb_mul(t, t, r_y, prec);
  arb_mul_2exp_si(t, t, -1);
  arb_add(bound, bound, t, prec);
  // The third-order remainder: sum over i + j = 3 of C(3, i) M_(i,j) r_s^i r_y^j / 6.
  const ulong binomial3[4] = {1, 3, 3, 1};
  for (int i = 0; i <= 3; ++i) {
    modulus_squared_derivative(term, box, i, 3 - i, prec);
    arb_abs(term, term);
    arb_mul_ui(term, term, binomial3[i], prec);
    for (int k = 0; k < i; ++k) arb_mul(term, term, r_s, prec);
    for (int k = i; k < 3; ++k) arb_mul(term, term, r_y, prec);
    arb_div_ui(term, term, 6, prec);
    arb_add(bound, bound, term, prec);
  }
}

// Returns true when h <= 0 is proven on the part or on all its halves (in u, and in s for a D
// box) down to kSplitDepth; otherwise describes the first part that failed in *why.
bool prove_part(const BoxClaim& claim, const Part& part, int depth, const Base& base,
                std::string* why) {
  Real bound;
  taylor_bound(bound, claim, part, base);
  if (arb_is_nonpositive(bound)) return true;
  if (depth == kSplitDepth) {
    Dyadic upper;
    arb_get_ubound_arf(upper, bound, kBoxPrecision);
    char s_part[96] = "", text[320];
    if (!claim.e_box)
      std::snprintf(s_part, sizeof s_part, "s in [%.17g, %.17g], ",
                    arf_get_d(part.s_lo, ARF_RND_DOWN), arf_get_d(part.s_hi, ARF_RND_UP));
    std::snprintf(text, sizeof text,
                  "on its part %su in [%.17g, %.17g] (depth %d) the checker's bound of %s^2 - "
                  "claim^2 is %.6g, not <= 0",
                  s_part, arf_get_d(part.u_lo, ARF_RND_DOWN), arf_get_d(part.u_hi, ARF_RND_UP),
                  depth, claim.e_box ? "|P|" : "|D|", arf_get_d(upper, ARF_RND_UP));
    *why = text;
    return false;
  }
  Dyadic s_mid, u_mid, unused;
  centre_radius(s_mid, unused, part.s_lo, part.s_hi);
  centre_radius(u_mid, unused, part.u_lo, part.u_hi);
  const int s_halves = claim.e_box ? 1 : 2;
  for (int i = 0; i < s_halves; ++i) {
    for (int j = 0; j < 2; ++j) {
      Part half;
      if (claim.e_box) {
        arf_set(half.s_lo, part.s_lo);
        arf_set(half.s_hi, part.s_hi);
      } else {
        arf_set(half.s_lo, i == 0 ? part.s_lo : s_mid);
        arf_set(half.s_hi, i == 0 ? s_mid : part.s_hi);
      }
      arf_set(half.u_lo, j == 0 ? part.u_lo : u_mid);
      arf_set(half.u_hi, j == 0 ? u_mid : part.u_hi);
      if (!prove_part(claim, half, depth + 1, base, why)) return false;
    }
  }
  return true;
}

}  // namespace

bool prove_claim(const BoxClaim& claim, const Base& base, std::string* why) {
  Part whole;
  arf_set_d(whole.s_lo, claim.s0);
  arf_set_d(whole.s_hi, claim.s1);
  arf_set_d(whole.u_lo, claim.u0);
  arf_set_d(whole.u_hi, claim.u1);
  return prove_part(claim, whole, 0, base, why);
}

}  // namespace verify
