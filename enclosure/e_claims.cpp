#include "enclosure/e_claims.h"

#include <acb.h>
#include <arb.h>

#include <algorithm>
#include <cmath>
#include <queue>

#include "enclosure/arb_interval.h"
#include "enclosure/outward_rounding.h"

namespace quorvex {

namespace {

constexpr slong prec = 128;
// Below this width a box is not halved further; its claim, valid as it is, then stands. Every
// box is [k, k + 1] 2^-j for some j < 40, so its ends and its centre are exact doubles.
constexpr double smallestWidth = 0x1p-39;
// At most this many halvings per class; the claims stay valid if it ends the refinement early.
constexpr int maxSplits = 100000;

// The Arb values of one class: t = (m + u)/a at a box centre and the sums of the derivatives.
class ClassBound {
 public:
  ClassBound(unsigned a, unsigned m) : a_(a), m_(m) {
    arb_init(tau_); arb_init(thirdBound_); arb_init(t_); arb_init(x_); arb_init(sine_);
    arb_init(cosine_); arb_init(f_); arb_init(f1_); arb_init(f2_); arb_init(r_); arb_init(v_);
    acb_init(z_); acb_init(power_); acb_init(p0_); acb_init(p1_); acb_init(p2_); acb_init(w_);
    arb_const_pi(tau_, prec);
    arb_mul_2exp_si(tau_, tau_, 1);
    // |P^(j)| <= tau^j S_j with S_j = sum_{k<a} k^j, and f''' = 2 Re(P''' conj P + 3 P'' conj P'),
    // so |f'''| <= M3 := 2 tau^3 (S_3 S_0 + 3 S_2 S_1) everywhere.
    ulong s[4] = {0, 0, 0, 0};
    for (ulong k = 0; k < a; ++k) s[0] += 1, s[1] += k, s[2] += k * k, s[3] += k * k * k;
    arb_pow_ui(thirdBound_, tau_, 3, prec);
    arb_mul_ui(thirdBound_, thirdBound_, 2 * (s[3] * s[0] + 3 * s[2] * s[1]), prec);
  }
  ~ClassBound() {
    arb_clear(tau_); arb_clear(thirdBound_); arb_clear(t_); arb_clear(x_); arb_clear(sine_);
    arb_clear(cosine_); arb_clear(f_); arb_clear(f1_); arb_clear(f2_); arb_clear(r_);
    arb_clear(v_);
    acb_clear(z_); acb_clear(power_); acb_clear(p0_); acb_clear(p1_); acb_clear(p2_);
    acb_clear(w_);
  }
  ClassBound(const ClassBound&) = delete;
  ClassBound& operator=(const ClassBound&) = delete;

  // A lower bound of |P((m + u)/a)|, u a double taken exactly.
  double lowerAt(double u) {
    atPoint(u);
    acb_abs(v_, p0_, prec);
    return fArbLower(v_);
  }

  // fEBoxClaim for this class.
  double claim(double u0, double u1, double& centreLower) {
    atPoint(0.5 * (u0 + u1));  // exact (smallestWidth)
    acb_abs(v_, p0_, prec);
    centreLower = fArbLower(v_);
    // f = |P0|^2, f' = tau 2 Re(i P1 conj P0) = -2 tau Im(P1 conj P0),
    // f'' = 2 tau^2 (|P1|^2 - Re(P2 conj P0)), with P_j = sum k^j z^k and z = e(t_c).
    acb_abs(f_, p0_, prec);
    arb_sqr(f_, f_, prec);
    acb_conj(w_, p0_);
    acb_mul(w_, p1_, w_, prec);
    arb_abs(f1_, acb_imagref(w_));
    arb_mul(f1_, f1_, tau_, prec);
    arb_mul_2exp_si(f1_, f1_, 1);
    acb_conj(w_, p0_);
    acb_mul(w_, p2_, w_, prec);
    acb_abs(f2_, p1_, prec);
    arb_sqr(f2_, f2_, prec);
    arb_sub(f2_, f2_, acb_realref(w_), prec);
    arb_mul(f2_, f2_, tau_, prec);
    arb_mul(f2_, f2_, tau_, prec);
    arb_mul_2exp_si(f2_, f2_, 1);
    arb_zero(v_);
    arb_max(f2_, f2_, v_, prec);
    arb_set_d(r_, u1 - u0);  // exact
    arb_div_ui(r_, r_, 2 * a_, prec);
    // f + r (|f'| + r (max(f'', 0)/2 + r M3/6)).
    arb_mul(v_, thirdBound_, r_, prec);
    arb_div_ui(v_, v_, 6, prec);
    arb_mul_2exp_si(f2_, f2_, -1);
    arb_add(v_, v_, f2_, prec);
    arb_mul(v_, v_, r_, prec);
    arb_add(v_, v_, f1_, prec);
    arb_mul(v_, v_, r_, prec);
    arb_add(v_, v_, f_, prec);
    // sqrt of the upper end (>= f >= 0), enlarged by 1 + 2^-52.
    arf_t upper;
    arf_init(upper);
    arb_get_ubound_arf(upper, v_, prec);
    if (arf_sgn(upper) < 0) arf_zero(upper);
    arb_set_arf(v_, upper);
    arf_clear(upper);
    arb_sqrt(v_, v_, prec);
    arb_set_ui(r_, 1);
    arb_mul_2exp_si(r_, r_, eClaimEnlargementExponent);
    arb_add_ui(r_, r_, 1, prec);
    arb_mul(v_, v_, r_, prec);
    return fArbUpper(v_);
  }

