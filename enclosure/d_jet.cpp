#include "enclosure/d_jet.h"

#include <acb.h>
#include <arb.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <unordered_map>

#include "base/digit_base.h"
#include "enclosure/arb_interval.h"

namespace quorvex {

namespace {

// 64 bits: one limb. The balls stay within a few units of 2^-60 relative, far below the
// tolerances of the search.
constexpr slong prec = 64;


// Arb variables of one thread, created once: the jet is evaluated millions of times. 1/rho
// belongs to the base last used (base), and is recomputed when the base changes.
struct Workspace {
  unsigned base = 0;
  arb_t rhoInverse, aRhoInverse, tau, tauSquared, x, sine, cosine, t;
  acb_t z[maxEncloseBase + 1], w[maxEncloseBase];  // powers of e(theta0) and e(theta1)
  acb_t a, a1, a2, b, b1, b2, e0;    // P, P'/(2 pi i), P''/(2 pi i)^2 at both phases; e(a theta0)
  acb_t dv, ds, dy, dss, dsy, dyy;   // D and its partials, divided by (2 pi)^order
  acb_t p, r;

  Workspace() {
    arb_init(rhoInverse); arb_init(aRhoInverse); arb_init(tau); arb_init(tauSquared); arb_init(x);
    arb_init(sine); arb_init(cosine); arb_init(t);
    for (auto& v : z) acb_init(v);
    for (auto& v : w) acb_init(v);
    for (acb_ptr v : {a, a1, a2, b, b1, b2, e0, dv, ds, dy, dss, dsy, dyy, p, r}) acb_init(v);
    arb_const_pi(tau, prec);
    arb_mul_2exp_si(tau, tau, 1);
    arb_sqr(tauSquared, tau, prec);
  }
  ~Workspace() {
    arb_clear(rhoInverse); arb_clear(aRhoInverse); arb_clear(tau); arb_clear(tauSquared);
    arb_clear(x);
    arb_clear(sine); arb_clear(cosine); arb_clear(t);
    for (auto& v : z) acb_clear(v);
    for (auto& v : w) acb_clear(v);
    for (acb_ptr v : {a, a1, a2, b, b1, b2, e0, dv, ds, dy, dss, dsy, dyy, p, r}) acb_clear(v);
  }
};

// The workspace of the calling thread, set to the base a.
Workspace& fWorkspace(unsigned a) {
  thread_local Workspace workspace;
  if (workspace.base != a) {
    // 1/rho = rho - a = (sqrt(a^2 + 4) - a)/2, from rho^2 = a rho + 1.
    arb_sqrt_ui(workspace.rhoInverse, a * a + 4, prec);
    arb_sub_ui(workspace.rhoInverse, workspace.rhoInverse, a, prec);
    arb_mul_2exp_si(workspace.rhoInverse, workspace.rhoInverse, -1);
    arb_div_ui(workspace.aRhoInverse, workspace.rhoInverse, a, prec);
    workspace.base = a;
  }
  return workspace;
}

// power[k] = e(k theta) for k = 0..count-1, from the phase theta (a ball). Each power is the
// product of the two halves of its exponent, so a ball's radius grows like k^1.5 rather than
// like 2^(k/2) in a chain of products by e(theta) (a product of rectangular balls may widen by
// sqrt 2): at k = 64 a few hundred units of 2^-64.
void fPowers(Workspace& ws, const arb_t theta, acb_t* power, int count) {
  arb_mul_2exp_si(ws.x, theta, 1);
  arb_sin_cos_pi(ws.sine, ws.cosine, ws.x, prec);
  acb_one(power[0]);
  if (count > 1) acb_set_arb_arb(power[1], ws.cosine, ws.sine);
  for (int k = 2; k < count; ++k) acb_mul(power[k], power[k / 2], power[k - k / 2], prec);
}

// P = sum z^k, P1 = sum k z^k, P2 = sum k^2 z^k over k = 0..a-1: P^(m) = (2 pi i)^m Pm.
void fFactor(Workspace& ws, acb_t* power, acb_t p, acb_t p1, acb_t p2) {
  acb_set(p, power[0]);
  acb_zero(p1);
  acb_zero(p2);
  for (ulong k = 1; k < ws.base; ++k) {
    acb_add(p, p, power[k], prec);
    acb_mul_ui(ws.r, power[k], k, prec);
    acb_add(p1, p1, ws.r, prec);
    acb_mul_ui(ws.r, power[k], k * k, prec);
    acb_add(p2, p2, ws.r, prec);
  }
}

// out = 2 Re(u conj(v)) (+ 2 Re(u2 conj(v2)) when given), times scale.
void fTwiceRealProduct(arb_t out, const acb_t u, const acb_t v, const arb_t scale,
                       const acb_t u2 = nullptr, const acb_t v2 = nullptr) {
  arb_mul(out, acb_realref(u), acb_realref(v), prec);
  arb_addmul(out, acb_imagref(u), acb_imagref(v), prec);
  if (u2 != nullptr) {
    arb_addmul(out, acb_realref(u2), acb_realref(v2), prec);
    arb_addmul(out, acb_imagref(u2), acb_imagref(v2), prec);
  }
  arb_mul_2exp_si(out, out, 1);
  if (scale != nullptr) arb_mul(out, out, scale, prec);
}

// Sets the level-0 factors A, A1, A2 and E0 at theta0 = y + q/a, y = ws.t.
void fLevel0(Workspace& ws, unsigned q) {
  const unsigned a = ws.base;
  arb_t theta;
  arb_init(theta);
  arb_set_ui(theta, q);
  arb_div_ui(theta, theta, a, prec);
  arb_add(theta, theta, ws.t, prec);
  fPowers(ws, theta, ws.z, static_cast<int>(a) + 1);
  fFactor(ws, ws.z, ws.a, ws.a1, ws.a2);
  acb_set(ws.e0, ws.z[a]);
  arb_clear(theta);
}

// Sets the level-1 factors B, B1, B2 at theta1 = s + y/rho, y = ws.t.
void fLevel1(Workspace& ws, double s) {
  const unsigned a = ws.base;
  arb_t theta;
  arb_init(theta);
  arb_mul(theta, ws.t, ws.rhoInverse, prec);
  arb_set_d(ws.x, s);  // exact
  arb_add(theta, theta, ws.x, prec);
  fPowers(ws, theta, ws.w, static_cast<int>(a));
  fFactor(ws, ws.w, ws.b, ws.b1, ws.b2);
  arb_clear(theta);
}

// Sets the level-1 factors B, B1, B2 at theta1 = sigma + u/(a rho), the phase of class m at y =
// (m + u)/a.
void fClassLevel1(Workspace& ws, double sigma, double u) {
  const unsigned a = ws.base;
  arb_t theta;
  arb_init(theta);
  arb_set_d(ws.x, u);  // exact
  arb_mul(theta, ws.x, ws.aRhoInverse, prec);
  arb_set_d(ws.x, sigma);  // exact
  arb_add(theta, theta, ws.x, prec);
  fPowers(ws, theta, ws.w, static_cast<int>(a));
  fFactor(ws, ws.w, ws.b, ws.b1, ws.b2);
  arb_clear(theta);
}

// Sets the level factors at theta0 = y + q/a and theta1 = s + y/rho, y = ws.t.
void fFactors(Workspace& ws, unsigned q, double s) {
  fLevel0(ws, q);
  fLevel1(ws, s);
}

// The level-0 factors of one box centre (class m, u) of the base ws.base, kept per thread: they do
// not depend on sigma, and the search bounds the same boxes in many cells (a child starts from
// its parent's live boxes). A copy of the balls that fLevel0 computes, so the jets are the
// same with the cache as without it. Cleared when full, when the base changes and when
// fRenewJetCache starts a new lifetime.
struct Level0Key {
  unsigned m;
  double u;
  bool operator==(const Level0Key& other) const {
    return m == other.m && std::memcmp(&u, &other.u, sizeof u) == 0;
  }
};
struct Level0KeyHash {
  std::size_t operator()(const Level0Key& key) const {
    std::uint64_t bits;
    std::memcpy(&bits, &key.u, sizeof bits);
    return std::hash<std::uint64_t>()(bits ^ (std::uint64_t{key.m} << 40));
  }
};
struct Level0Values {
  acb_t a, a1, a2, e0;
  Level0Values() {
    for (acb_ptr v : {a, a1, a2, e0}) acb_init(v);
  }
  ~Level0Values() {
    for (acb_ptr v : {a, a1, a2, e0}) acb_clear(v);
  }
  Level0Values(const Level0Values&) = delete;
  Level0Values& operator=(const Level0Values&) = delete;
};
struct Level0Cache {
  unsigned base = 0;
  unsigned lifetime = 0;
  std::unordered_map<Level0Key, Level0Values, Level0KeyHash> values;
};
constexpr std::size_t level0CacheEntries = std::size_t{1} << 16;
std::atomic<unsigned> level0CacheLifetime{0};

// fLevel0 of residue 0 at the centre (m, u) of class m, ws.t = (m + u)/a, from the cache when
// it holds it.
void fCachedLevel0(Workspace& ws, unsigned m, double u) {
  thread_local Level0Cache cache;
  const unsigned lifetime = level0CacheLifetime.load(std::memory_order_relaxed);
  if (cache.base != ws.base || cache.lifetime != lifetime ||
      cache.values.size() >= level0CacheEntries) {
    cache.values.clear();
    cache.base = ws.base;
    cache.lifetime = lifetime;
  }
  const auto [entry, inserted] = cache.values.try_emplace(Level0Key{m, u});
  Level0Values& values = entry->second;
  if (inserted) {
    fLevel0(ws, 0);
    acb_set(values.a, ws.a);
    acb_set(values.a1, ws.a1);
    acb_set(values.a2, ws.a2);
    acb_set(values.e0, ws.e0);
  } else {
    acb_set(ws.a, values.a);
    acb_set(ws.a1, values.a1);
    acb_set(ws.a2, values.a2);
    acb_set(ws.e0, values.e0);
  }
}

}  // namespace

void fRenewJetCache() { level0CacheLifetime.fetch_add(1, std::memory_order_relaxed); }

namespace {

// D and its partials from the level factors of the workspace, in units of 2 pi (i for the first
// order, -1 for the second): with d theta0/ds = 0, d theta0/dy = 1, d theta1/ds = 1 and
// d theta1/dy = 1/rho,
//   D      = A B + E0
//   D_s    = i  A B1
//   D_y    = i (A1 B + A B1/rho + a E0)
//   D_ss   = - A B2
//   D_sy   = -(A1 B1 + A B2/rho)
//   D_yy   = -(A2 B + 2 A1 B1/rho + A B2/rho^2 + a^2 E0)
void fPartials(Workspace& ws) {
  const unsigned a = ws.base;
  acb_mul(ws.dv, ws.a, ws.b, prec);
  acb_add(ws.dv, ws.dv, ws.e0, prec);

  acb_mul(ws.ds, ws.a, ws.b1, prec);  // A B1, used again below
  acb_mul_arb(ws.p, ws.ds, ws.rhoInverse, prec);
  acb_mul(ws.dy, ws.a1, ws.b, prec);
  acb_add(ws.dy, ws.dy, ws.p, prec);
  acb_mul_ui(ws.r, ws.e0, a, prec);
  acb_add(ws.dy, ws.dy, ws.r, prec);
  acb_mul_onei(ws.ds, ws.ds);
  acb_mul_onei(ws.dy, ws.dy);

  acb_mul(ws.dss, ws.a, ws.b2, prec);  // A B2
  acb_mul(ws.p, ws.a1, ws.b1, prec);   // A1 B1
  acb_mul_arb(ws.r, ws.dss, ws.rhoInverse, prec);
  acb_add(ws.dsy, ws.p, ws.r, prec);
  acb_mul_arb(ws.r, ws.r, ws.rhoInverse, prec);  // A B2/rho^2
  acb_mul(ws.dyy, ws.a2, ws.b, prec);
  acb_add(ws.dyy, ws.dyy, ws.r, prec);
  acb_mul_arb(ws.p, ws.p, ws.rhoInverse, prec);
  acb_mul_2exp_si(ws.p, ws.p, 1);
  acb_add(ws.dyy, ws.dyy, ws.p, prec);
  acb_mul_ui(ws.r, ws.e0, a * a, prec);
  acb_add(ws.dyy, ws.dyy, ws.r, prec);
  acb_neg(ws.dss, ws.dss);
  acb_neg(ws.dsy, ws.dsy);
  acb_neg(ws.dyy, ws.dyy);
}

// f = |D|^2, f_i = 2 Re(D_i conj D), f_ij = 2 Re(D_ij conj D + D_i conj D_j), from fPartials.
DJet fJetOfPartials(Workspace& ws) {
  DJet jet;
  arb_t value;
  arb_init(value);
  fTwiceRealProduct(value, ws.dv, ws.dv, nullptr);
  arb_mul_2exp_si(value, value, -1);
  jet.f = fArbInterval(value);
  fTwiceRealProduct(value, ws.ds, ws.dv, ws.tau);
  jet.fs = fArbInterval(value);
  fTwiceRealProduct(value, ws.dy, ws.dv, ws.tau);
  jet.fy = fArbInterval(value);
  fTwiceRealProduct(value, ws.dss, ws.dv, ws.tauSquared, ws.ds, ws.ds);
  jet.fss = fArbInterval(value);
  fTwiceRealProduct(value, ws.dsy, ws.dv, ws.tauSquared, ws.ds, ws.dy);
  jet.fsy = fArbInterval(value);
  fTwiceRealProduct(value, ws.dyy, ws.dv, ws.tauSquared, ws.dy, ws.dy);
  jet.fyy = fArbInterval(value);
  arb_clear(value);
  return jet;
}

// An upper bound of |x| scale, x one of the partials of fPartials.
double fModulusUp(const acb_t x, const arb_t scale) {
  arb_t value;
  arb_init(value);
  acb_abs(value, x, prec);
  if (scale != nullptr) arb_mul(value, value, scale, prec);
  const double bound = fArbUpper(value);
  arb_clear(value);
  return bound;
}

}  // namespace

Interval fBlockPhase(unsigned a, unsigned n) {
  Workspace& ws = fWorkspace(a);
  arb_t x;
  arb_init(x);
  arb_mul_ui(x, ws.aRhoInverse, n, prec);
  const Interval phase = fArbInterval(x);
  arb_clear(x);
  return phase;
}

ClassJet fClassJet(unsigned a, unsigned m, double sigma, double u) {
  Workspace& ws = fWorkspace(a);
  // Level 0 of class m is that of residue 0 in block m: theta0 = (m + u)/a, e(a theta0) = e(u).
  arb_set_d(ws.t, u);
  arb_add_ui(ws.t, ws.t, m, prec);
  arb_div_ui(ws.t, ws.t, a, prec);
  fCachedLevel0(ws, m, u);
  fClassLevel1(ws, sigma, u);
  fPartials(ws);
  ClassJet jet;
  jet.jet = fJetOfPartials(ws);
  jet.g = fModulusUp(ws.dv, nullptr);
  jet.gs = fModulusUp(ws.ds, ws.tau);
  jet.gy = fModulusUp(ws.dy, ws.tau);
  jet.gss = fModulusUp(ws.dss, ws.tauSquared);
  jet.gsy = fModulusUp(ws.dsy, ws.tauSquared);
  jet.gyy = fModulusUp(ws.dyy, ws.tauSquared);
  return jet;
}

Interval fDModulus(unsigned a, unsigned q, double s, double y) {
  Workspace& ws = fWorkspace(a);
  arb_set_d(ws.t, y);
  fFactors(ws, q, s);
  acb_mul(ws.dv, ws.a, ws.b, prec);
  acb_add(ws.dv, ws.dv, ws.e0, prec);
  arb_t value;
  arb_init(value);
  acb_abs(value, ws.dv, prec);
  const Interval modulus = fArbInterval(value);
  arb_clear(value);
  return modulus;
}

// An upper bound of |d^i/ds^i d^j/dy^j D| over all points: each of the a^2 terms
// e(j theta0 + k theta1), j, k < a, has modulus 1 and picks up (2 pi)^(i+j) k^i (j + k/rho)^j,
// and e(a theta0) picks up (2 pi a)^j when i = 0.
double fDDerivativeBound(unsigned a, unsigned is, unsigned iy) {
  Workspace& ws = fWorkspace(a);
  arb_t sum, term, factor;
  arb_init(sum);
  arb_init(term);
  arb_init(factor);
  arb_zero(sum);
  for (unsigned j = 0; j < a; ++j)
    for (unsigned k = 0; k < a; ++k) {
      arb_mul_ui(factor, ws.rhoInverse, k, prec);
      arb_add_ui(factor, factor, j, prec);
      arb_pow_ui(term, factor, iy, prec);
      arb_set_ui(factor, k);
      arb_pow_ui(factor, factor, is, prec);
      arb_mul(term, term, factor, prec);
      arb_add(sum, sum, term, prec);
    }
  if (is == 0) {
    arb_set_ui(term, a);
    arb_pow_ui(term, term, iy, prec);
    arb_add(sum, sum, term, prec);
  }
  arb_pow_ui(factor, ws.tau, is + iy, prec);
  arb_mul(sum, sum, factor, prec);
  const double bound = fArbUpper(sum);
  arb_clear(sum);
  arb_clear(term);
  arb_clear(factor);
  return bound;
}

const DDerivativeBounds& fDDerivativeBounds(unsigned a) {
  // Each base at its first call (about 10 a^2 ball operations), once whatever the threads.
  static std::array<DDerivativeBounds, maxEncloseBase + 1> bounds{};
  static std::array<std::once_flag, maxEncloseBase + 1> computed;
  std::call_once(computed[a], [a] {
    for (unsigned i = 0; i <= 3; ++i)
      for (unsigned j = 0; i + j <= 3; ++j) bounds[a].m[i][j] = fDDerivativeBound(a, i, j);
  });
  return bounds[a];
}

}  // namespace quorvex
