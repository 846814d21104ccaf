#include "certified/phase_tables.h"

#include <algorithm>
#include <cmath>

#include "certified/mp_real.h"
#include "certified/rounding_budget.h"

namespace quorvex {

namespace {

constexpr double unitRoundoff = 0x1p-53;
// Component error of a table entry per unit of its modulus bound M in {1, 5, 10, 30}
// (docs/certified-bound.md §3): the nearest double to a 192-bit value within 2^-150 of the
// exact one errs by at most half a unit in the last place of the binade below M, at most
// 0.8 u M (M = 5), plus 2^-150: within u M.
constexpr double entryError = unitRoundoff;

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
  t.entryError = entryError;
  const ComplexBudget unit{1.0, entryError};
  auto entry = [](double mag) { return ComplexBudget{mag, mag * entryError}; };
  auto integer = [](double k) { return RealBudget{k, 0.0}; };

  const ComplexBudget es = fMulBudget(unit, unit, u);  // e(s) = e(g) e((1 - 1/rho) b)
  const ComplexBudget v = fMulBudget(es, unit, u);     // v = e(s) e(y/rho) = (c1, s1)
  const ComplexBudget v2 = fMulBudget(v, v, u);        // v^2 = (c2, s2)
  // The level-1 sums in the frame turned by conj(v^2) (d_sums_simd.cpp). The doublings are
  // exact; the rules charge them a rounding all the same.
  auto add = [u](RealBudget x, RealBudget y) { return fAddBudget(x, y, u); };
  const RealBudget c1{1.0, v.err}, s1{1.0, v.err}, c2{1.0, v2.err}, s2{1.0, v2.err};
  const RealBudget p = add(c1, c2);
  const RealBudget r0 = add(RealBudget{1.0, 0.0}, add(p, p));  // 1 + 2 cos x + 2 cos 2x
  const RealBudget h = add(s1, add(s2, s2));
  const RealBudget tt = add(h, h);  // 2 sin x + 4 sin 2x
  const RealBudget c2x2 = add(c2, c2);
  const RealBudget k = add(c1, add(c2x2, c2x2));
  const RealBudget r0x2 = add(r0, r0);
  const RealBudget s2r = add(add(k, k), add(r0x2, r0x2));  // (2 cos x + 8 cos 2x) + 4 R0
  const RealBudget ttx2 = add(tt, tt);
  const RealBudget s2i = add(ttx2, ttx2);
  // conj(v^2) S1 = (2 R0, T), conj(v^2) S2 = (R2 + 4 R0, 4 T): moduli 10 and 30 at most.
  const ComplexBudget s1t{10.0, std::fmax(r0x2.err, tt.err)};
  const ComplexBudget s2t{30.0, std::fmax(s2r.err, s2i.err)};

  const ComplexBudget a = entry(5.0), t1 = entry(10.0), t2 = entry(30.0);
  const ComplexBudget b = entry(1.0);
  const ComplexBudget bt = fMulBudget(b, v2, u);  // B conj(v^2)
  const RealBudget absA{5.0, 5.0 * entryError};