 private:
  // z = e(t), t = (m + u)/a, and P0, P1, P2 there.
  void atPoint(double u) {
    arb_set_d(t_, u);
    arb_add_ui(t_, t_, m_, prec);
    arb_div_ui(t_, t_, a_, prec);
    arb_mul_2exp_si(x_, t_, 1);
    arb_sin_cos_pi(sine_, cosine_, x_, prec);
    acb_set_arb_arb(z_, cosine_, sine_);
    acb_one(power_);
    acb_one(p0_);
    acb_zero(p1_);
    acb_zero(p2_);
    for (ulong k = 1; k < a_; ++k) {
      acb_mul(power_, power_, z_, prec);
      acb_add(p0_, p0_, power_, prec);
      acb_mul_ui(w_, power_, k, prec);
      acb_add(p1_, p1_, w_, prec);
      acb_mul_ui(w_, w_, k, prec);
      acb_add(p2_, p2_, w_, prec);
    }
  }

  unsigned a_, m_;
  arb_t tau_, thirdBound_, t_, x_, sine_, cosine_, f_, f1_, f2_, r_, v_;
  acb_t z_, power_, p0_, p1_, p2_, w_;
};

struct Pending {
  EClaimBox box;
  bool operator<(const Pending& other) const { return box.c < other.box.c; }
};

// Best first: the box with the largest claim is halved until every claim is at most
// (1 + margin) times the largest value of |P| proven in the class. The boxes then tile [0, 1].
std::vector<EClaimBox> fClassClaims(unsigned a, unsigned m, double margin, bool& finite) {
  ClassBound bound(a, m);
  double lower = std::fmax(bound.lowerAt(0.0), bound.lowerAt(1.0));
  std::priority_queue<Pending> pending;
  auto add = [&](double u0, double u1) {
    double centre = 0.0;
    const double c = bound.claim(u0, u1, centre);
    finite = finite && std::isfinite(c) && std::isfinite(centre);
    lower = std::fmax(lower, centre);
    pending.push({{u0, u1, c}});
  };
  add(0.0, 1.0);
  for (int split = 0; finite && split < maxSplits; ++split) {
    const EClaimBox top = pending.top().box;
    if (top.c <= lower * (1.0 + margin) || top.u1 - top.u0 < smallestWidth) break;
    pending.pop();
    const double middle = 0.5 * (top.u0 + top.u1);
    add(top.u0, middle);
    add(middle, top.u1);
  }
  std::vector<EClaimBox> boxes;
  for (; !pending.empty(); pending.pop()) boxes.push_back(pending.top().box);
  std::sort(boxes.begin(), boxes.end(),
            [](const EClaimBox& x, const EClaimBox& y) { return x.u0 < y.u0; });
  return boxes;
}

}  // namespace

double fEBoxClaim(unsigned a, unsigned m, double u0, double u1, double& centreLower) {
  ClassBound bound(a, m);
  return bound.claim(u0, u1, centreLower);
}

EClaims fEClaims(unsigned a, unsigned blocks, double margin, unsigned threads) {
  EClaims claims;
  claims.margin = margin;
  claims.classes.resize(a);
  claims.classMax.assign(a, 0.0);
  // The classes are independent: each is refined alone, whatever thread takes it.
  std::vector<char> finite(a, 1);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (unsigned m = 0; m < a; ++m) {
    bool classFinite = true;
    claims.classes[m] = fClassClaims(a, m, margin, classFinite);
    finite[m] = classFinite;
    for (const EClaimBox& box : claims.classes[m])
      claims.classMax[m] = std::fmax(claims.classMax[m], box.c);
  }
  for (char f : finite) claims.finite = claims.finite && f;
  std::vector<double> term(blocks);
  for (unsigned q = 0; q < a; ++q) {
    for (unsigned n = 0; n < blocks; ++n) term[n] = claims.classMax[(n + q) % a];
    const double sum = fSumUp(term.data(), term.size());
    claims.finite = claims.finite && std::isfinite(sum);
    if (q == 0 || sum > claims.upper) {
      claims.upper = sum;
      claims.q = q;
    }
  }
  return claims;
}

}  // namespace quorvex
