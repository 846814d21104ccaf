#include "certified/phase_tables.h"

#include <cmath>

#include "certified/mp_real.h"
#include "certified/rounding_budget.h"

namespace quorvex {

namespace {

constexpr double unitRoundoff = 0x1p-53;
// Component error of a table entry of modulus at most 1 (docs/certified-bound.md §3): the
// nearest double to a 192-bit value within 2^-150 of the exact one.
constexpr double entryError = unitRoundoff * (1.0 + 0x1p-60);

// e(x) from x in turns: cos(2 pi x) = cospi(2 x), each correctly rounded at tableBits.
void fStoreE(const mpfr_t turns, double& re, double& im) {
  MpReal twice, c, s;
  mpfr_mul_2ui(twice.x, turns, 1, MPFR_RNDN);  // exact
  mpfr_cospi(c.x, twice.x, MPFR_RNDN);
  mpfr_sinpi(s.x, twice.x, MPFR_RNDN);
  re = c.fNearest();
  im = s.fNearest();
}

// e(m/n) for whole m, n: correctly rounded (mpfr_cosu, mpfr_sinu) at tableBits.
void fSetRoot(unsigned long m, unsigned long n, mpfr_t re, mpfr_t im) {
  MpReal arg;
  mpfr_set_ui(arg.x, m % n, MPFR_RNDN);
  mpfr_cosu(re, arg.x, n, MPFR_RNDN);
  mpfr_sinu(im, arg.x, n, MPFR_RNDN);
}

double fRounded(const mpfr_t x) { return mpfr_get_d(x, MPFR_RNDN); }

// The constants of BoundConstants at tableBits, rounded to nearest (§2).
BoundConstants fBoundConstants(const RunParameters& grid) {
  MpReal invRho, twoPiH, twoPiHy, t;
  fSetInvRho(invRho.x);
  BoundConstants k{};
  k.invRho = invRho.fNearest();
  mpfr_mul_2ui(t.x, invRho.x, 1, MPFR_RNDN);
  k.twoInvRho = t.fNearest();
  mpfr_sqr(t.x, invRho.x, MPFR_RNDN);
  k.invRho2 = t.fNearest();

  fSetStepPhases(grid, twoPiH.x, twoPiHy.x);
  k.alpha1 = twoPiH.fNearest();
  k.betaY = twoPiHy.fNearest();
  mpfr_sqr(t.x, twoPiH.x, MPFR_RNDN);
  mpfr_div_2ui(t.x, t.x, 1, MPFR_RNDN);
  k.alpha2 = t.fNearest();
  mpfr_mul(t.x, twoPiH.x, twoPiHy.x, MPFR_RNDN);  // (2 pi)^2 h_y H
  k.betaGY = t.fNearest();
  mpfr_sqr(t.x, twoPiHy.x, MPFR_RNDN);
  mpfr_div_2ui(t.x, t.x, 1, MPFR_RNDN);
  k.betaYY = t.fNearest();
  return k;
}

// A constant rounded to nearest: its exact value is within u |c^| (1 + 2u) of c^.
RealBudget fConstantBudget(double c) {
  const double mag = std::fabs(c) * (1.0 + 2.0 * unitRoundoff);
  return {mag, unitRoundoff * mag};
}

// The budget of the operation sequence of the vector loops (certified/d_sums_simd.cpp), step
// by step (docs/certified-bound.md §5). Sets the two margins of the tables.
void fSetMargins(PhaseTables& t) {
  const double u = unitRoundoff;
  const ComplexBudget unit{1.0, entryError};
  auto entry = [](double mag) { return ComplexBudget{mag, mag * entryError}; };
  auto integer = [](double k) { return RealBudget{k, 0.0}; };

  const ComplexBudget es = fMulBudget(unit, unit, u);  // e(s) = e(g) e((1 - 1/rho) b)
  const ComplexBudget v = fMulBudget(es, unit, u);     // v = e(s) e(y/rho)
  const ComplexBudget v2 = fMulBudget(v, v, u);
  const ComplexBudget v3 = fMulBudget(v2, v, u);
  const ComplexBudget v4 = fMulBudget(v2, v2, u);
  const ComplexBudget one{1.0, 0.0};
  const ComplexBudget s0 =
      fAddBudget(fAddBudget(fAddBudget(fAddBudget(one, v, u), v2, u), v3, u), v4, u);
  const ComplexBudget s1 = fAddBudget(
      fAddBudget(fAddBudget(v, fScaleBudget(integer(2), v2, u), u), fScaleBudget(integer(3), v3, u), u),
      fScaleBudget(integer(4), v4, u), u);
  const ComplexBudget s2 = fAddBudget(
      fAddBudget(fAddBudget(v, fScaleBudget(integer(4), v2, u), u), fScaleBudget(integer(9), v3, u), u),
      fScaleBudget(integer(16), v4, u), u);

  const ComplexBudget a = entry(5.0), t1 = entry(10.0), t2 = entry(30.0);
  const ComplexBudget b = entry(1.0), b5 = entry(5.0), b25 = entry(25.0);
  const RealBudget absA{5.0, 5.0 * entryError};

  const ComplexBudget d = fAddBudget(fMulBudget(a, s0, u), b, u);
  const RealBudget dMod = fModulusBudget(d, u);
  const RealBudget g = fAddBudget(fMulBudget(fConstantBudget(t.k.alpha1), fModulusBudget(s1, u), u),
                                  fMulBudget(fConstantBudget(t.k.alpha2), fModulusBudget(s2, u), u), u);
  const ComplexBudget as1 = fMulBudget(a, s1, u), as2 = fMulBudget(a, s2, u);
  const ComplexBudget t1s0 = fMulBudget(t1, s0, u), t1s1 = fMulBudget(t1, s1, u);
  const ComplexBudget t2s0 = fMulBudget(t2, s0, u);
  const RealBudget c1 = fConstantBudget(t.k.invRho), c2 = fConstantBudget(t.k.twoInvRho);
  const RealBudget c3 = fConstantBudget(t.k.invRho2);
  const ComplexBudget x1 = fAddBudget(fAddBudget(t1s0, fScaleBudget(c1, as1, u), u), b5, u);
  const ComplexBudget x2 = fAddBudget(t1s1, fScaleBudget(c1, as2, u), u);
  const ComplexBudget x3 = fAddBudget(
      fAddBudget(fAddBudget(t2s0, fScaleBudget(c2, t1s1, u), u), fScaleBudget(c3, as2, u), u), b25, u);
  RealBudget dabs = fAddBudget(dMod, fMulBudget(absA, g, u), u);
  dabs = fAddBudget(dabs, fMulBudget(fConstantBudget(t.k.betaY), fModulusBudget(x1, u), u), u);
  dabs = fAddBudget(dabs, fMulBudget(fConstantBudget(t.k.betaGY), fModulusBudget(x2, u), u), u);
  dabs = fAddBudget(dabs, fMulBudget(fConstantBudget(t.k.betaYY), fModulusBudget(x3, u), u), u);

  // The margin is added in one rounded addition to a computed dabs of at most mag + err:
  // fl(x + m) >= x + m - u (x + m), so 4 u (mag + err) more covers that rounding (§5).
  t.dabsMargin = fMargin(dabs.err) + 4.0 * u * (dabs.mag + dabs.err);
  t.dModulusError = fMargin(1.5 * d.err);
  // G + gMargin is formed in one rounded addition, like the margin of dabs.
  t.gMargin = fMargin(g.err) + 4.0 * u * (g.mag + g.err);
}

}  // namespace

PhaseTables fPhaseTables(const RunParameters& grid) {
  PhaseTables t;
  t.grid = grid;
  const unsigned my = grid.my;
  t.rootCount = 5 * my;
  t.k = fBoundConstants(grid);
  fSetMargins(t);

  MpReal invRho, turns, re, im;
  fSetInvRho(invRho.x);

  t.gRe.resize(grid.mg + 1);
  t.gIm.resize(grid.mg + 1);
  for (unsigned zg = 0; zg <= grid.mg; ++zg) {
    fSetRoot(zg, grid.mg, re.x, im.x);
    t.gRe[zg] = fRounded(re.x);
    t.gIm[zg] = fRounded(im.x);
  }
  t.bRe.resize(grid.mb + 1);
  t.bIm.resize(grid.mb + 1);
  for (unsigned zb = 0; zb <= grid.mb; ++zb) {
    // (1 - 1/rho) zb/mb
    mpfr_ui_sub(turns.x, 1, invRho.x, MPFR_RNDN);
    mpfr_mul_ui(turns.x, turns.x, zb, MPFR_RNDN);
    mpfr_div_ui(turns.x, turns.x, grid.mb, MPFR_RNDN);
    fStoreE(turns.x, t.bRe[zb], t.bIm[zb]);
  }

  // y/rho at j = my n + zy: j/(5 my) times 1/rho.
  const std::size_t samples = std::size_t{dBlockCount} * my + 1;
  t.wRe.assign(samples + tablePad, 0.0);
  t.wIm.assign(samples + tablePad, 0.0);
  for (std::size_t j = 0; j < samples; ++j) {
    mpfr_set_ui(turns.x, j, MPFR_RNDN);
    mpfr_div_ui(turns.x, turns.x, t.rootCount, MPFR_RNDN);
    mpfr_mul(turns.x, turns.x, invRho.x, MPFR_RNDN);
    fStoreE(turns.x, t.wRe[j], t.wIm[j]);
  }

  // Level 0, with the pruning slack of §6.
  const std::size_t level0 = std::size_t{t.rootCount} + my + 1 + tablePad;
  for (std::vector<double>* column :
       {&t.aRe, &t.aIm, &t.t1Re, &t.t1Im, &t.t2Re, &t.t2Im, &t.absA, &t.slack})
    column->assign(level0, 0.0);
  Level0Sums l0;
  MpReal mod, w;
  for (unsigned m = 0; m < t.rootCount; ++m) {
    fSetLevel0Sums(m, t.rootCount, l0);
    const mpfr_t &ar = l0.ar.x, &ai = l0.ai.x, &t1r = l0.t1r.x, &t1i = l0.t1i.x;
    const mpfr_t &t2r = l0.t2r.x, &t2i = l0.t2i.x;
    t.aRe[m] = fRounded(ar);
    t.aIm[m] = fRounded(ai);
    t.t1Re[m] = fRounded(t1r);
    t.t1Im[m] = fRounded(t1i);
    t.t2Re[m] = fRounded(t2r);
    t.t2Im[m] = fRounded(t2i);
    mpfr_hypot(mod.x, ar, ai, MPFR_RNDN);
    t.absA[m] = mod.fNearest();

    // slack = betaY (5 |T1| + 10 |A|/rho + 5) + betaGY (10 |T1| + 30 |A|/rho)
    //       + betaYY (5 |T2| + 20 |T1|/rho + 30 |A|/rho^2 + 25),
    // from the 192-bit values (within 2^-140 of the exact ones), plus 2^-100, plus the
    // modulus error of the computed D, rounded up (§6).
    MpReal absT1, absT2;
    mpfr_hypot(absT1.x, t1r, t1i, MPFR_RNDN);
    mpfr_hypot(absT2.x, t2r, t2i, MPFR_RNDN);
    const double absA = mod.fNearest();
    const double absT1d = absT1.fNearest(), absT2d = absT2.fNearest();
    // The double products below are over-estimated by the relative factor 1 + 2^-30, far
    // above their rounding (fewer than 30 operations of relative error 2^-53 each).
    const double yTerm = t.k.betaY * (5.0 * absT1d + 10.0 * absA * t.k.invRho + 5.0);
    const double gyTerm = t.k.betaGY * (10.0 * absT1d + 30.0 * absA * t.k.invRho);
    const double yyTerm =
        t.k.betaYY * (5.0 * absT2d + 20.0 * absT1d * t.k.invRho + 30.0 * absA * t.k.invRho2 + 25.0);
    t.slack[m] = ((yTerm + gyTerm + yyTerm) + t.dModulusError) * (1.0 + 0x1p-30) + 0x1p-60;
  }
  for (std::size_t i = t.rootCount; i < level0; ++i)
    for (std::vector<double>* column :
         {&t.aRe, &t.aIm, &t.t1Re, &t.t1Im, &t.t2Re, &t.t2Im, &t.absA, &t.slack})
      (*column)[i] = (*column)[i % t.rootCount];

  // B = e(zy/my) and its multiples 5 B, 25 B, each rounded once from 192 bits.
  for (std::vector<double>* column : {&t.eRe, &t.eIm, &t.e5Re, &t.e5Im, &t.e25Re, &t.e25Im})
    column->assign(std::size_t{my} + 1 + tablePad, 0.0);
  for (unsigned zy = 0; zy <= my; ++zy) {
    fSetRoot(zy, my, re.x, im.x);
    t.eRe[zy] = fRounded(re.x);
    t.eIm[zy] = fRounded(im.x);
    mpfr_mul_ui(w.x, re.x, 5, MPFR_RNDN);
    t.e5Re[zy] = w.fNearest();
    mpfr_mul_ui(w.x, im.x, 5, MPFR_RNDN);
    t.e5Im[zy] = w.fNearest();
    mpfr_mul_ui(w.x, re.x, 25, MPFR_RNDN);
    t.e25Re[zy] = w.fNearest();
    mpfr_mul_ui(w.x, im.x, 25, MPFR_RNDN);
    t.e25Im[zy] = w.fNearest();
  }
  return t;
}

}  // namespace quorvex
