#include "certified/e_sums.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "certified/e_rows.h"
#include "certified/mp_real.h"
#include "certified/rounding_budget.h"

namespace quorvex {
namespace {

void fSetEConstants(const RunParameters& grid, unsigned a, EConstants& k) {
  MpReal invRho, t, twoPiH, twoPiHy;
  fSetInvRho(a, invRho.x);
  mpfr_mul_ui(k.aInvRho.x, invRho.x, a, MPFR_RNDN);
  mpfr_mul_ui(k.twoAInvRho.x, invRho.x, 2ul * a, MPFR_RNDN);
  mpfr_sqr(t.x, invRho.x, MPFR_RNDN);
  mpfr_mul_ui(k.a2InvRho2.x, t.x, static_cast<unsigned long>(a) * a, MPFR_RNDN);
  fSetStepPhases(grid, a, twoPiH.x, twoPiHy.x);
  // eA = 1 + a (2 pi H) + a^2 (2 pi H)^2 / 2 (a^2 / 2 is an exact double)
  mpfr_sqr(t.x, twoPiH.x, MPFR_RNDN);
  mpfr_mul_d(t.x, t.x, 0.5 * a * a, MPFR_RNDN);
  mpfr_mul_ui(k.eA.x, twoPiH.x, a, MPFR_RNDN);
  mpfr_add(k.eA.x, k.eA.x, t.x, MPFR_RNDN);
  mpfr_add_ui(k.eA.x, k.eA.x, 1, MPFR_RNDN);
  // betaW = 2 pi h_y + a (2 pi)^2 h_y H
  mpfr_mul(t.x, twoPiH.x, twoPiHy.x, MPFR_RNDN);
  mpfr_mul_ui(t.x, t.x, a, MPFR_RNDN);
  mpfr_add(k.betaW.x, twoPiHy.x, t.x, MPFR_RNDN);
  // betaYY = (2 pi h_y)^2 / 2
  mpfr_sqr(k.betaYY.x, twoPiHy.x, MPFR_RNDN);
  mpfr_div_2ui(k.betaYY.x, k.betaYY.x, 1, MPFR_RNDN);
}

// A magnitude rounded up to three decimals: 0.963, 1.926 and 0.928 for a/rho, 2a/rho and
// a^2/rho^2 at a = 5.
double fUpToThreeDecimals(double x) { return std::ceil(x * 1000.0) / 1000.0; }

// The error budget of the evaluation below at u = 2^-192 (docs/certified-bound.md §7): the
// same rules as the double loops, every MPFR operation being correctly rounded. The constants
// are the results of at most twelve correctly rounded operations on exact inputs, without
// cancellation worse than a factor 2 (1/rho is formed as 2/(a + sqrt(a^2 + 4)); 1 - 1/rho
// loses a factor 1.7 at a = 1, less at larger a); a relative error of 1000 u covers them with
// room, and the magnitudes of a/rho, 2a/rho, a^2/rho^2 rounded up to three decimals and 1 %
// more cover the exact ones.
EMargins fEMargins(const ERowSetup& setup) {
  const double u = std::ldexp(1.0, -static_cast<int>(tableBits));
  auto constant = [u](double c) { return RealBudget{c * 1.01, 1000.0 * u * c * 1.01}; };
  auto integer = [](double k) { return RealBudget{k, 0.0}; };
  const EConstants& k = setup.k;
  const ComplexBudget root{1.0, u};
  ComplexBudget a{1.0, 0.0}, t1{0.0, 0.0}, t2{0.0, 0.0};
  for (unsigned j = 1; j < setup.a; ++j) {
    a = fAddBudget(a, root, u);
    t1 = fAddBudget(t1, fScaleBudget(integer(j), root, u), u);
    t2 = fAddBudget(t2, fScaleBudget(integer(double(j) * j), root, u), u);
  }
  const RealBudget aInvRho = constant(fUpToThreeDecimals(k.aInvRho.fNearest()));
  const RealBudget twoAInvRho = constant(fUpToThreeDecimals(k.twoAInvRho.fNearest()));
  const RealBudget a2InvRho2 = constant(fUpToThreeDecimals(k.a2InvRho2.fNearest()));
  const ComplexBudget w = fAddBudget(t1, fScaleBudget(aInvRho, a, u), u);
  const ComplexBudget v =
      fAddBudget(fAddBudget(t2, fScaleBudget(twoAInvRho, t1, u), u), fScaleBudget(a2InvRho2, a, u), u);
  const RealBudget absA = fModulusBudget(a, u);
  RealBudget eabs = fMulBudget(absA, constant(k.eA.fNearest()), u);
  eabs = fAddBudget(eabs, fMulBudget(constant(k.betaW.fNearest()), fModulusBudget(w, u), u), u);
  eabs = fAddBudget(eabs, fMulBudget(constant(k.betaYY.fNearest()), fModulusBudget(v, u), u), u);
  return {fMargin(eabs.err), fMargin(absA.err)};
}

double fUp(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }
double fDown(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }

}  // namespace

void fSetERowSetup(const RunParameters& grid, const DigitBase& base, ERowSetup& setup) {
  setup.a = base.a;
  fSetEConstants(grid, base.a, setup.k);
  setup.margins = fEMargins(setup);
  setup.rootCount = static_cast<unsigned long>(base.a) * grid.my;
}

void fERowSample(const ERowSetup& setup, unsigned long m, ERowSample& out) {
  const EConstants& k = setup.k;
  Level0Sums l0;
  MpReal wr, wi, vr, vi, x;
  fSetLevel0Sums(setup.a, m, setup.rootCount, l0);
  const mpfr_t &ar = l0.ar.x, &ai = l0.ai.x, &t1r = l0.t1r.x, &t1i = l0.t1i.x;
  const mpfr_t &t2r = l0.t2r.x, &t2i = l0.t2i.x;
  // W = T1 + (a/rho) A
  fAddScaled(wr.x, t1r, k.aInvRho.x, ar);
  fAddScaled(wi.x, t1i, k.aInvRho.x, ai);
  // V = (T2 + (2a/rho) T1) + (a^2/rho^2) A
  fAddScaled(vr.x, t2r, k.twoAInvRho.x, t1r);
  fAddScaled(vr.x, vr.x, k.a2InvRho2.x, ar);
  fAddScaled(vi.x, t2i, k.twoAInvRho.x, t1i);
  fAddScaled(vi.x, vi.x, k.a2InvRho2.x, ai);
  // eabs = (|A| eA + betaW |W|) + betaYY |V|
  mpfr_hypot(out.absA.x, ar, ai, MPFR_RNDN);
  mpfr_mul(out.eabs.x, out.absA.x, k.eA.x, MPFR_RNDN);
  mpfr_hypot(x.x, wr.x, wi.x, MPFR_RNDN);
  mpfr_mul(x.x, x.x, k.betaW.x, MPFR_RNDN);
  mpfr_add(out.eabs.x, out.eabs.x, x.x, MPFR_RNDN);
  mpfr_hypot(x.x, vr.x, vi.x, MPFR_RNDN);
  mpfr_mul(x.x, x.x, k.betaYY.x, MPFR_RNDN);
  mpfr_add(out.eabs.x, out.eabs.x, x.x, MPFR_RNDN);
  // Outward: value plus (minus) its margin, converted to double in that direction.
  mpfr_add_d(out.upperValue.x, out.eabs.x, setup.margins.eabs, MPFR_RNDU);
  mpfr_sub_d(out.lowerValue.x, out.absA.x, setup.margins.absA, MPFR_RNDD);
  out.upper = mpfr_get_d(out.upperValue.x, MPFR_RNDU);
  out.lower = std::fmax(mpfr_get_d(out.lowerValue.x, MPFR_RNDD), 0.0);
}

ESums fCertifiedESums(const RunParameters& grid, const DigitBase& base, unsigned threads) {
  ERowSetup setup;
  fSetERowSetup(grid, base, setup);
  const unsigned a = base.a;

  // The block maxima of the a rows r = (n + q) mod a (§7), a row per thread: a maximum does
  // not depend on the order of its terms.
  double rowUpper[maxBase], rowLower[maxBase];
  bool rowFinite[maxBase];
#pragma omp parallel for num_threads(std::min(std::max(threads, 1u), a)) schedule(static, 1)
  for (unsigned r = 0; r < a; ++r) {
    ERowSample sample;
    rowUpper[r] = 0.0;
    rowLower[r] = 0.0;
    rowFinite[r] = true;
    for (unsigned zy = 0; zy <= grid.my; ++zy) {
      fERowSample(setup, (std::size_t{grid.my} * r + zy) % setup.rootCount, sample);
      // fmax would drop a NaN: each value is checked before it enters the maxima.
      rowFinite[r] = rowFinite[r] && mpfr_number_p(sample.eabs.x) && mpfr_number_p(sample.absA.x);
      rowUpper[r] = std::fmax(rowUpper[r], sample.upper);
      rowLower[r] = std::fmax(rowLower[r], sample.lower);
    }
  }

  fFreeMpfrCaches(std::min(std::max(threads, 1u), a));

  // Block n of residue q is row (n + q) mod a; sums in the order of n, rounded outward.
  ESums sums{};
  for (unsigned q = 0; q < a; ++q) {
    double upper = 0.0, lower = 0.0;
    for (unsigned n = 0; n <= base.eLastBlock; ++n) {
      upper = fUp(upper + rowUpper[(n + q) % a]);
      lower = fDown(lower + rowLower[(n + q) % a]);
    }
    sums.upper[q] = upper;
    sums.lower[q] = lower;
    sums.finite = sums.finite && rowFinite[q] && std::isfinite(upper) && std::isfinite(lower);
  }
  sums.eabsMargin = setup.margins.eabs;
  sums.absAMargin = setup.margins.absA;
  return sums;
}

}  // namespace quorvex
