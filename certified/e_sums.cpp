#include "certified/e_sums.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "certified/e_rows.h"
#include "certified/mp_real.h"
#include "certified/phase_tables.h"
#include "certified/rounding_budget.h"

namespace quorvex {
namespace {

void fSetEConstants(const RunParameters& grid, EConstants& k) {
  MpReal invRho, t, twoPiH, twoPiHy;
  fSetInvRho(invRho.x);
  mpfr_mul_ui(k.fiveInvRho.x, invRho.x, 5, MPFR_RNDN);
  mpfr_mul_ui(k.tenInvRho.x, invRho.x, 10, MPFR_RNDN);
  mpfr_sqr(t.x, invRho.x, MPFR_RNDN);
  mpfr_mul_ui(k.twentyFiveInvRho2.x, t.x, 25, MPFR_RNDN);
  fSetStepPhases(grid, twoPiH.x, twoPiHy.x);
  // eA = 1 + 5 (2 pi H) + 25 (2 pi H)^2 / 2
  mpfr_sqr(t.x, twoPiH.x, MPFR_RNDN);
  mpfr_mul_d(t.x, t.x, 12.5, MPFR_RNDN);
  mpfr_mul_ui(k.eA.x, twoPiH.x, 5, MPFR_RNDN);
  mpfr_add(k.eA.x, k.eA.x, t.x, MPFR_RNDN);
  mpfr_add_ui(k.eA.x, k.eA.x, 1, MPFR_RNDN);
  // betaW = 2 pi h_y + 5 (2 pi)^2 h_y H
  mpfr_mul(t.x, twoPiH.x, twoPiHy.x, MPFR_RNDN);
  mpfr_mul_ui(t.x, t.x, 5, MPFR_RNDN);
  mpfr_add(k.betaW.x, twoPiHy.x, t.x, MPFR_RNDN);
  // betaYY = (2 pi h_y)^2 / 2
  mpfr_sqr(k.betaYY.x, twoPiHy.x, MPFR_RNDN);
  mpfr_div_2ui(k.betaYY.x, k.betaYY.x, 1, MPFR_RNDN);
}

// The error budget of the evaluation below at u = 2^-192 (docs/certified-bound.md §7): the
// same rules as the double loops, every MPFR operation being correctly rounded. The constants
// are the results of at most twelve correctly rounded operations on exact inputs, without
// cancellation worse than a factor 2 (1/rho is formed as 2/(5 + sqrt 29)); a relative error
// of 1000 u covers them with room.
EMargins fEMargins(double eAValue, double betaWValue, double betaYYValue) {
  const double u = std::ldexp(1.0, -static_cast<int>(tableBits));
  auto constant = [u](double c) { return RealBudget{c * 1.01, 1000.0 * u * c * 1.01}; };
  auto integer = [](double k) { return RealBudget{k, 0.0}; };
  const ComplexBudget root{1.0, u};
  ComplexBudget a{1.0, 0.0}, t1{0.0, 0.0}, t2{0.0, 0.0};
  for (int k = 1; k <= 4; ++k) {
    a = fAddBudget(a, root, u);
    t1 = fAddBudget(t1, fScaleBudget(integer(k), root, u), u);
    t2 = fAddBudget(t2, fScaleBudget(integer(k * k), root, u), u);
  }
  const RealBudget fiveInvRho = constant(0.963), tenInvRho = constant(1.926);
  const RealBudget twentyFiveInvRho2 = constant(0.928);
  const ComplexBudget w = fAddBudget(t1, fScaleBudget(fiveInvRho, a, u), u);
  const ComplexBudget v =
      fAddBudget(fAddBudget(t2, fScaleBudget(tenInvRho, t1, u), u), fScaleBudget(twentyFiveInvRho2, a, u), u);
  const RealBudget absA = fModulusBudget(a, u);
  RealBudget eabs = fMulBudget(absA, constant(eAValue), u);
  eabs = fAddBudget(eabs, fMulBudget(constant(betaWValue), fModulusBudget(w, u), u), u);
  eabs = fAddBudget(eabs, fMulBudget(constant(betaYYValue), fModulusBudget(v, u), u), u);
  return {fMargin(eabs.err), fMargin(absA.err)};
}

double fUp(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }
double fDown(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }

}  // namespace

void fSetERowSetup(const RunParameters& grid, ERowSetup& setup) {
  fSetEConstants(grid, setup.k);
  setup.margins = fEMargins(setup.k.eA.fNearest(), setup.k.betaW.fNearest(), setup.k.betaYY.fNearest());
  setup.rootCount = 5ul * grid.my;
}

void fERowSample(const ERowSetup& setup, unsigned long m, ERowSample& out) {
  const EConstants& k = setup.k;
  Level0Sums l0;
  MpReal wr, wi, vr, vi, x;
  fSetLevel0Sums(m, setup.rootCount, l0);
  const mpfr_t &ar = l0.ar.x, &ai = l0.ai.x, &t1r = l0.t1r.x, &t1i = l0.t1i.x;
  const mpfr_t &t2r = l0.t2r.x, &t2i = l0.t2i.x;
  // W = T1 + (5/rho) A
  fAddScaled(wr.x, t1r, k.fiveInvRho.x, ar);
  fAddScaled(wi.x, t1i, k.fiveInvRho.x, ai);
  // V = (T2 + (10/rho) T1) + (25/rho^2) A
  fAddScaled(vr.x, t2r, k.tenInvRho.x, t1r);
  fAddScaled(vr.x, vr.x, k.twentyFiveInvRho2.x, ar);
  fAddScaled(vi.x, t2i, k.tenInvRho.x, t1i);
  fAddScaled(vi.x, vi.x, k.twentyFiveInvRho2.x, ai);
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

ESums fCertifiedESums(const RunParameters& grid, unsigned threads) {
  ERowSetup setup;
  fSetERowSetup(grid, setup);

  // The block maxima of the five rows r = (n + q) mod 5 (§7), a row per thread: a maximum
  // does not depend on the order of its terms.
  double rowUpper[5], rowLower[5];
  bool rowFinite[5];
#pragma omp parallel for num_threads(std::min(std::max(threads, 1u), 5u)) schedule(static, 1)
  for (unsigned r = 0; r < 5; ++r) {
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

  // Block n of residue q is row (n + q) mod 5; sums in the order of n, rounded outward.
  ESums sums{};
  for (unsigned q = 0; q < 5; ++q) {
    double upper = 0.0, lower = 0.0;
    for (unsigned n = 0; n < eBlockCount; ++n) {
      upper = fUp(upper + rowUpper[(n + q) % 5]);
      lower = fDown(lower + rowLower[(n + q) % 5]);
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
