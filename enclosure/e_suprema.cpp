#include "enclosure/e_suprema.h"

#include <acb.h>
#include <arb.h>

#include <cmath>

#include "base/digit_base.h"
#include "enclosure/arb_interval.h"

namespace quorvex {

namespace {

constexpr slong prec = 128;

// |P(t)| for the ball t: the ball returned contains |P| at every point of t.
void fModulusP(arb_t out, unsigned a, const arb_t t) {
  arb_t x, sine, cosine;
  acb_t z, power, sum;
  arb_init(x); arb_init(sine); arb_init(cosine);
  acb_init(z); acb_init(power); acb_init(sum);
  arb_mul_2exp_si(x, t, 1);
  arb_sin_cos_pi(sine, cosine, x, prec);
  acb_set_arb_arb(z, cosine, sine);
  acb_one(sum);
  acb_one(power);
  for (unsigned k = 1; k < a; ++k) {
    acb_mul(power, power, z, prec);
    acb_add(sum, sum, power, prec);
  }
  acb_abs(out, sum, prec);
  arb_clear(x); arb_clear(sine); arb_clear(cosine);
  acb_clear(z); acb_clear(power); acb_clear(sum);
}

// N(t) = a cos(a pi t) sin(pi t) - sin(a pi t) cos(pi t): S'(t) = pi N(t)/sin^2(pi t) for
// S(t) = sin(a pi t)/sin(pi t), so the critical points of |P| = |S| are the zeros of N.
void fCriticalNumerator(arb_t out, unsigned a, const arb_t t) {
  arb_t x, s1, c1, sa, ca;
  arb_init(x); arb_init(s1); arb_init(c1); arb_init(sa); arb_init(ca);
  arb_sin_cos_pi(s1, c1, t, prec);
  arb_mul_ui(x, t, a, prec);
  arb_sin_cos_pi(sa, ca, x, prec);
  arb_mul(out, ca, s1, prec);
  arb_mul_ui(out, out, a, prec);
  arb_submul(out, sa, c1, prec);
  arb_clear(x); arb_clear(s1); arb_clear(c1); arb_clear(sa); arb_clear(ca);
}

// Sets `ball` to contain the root t_m of N in the class (m/a, (m+1)/a), 1 <= m <= a - 2, with
// 2m + 1 < a (the lower half; the others follow by symmetry). N' = -(a^2 - 1) pi sin(a pi t)
// sin(pi t) has one sign on the class, and N(m/a) = (-1)^m a sin(m pi/a), N((m+1)/a) =
// (-1)^(m+1) a sin((m+1) pi/a) are non-zero with opposite signs: the root is unique, and
// bisection on certified signs keeps it bracketed. The bracket starts at the class's ends
// rounded inwards.
void fLowerSideLobeBall(arb_t ball, unsigned a, unsigned m) {
  arf_t left, right, middle;
  arb_t point, value;
  arf_init(left); arf_init(right); arf_init(middle);
  arb_init(point); arb_init(value);
  arf_set_ui(left, m);
  arf_div_ui(left, left, a, prec, ARF_RND_UP);
  arf_set_ui(right, m + 1);
  arf_div_ui(right, right, a, prec, ARF_RND_DOWN);
  arb_set_arf(point, left);
  fCriticalNumerator(value, a, point);
  // The sign at the left end, proven: N increases on the class when it is negative there.
  const bool increasing = arb_is_negative(value);
  const bool leftProven = increasing || arb_is_positive(value);
  for (int step = 0; step < 110; ++step) {
    arf_add(middle, left, right, prec, ARF_RND_DOWN);
    arf_mul_2exp_si(middle, middle, -1);
    arb_set_arf(point, middle);
    fCriticalNumerator(value, a, point);
    if (increasing ? arb_is_negative(value) : arb_is_positive(value))
      arf_set(left, middle);
    else if (increasing ? arb_is_positive(value) : arb_is_negative(value))
      arf_set(right, middle);
    else
      break;  // the ball of N contains 0: the bracket is as narrow as the precision allows
  }
  // The ends keep their certified, opposite signs (the initial ends are checked here too).
  arb_set_arf(point, right);
  fCriticalNumerator(value, a, point);
  const bool rightProven = increasing ? arb_is_positive(value) : arb_is_negative(value);
  arb_set_arf(point, left);
  fCriticalNumerator(value, a, point);
  const bool leftKept = increasing ? arb_is_negative(value) : arb_is_positive(value);
  if (!leftProven || !leftKept || !rightProven) arb_indeterminate(ball);
  else arb_set_interval_arf(ball, left, right, prec);
  arf_clear(left); arf_clear(right); arf_clear(middle);
  arb_clear(point); arb_clear(value);
}

// The root t_m of N in any class 1 <= m <= a - 2: 1/2 in the middle class of an odd a
// (N(1/2) = a cos(a pi/2) = 0), and 1 - t_(a-1-m) in the upper half, since
// N(1 - t) = (-1)^a N(t).
void fSideLobeBall(arb_t ball, unsigned a, unsigned m) {
  if (2 * m + 1 == a) {
    arb_set_d(ball, 0.5);
  } else if (2 * m + 1 < a) {
    fLowerSideLobeBall(ball, a, m);
  } else {
    fLowerSideLobeBall(ball, a, a - 1 - m);
    arb_sub_ui(ball, ball, 1, prec);
    arb_neg(ball, ball);
  }
}

}  // namespace

Interval fSideLobeArgument(unsigned a, unsigned m) {
  arb_t ball;
  arb_init(ball);
  fSideLobeBall(ball, a, m);
  const Interval result = fArbInterval(ball);
  arb_clear(ball);
  return result;
}

Interval fDirichletSupremum(unsigned a, double t1, double t2) {
  if (a == 1) return {1.0, 1.0};  // P = 1
  // On [0, 1] the zeros of N are 0, t_1, ..., t_(a-2), 1 (N' has the sign of
  // -sin(a pi t) sin(pi t), so N is monotone on each class, N < 0 on (0, 1/a] and
  // N(1 - t) = (-1)^a N(t)). The supremum over [t1, t2] is at an end or at one of these points.
  const unsigned count = a;
  arb_struct critical[maxEncloseBase];
  arb_t point, value;
  arb_init(point);
  arb_init(value);
  for (unsigned i = 0; i < count; ++i) arb_init(&critical[i]);
  arb_zero(&critical[0]);
  for (unsigned m = 1; m + 1 < a; ++m) fSideLobeBall(&critical[m], a, m);
  arb_one(&critical[a - 1]);

  Interval result{0.0, 0.0};
  auto consider = [&](const arb_t t, bool surelyInside) {
    fModulusP(value, a, t);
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
  for (unsigned i = 0; i < count; ++i) {
    const arb_struct* c = &critical[i];
    const bool above = arb_ge(c, left) != 0;   // certainly >= t1
    const bool below = arb_le(c, right) != 0;  // certainly <= t2
    const bool possiblyInside = !arb_lt(c, left) && !arb_gt(c, right);
    if (possiblyInside) consider(c, above && below);
  }
  arb_clear(left);
  arb_clear(right);
  arb_clear(point);
  arb_clear(value);
  for (unsigned i = 0; i < count; ++i) arb_clear(&critical[i]);
  return result;
}

Interval fEBlockSupremum(unsigned a, unsigned m) {
  // [m/a, (m+1)/a] in turns: the ends are not doubles, so the class's ends enter as the
  // critical structure: |P| decreases from a on [0, 1/a] (N < 0 there) and is symmetric,
  // |P(1 - t)| = |P(t)|, so classes 0 and a - 1 reach a at a whole number; every other class
  // has zeros of P at both ends and its one critical point t_m inside, the side lobe; in the
  // middle class of an odd a, t_m = 1/2 and |P(1/2)| = |sin(a pi/2)| = 1. (a = 1: P = 1.)
  if (m == 0 || m == a - 1) return {double(a), double(a)};
  if (2 * m + 1 == a) return {1.0, 1.0};
  arb_t ball, value;
  arb_init(ball);
  arb_init(value);
  fSideLobeBall(ball, a, m);
  fModulusP(value, a, ball);
  const Interval result = fArbInterval(value);
  arb_clear(ball);
  arb_clear(value);
  return result;
}

Interval fEModulus(unsigned a, unsigned q, double y) {
  arb_t t, value;
  arb_init(t);
  arb_init(value);
  arb_set_ui(t, q);
  arb_div_ui(t, t, a, prec);
  arb_set_d(value, y);  // exact
  arb_add(t, t, value, prec);
  fModulusP(value, a, t);
  const Interval result = fArbInterval(value);
  arb_clear(t);
  arb_clear(value);
  return result;
}

EEnclosure fEncloseQE(unsigned a, unsigned lastBlock) {
  std::vector<Interval> block(a);
  for (unsigned m = 0; m < a; ++m) block[m] = fEBlockSupremum(a, m);
  // Where each class's supremum is, as the offset inside the block in units of the block:
  // theta0 = (n + q)/a + offset/a. 0 for class 0, 1 for class a - 1 (a whole number), 1/2 in
  // the middle class of an odd a, a t_m - m below it and, by the symmetry t -> 1 - t,
  // (m + 1) - a t_m for the mirrored class a - 1 - m.
  std::vector<double> offset(a, 0.0);
  offset[a - 1] = a > 1 ? 1.0 : 0.0;
  for (unsigned m = 1; 2 * m + 1 < a; ++m) {
    const Interval lobe = fSideLobeArgument(a, m);
    const double tm = 0.5 * (lobe.lo + lobe.hi);
    offset[m] = a * tm - m;
    offset[a - 1 - m] = (m + 1) - a * tm;
  }
  if (a % 2 == 1 && a > 1) offset[(a - 1) / 2] = 0.5;

  EEnclosure best;
  // A NaN would pass the comparisons below as false and drop out of the maximum.
  for (const Interval& b : block)
    best.finite = best.finite && std::isfinite(b.lo) && std::isfinite(b.hi);
  std::vector<double> term(lastBlock + 1);
  for (unsigned q = 0; q < a; ++q) {
    for (unsigned n = 0; n <= lastBlock; ++n) term[n] = block[(n + q) % a].hi;
    const double upper = fSumUp(term.data(), term.size());
    best.finite = best.finite && std::isfinite(upper);
    if (q > 0 && upper <= best.upper) continue;
    best.upper = upper;
    best.q = q;
  }
  best.y.resize(lastBlock + 1);
  best.value.resize(lastBlock + 1);
  for (unsigned n = 0; n <= lastBlock; ++n) {
    best.y[n] = fDoubleInBlock(a, n, offset[(n + best.q) % a]);
    best.value[n] = fEModulus(a, best.q, best.y[n]).lo;
  }
  best.lower = fSumDown(best.value.data(), best.value.size());
  best.finite = best.finite && std::isfinite(best.lower);
  return best;
}

}  // namespace quorvex