  const ComplexBudget d = fAddBudget(fScaleBudget(r0, a, u), bt, u);
  const RealBudget dMod = fModulusBudget(d, u);
  const RealBudget g = fAddBudget(fMulBudget(fConstantBudget(t.k.alpha1), fModulusBudget(s1t, u), u),
                                  fMulBudget(fConstantBudget(t.k.alpha2), fModulusBudget(s2t, u), u), u);
  const ComplexBudget as1 = fMulBudget(a, s1t, u), as2 = fMulBudget(a, s2t, u);
  const ComplexBudget t1s1 = fMulBudget(t1, s1t, u);
  const ComplexBudget t1r0 = fScaleBudget(r0, t1, u), t2r0 = fScaleBudget(r0, t2, u);
  const ComplexBudget b5 = fScaleBudget(integer(5), bt, u), b25 = fScaleBudget(integer(25), bt, u);
  const RealBudget c1k = fConstantBudget(t.k.invRho), c2k = fConstantBudget(t.k.twoInvRho);
  const RealBudget c3k = fConstantBudget(t.k.invRho2);
  const ComplexBudget x1 = fAddBudget(fAddBudget(t1r0, fScaleBudget(c1k, as1, u), u), b5, u);
  const ComplexBudget x2 = fAddBudget(t1s1, fScaleBudget(c1k, as2, u), u);
  const ComplexBudget x3 = fAddBudget(
      fAddBudget(fAddBudget(t2r0, fScaleBudget(c2k, t1s1, u), u), fScaleBudget(c3k, as2, u), u), b25, u);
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

PhaseTables fPhaseTables(const RunParameters& grid, unsigned threads) {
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
  // Each entry is its own MPFR computation, so the entries do not depend on the threads.
#pragma omp parallel for num_threads(std::max(threads, 1u)) schedule(static)
  for (long j = 0; j < static_cast<long>(samples); ++j) {
    MpReal x;
    mpfr_set_ui(x.x, static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_div_ui(x.x, x.x, t.rootCount, MPFR_RNDN);
    mpfr_mul(x.x, x.x, invRho.x, MPFR_RNDN);
    fStoreE(x.x, t.wRe[j], t.wIm[j]);
  }

  // Level 0, with the pruning slack of §6.
  const std::size_t level0 = std::size_t{t.rootCount} + my + 1 + tablePad;
  for (std::vector<double>* column :
       {&t.aRe, &t.aIm, &t.t1Re, &t.t1Im, &t.t2Re, &t.t2Im, &t.absA, &t.slack})
    column->assign(level0, 0.0);
#pragma omp parallel for num_threads(std::max(threads, 1u)) schedule(static)
  for (long mm = 0; mm < static_cast<long>(t.rootCount); ++mm) {
    const unsigned m = static_cast<unsigned>(mm);
    Level0Sums l0;
    MpReal mod;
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
    // from the moduli rounded to double, plus the modulus error of the computed D, rounded
    // up (§6.1).
    MpReal absT1, absT2;
    mpfr_hypot(absT1.x, t1r, t1i, MPFR_RNDN);
    mpfr_hypot(absT2.x, t2r, t2i, MPFR_RNDN);
    const double absA = mod.fNearest();
    const double absT1d = absT1.fNearest(), absT2d = absT2.fNearest();
    // The double evaluation below, fewer than 30 roundings of relative error 2^-53 each on
    // inputs within 2^-52 relative of the exact moduli and constants, errs by less than
    // 2^-47 relative; the factor 1 + 2^-44 covers it, the term 2^-60 the absolute 2^-149 of
    // the entries (§6.1).
    const double yTerm = t.k.betaY * (5.0 * absT1d + 10.0 * absA * t.k.invRho + 5.0);
    const double gyTerm = t.k.betaGY * (10.0 * absT1d + 30.0 * absA * t.k.invRho);
    const double yyTerm =
        t.k.betaYY * (5.0 * absT2d + 20.0 * absT1d * t.k.invRho + 30.0 * absA * t.k.invRho2 + 25.0);
    t.slack[m] = ((yTerm + gyTerm + yyTerm) + t.dModulusError) * (1.0 + 0x1p-44) + 0x1p-60;
  }
  for (std::size_t i = t.rootCount; i < level0; ++i)
    for (std::vector<double>* column :
         {&t.aRe, &t.aIm, &t.t1Re, &t.t1Im, &t.t2Re, &t.t2Im, &t.absA, &t.slack})
      (*column)[i] = (*column)[i % t.rootCount];

  // B = e(zy/my), rounded once from 192 bits.
  for (std::vector<double>* column : {&t.eRe, &t.eIm})
    column->assign(std::size_t{my} + 1 + tablePad, 0.0);
  for (unsigned zy = 0; zy <= my; ++zy) {
    fSetRoot(zy, my, re.x, im.x);
    t.eRe[zy] = fRounded(re.x);
    t.eIm[zy] = fRounded(im.x);
  }

  // The seed tables: copies of the entries above at the seed samples.
  t.seedCount = fSeedCount(my);
  t.seedRow = static_cast<unsigned>(fSeedRow(my));
  t.seedWRe.assign(std::size_t{t.seedRow} * dBlockCount, 0.0);
  t.seedWIm.assign(t.seedWRe.size(), 0.0);
  t.seedERe.assign(t.seedRow, 0.0);
  t.seedEIm.assign(t.seedRow, 0.0);
  const std::vector<double>* level0Columns[] = {&t.aRe,  &t.aIm,  &t.t1Re, &t.t1Im,
                                                &t.t2Re, &t.t2Im, &t.absA};
  std::vector<double>* seedColumns[] = {&t.seedARe,  &t.seedAIm,  &t.seedT1Re, &t.seedT1Im,
                                        &t.seedT2Re, &t.seedT2Im, &t.seedAbsA};
  for (std::vector<double>* column : seedColumns) column->assign(std::size_t{t.seedRow} * 5, 0.0);
  for (unsigned i = 0; i < t.seedCount; ++i) {
    const unsigned zy = seedStride * i;
    for (unsigned n = 0; n < dBlockCount; ++n) {
      t.seedWRe[std::size_t{t.seedRow} * n + i] = t.wRe[std::size_t{my} * n + zy];
      t.seedWIm[std::size_t{t.seedRow} * n + i] = t.wIm[std::size_t{my} * n + zy];
    }
    t.seedERe[i] = t.eRe[zy];
    t.seedEIm[i] = t.eIm[zy];
    for (unsigned r = 0; r < 5; ++r)
      for (unsigned c = 0; c < 7; ++c)
        (*seedColumns[c])[std::size_t{t.seedRow} * r + i] = (*level0Columns[c])[std::size_t{my} * r + zy];
  }
  return t;
}

}  // namespace quorvex
