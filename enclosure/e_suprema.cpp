#include "enclosure/e_suprema.h"

#include <acb.h>
#include <arb.h>

#include <cmath>

#include "enclosure/arb_interval.h"

namespace quorvex {

namespace {

constexpr slong prec = 128;

// |P(t)| for the ball t: the ball returned contains |P| at every point of t.
void fModulusP(arb_t out, const arb_t t) {
  arb_t x, sine, cosine;
  acb_t z, power, sum;
  arb_init(x); arb_init(sine); arb_init(cosine);
  acb_init(z); acb_init(power); acb_init(sum);
  arb_mul_2exp_si(x, t, 1);
  arb_sin_cos_pi(sine, cosine, x, prec);
  acb_set_arb_arb(z, cosine, sine);
  acb_one(sum);
  acb_one(power);
  for (int k = 1; k <= 4; ++k) {
    acb_mul(power, power, z, prec);
    acb_add(sum, sum, power, prec);
  }
  acb_abs(out, sum, prec);
  arb_clear(x); arb_clear(sine); arb_clear(cosine);
  acb_clear(z); acb_clear(power); acb_clear(sum);
}

// N(t) = 5 cos(5 pi t) sin(pi t) - sin(5 pi t) cos(pi t): S'(t) = pi N(t)/sin^2(pi t) for
// S(t) = sin(5 pi t)/sin(pi t), so the critical points of |P| = |S| are the zeros of N.
void fCriticalNumerator(arb_t out, const arb_t t) {
  arb_t x, s1, c1, s5, c5;
  arb_init(x); arb_init(s1); arb_init(c1); arb_init(s5); arb_init(c5);
  arb_sin_cos_pi(s1, c1, t, prec);
  arb_mul_ui(x, t, 5, prec);
  arb_sin_cos_pi(s5, c5, x, prec);
  arb_mul(out, c5, s1, prec);
  arb_mul_ui(out, out, 5, prec);
  arb_submul(out, s5, c1, prec);
  arb_clear(x); arb_clear(s1); arb_clear(c1); arb_clear(s5); arb_clear(c5);
}

// Sets `ball` to contain the root of N in (1/5, 2/5). N' = -24 pi sin(5 pi t) sin(pi t) > 0 there,
// N(1/5) < 0 < N(2/5): the root is unique, and bisection on certified signs keeps it bracketed.
void fSideLobeBall(arb_t ball) {
  arf_t left, right, middle;
  arb_t point, value;
  arf_init(left); arf_init(right); arf_init(middle);
  arb_init(point); arb_init(value);
  arf_set_d(left, 0.25);  // N(1/4) = -5/2 + 1/2 < 0; N(3/8) > 0 (both checked below)
  arf_set_d(right, 0.375);
  for (int step = 0; step < 110; ++step) {
    arf_add(middle, left, right, prec, ARF_RND_DOWN);
    arf_mul_2exp_si(middle, middle, -1);
    arb_set_arf(point, middle);
    fCriticalNumerator(value, point);
    if (arb_is_negative(value))
      arf_set(left, middle);
    else if (arb_is_positive(value))
      arf_set(right, middle);
    else
      break;  // the ball of N contains 0: the bracket is as narrow as the precision allows
  }
  // The ends keep their certified signs: N(left) < 0 < N(right) (the initial ends are checked).
  arb_set_arf(point, left);
  fCriticalNumerator(value, point);
  const bool leftNegative = arb_is_negative(value);
  arb_set_arf(point, right);
  fCriticalNumerator(value, point);
  const bool rightPositive = arb_is_positive(value);
  if (!leftNegative || !rightPositive) arb_indeterminate(ball);
  else arb_set_interval_arf(ball, left, right, prec);
  arf_clear(left); arf_clear(right); arf_clear(middle);
  arb_clear(point); arb_clear(value);
}

}  // namespace

Interval fSideLobeArgument() {
  arb_t ball;
  arb_init(ball);
  fSideLobeBall(ball);
  const Interval result = fArbInterval(ball);
  arb_clear(ball);
  return result;
}

Interval fDirichletSupremum(double t1, double t2) {
  // On [0, 1] the zeros of N are 0, t*, 1/2, 1 - t*, 1 (N' has the sign of
  // -sin(5 pi t) sin(pi t), so N is monotone between consecutive multiples of 1/5 and N(0) =
  // N(1/2) = N(1) = 0). The supremum over [t1, t2] is at an end or at one of these points.
  arb_t point, value, critical[5];
  arb_init(point);
  arb_init(value);
  for (auto& c : critical) arb_init(c);
  arb_zero(critical[0]);
  fSideLobeBall(critical[1]);
  arb_set_d(critical[2], 0.5);
  arb_set_ui(critical[3], 1);
  arb_sub(critical[3], critical[3], critical[1], prec);
  arb_one(critical[4]);

  Interval result{0.0, 0.0};
  auto consider = [&](const arb_t t, bool surelyInside) {
    fModulusP(value, t);
    const Interval modulus = fArbInterval(value);
    result.hi = std::fmax(result.hi, modulus.hi);
    if (surelyInside) result.lo = std::fmax(result.lo, modulus.lo);
  };
  arb_set_d(point, t1);
  consider(point, true);
  arb_set_d(point, t2);
  consider(point, true);
  arb_t left, right;
  arb_init(left);
  arb_init(right);
  arb_set_d(left, t1);
  arb_set_d(right, t2);
  for (auto& c : critical) {
    const bool above = arb_ge(c, left) != 0;   // certainly >= t1
    const bool below = arb_le(c, right) != 0;  // certainly <= t2
    const bool possiblyInside = !arb_lt(c, left) && !arb_gt(c, right);
    if (possiblyInside) consider(c, above && below);
  }
  arb_clear(left);
  arb_clear(right);
  arb_clear(point);
  arb_clear(value);
  for (auto& c : critical) arb_clear(c);
  return result;
}

Interval fEBlockSupremum(unsigned m) {
  // [m/5, (m+1)/5] in turns: the ends are not doubles, so the block's ends enter as the
  // critical structure: |P| decreases from 5 on [0, 1/5] (N < 0 there), has the side lobe t* on
  // [1/5, 2/5], the value |P(1/2)| = 1 at the only critical point of [2/5, 3/5] (where the ends
  // are zeros of P), and is symmetric, |P(1 - t)| = |P(t)|.
  if (m == 0 || m == 4) return {5.0, 5.0};
  if (m == 2) return {1.0, 1.0};
  arb_t ball, value;
  arb_init(ball);
  arb_init(value);
  fSideLobeBall(ball);
  fModulusP(value, ball);
  const Interval result = fArbInterval(value);
  arb_clear(ball);
  arb_clear(value);
  return result;
}

Interval fEModulus(unsigned q, double y) {
  arb_t t, value;
  arb_init(t);
  arb_init(value);
  arb_set_ui(t, q);
  arb_div_ui(t, t, 5, prec);
  arb_set_d(value, y);  // exact
  arb_add(t, t, value, prec);
  fModulusP(value, t);
  const Interval result = fArbInterval(value);
  arb_clear(t);
  arb_clear(value);
  return result;
}

EEnclosure fEncloseQE(unsigned lastBlock) {
  Interval block[5];
  for (unsigned m = 0; m < 5; ++m) block[m] = fEBlockSupremum(m);
  const Interval lobe = fSideLobeArgument();
  // Where each block's supremum is: theta0 = (n + q)/5 + offset/5 with the offset in turns of the
  // block: 0 (m = 0), 5 t* - 1 (m = 1), 1/2 (m = 2), 2 - 5 t* (m = 3, at 1 - t*), 1 (m = 4).
  const double tStar = 0.5 * (lobe.lo + lobe.hi);
  const double offset[5] = {0.0, 5.0 * tStar - 1.0, 0.5, 2.0 - 5.0 * tStar, 1.0};

  EEnclosure best;
  // A NaN would pass the comparisons below as false and drop out of the maximum.
  for (const Interval& b : block)
    best.finite = best.finite && std::isfinite(b.lo) && std::isfinite(b.hi);
  std::vector<double> term(lastBlock + 1);
  for (unsigned q = 0; q < 5; ++q) {
    for (unsigned n = 0; n <= lastBlock; ++n) term[n] = block[(n + q) % 5].hi;
    const double upper = fSumUp(term.data(), term.size());
    best.finite = best.finite && std::isfinite(upper);
    if (q > 0 && upper <= best.upper) continue;
    best.upper = upper;
    best.q = q;
  }
  best.y.resize(lastBlock + 1);
  best.value.resize(lastBlock + 1);
  for (unsigned n = 0; n <= lastBlock; ++n) {
    best.y[n] = fDoubleInBlock(n, offset[(n + best.q) % 5]);
    best.value[n] = fEModulus(best.q, best.y[n]).lo;
  }
  best.lower = fSumDown(best.value.data(), best.value.size());
  best.finite = best.finite && std::isfinite(best.lower);
  return best;
}

}  // namespace quorvex
