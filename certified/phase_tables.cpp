#include "certified/phase_tables.h"

#include <algorithm>
#include <cmath>

#include "certified/mp_real.h"

namespace quorvex {

namespace {

constexpr double unitRoundoff = 0x1p-53;
// Component error of a table entry per unit of its modulus bound M in {1, a, s_1, s_2}
// (docs/certified-bound.md §3): the nearest double to a 192-bit value within 2^-150 of the
// exact one errs by at most half a unit in the last place of the binade below M, u 2^k with
// 2^k < M the largest power of two below M, or u M/2 for a power of two M, plus 2^-150: within
// u M, the whole number M - 2^k >= 1 leaving u to spare for the 2^-150.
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
BoundConstants fBoundConstants(const RunParameters& grid, unsigned a) {
  MpReal invRho, twoPiH, twoPiHy, t;
  fSetInvRho(a, invRho.x);
  BoundConstants k{};
  k.invRho = invRho.fNearest();
  mpfr_mul_2ui(t.x, invRho.x, 1, MPFR_RNDN);
  k.twoInvRho = t.fNearest();
  mpfr_sqr(t.x, invRho.x, MPFR_RNDN);
  k.invRho2 = t.fNearest();

  fSetStepPhases(grid, a, twoPiH.x, twoPiHy.x);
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

// x times an exact multiple k of the turned frame (a harmonic's j or j^2, C, C^2, 2 C, §5.1):
// no rounding for k = 1; k = 2^p, p >= 1, charged as p doublings, the form in which the loops
// may write them (exact in binary, charged a rounding each all the same); any other k as one
// rounded product.
RealBudget fMultipleBudget(double k, RealBudget x, double u) {
  if (k == 1.0) return x;
  int exponent = 0;
  if (std::frexp(k, &exponent) == 0.5 && exponent >= 2) {
    for (int p = 1; p < exponent; ++p) x = fAddBudget(x, x, u);
    return x;
  }
  return fMulBudget(RealBudget{k, 0.0}, x, u);
}

// The budget of the operation sequence of the vector loops (certified/d_sums_simd.cpp), step
// by step (docs/certified-bound.md §5.1), for the base of the tables. Sets the budget and the
// margins of the tables.
void fSetMargins(PhaseTables& t) {
  const double u = unitRoundoff;
  const TurnedFrame& f = t.frame;
  t.entryError = entryError;
  const ComplexBudget unit{1.0, entryError};
  auto entry = [](double mag) { return ComplexBudget{mag, mag * entryError}; };
  auto integer = [](double k) { return RealBudget{k, 0.0}; };
  auto add = [u](RealBudget x, RealBudget y) { return fAddBudget(x, y, u); };
  LoopBudget& s = t.budget;

  // e(s) = e(g) e((1 - 1/rho) b) (or its half); the first harmonic times e(y/rho) (or its
  // half); the next harmonics by one product each, with the first (odd a) or with
  // v = w^2 (even a). The frame is the last harmonic, 1 when there is none (a = 1).
  const ComplexBudget es = fMulBudget(unit, unit, u);
  const ComplexBudget first = fMulBudget(es, unit, u);
  const ComplexBudget step = f.halfTurns ? fMulBudget(first, first, u) : first;
  ComplexBudget harmonic = first;
  ComplexBudget frame{1.0, 0.0};
  // The sums over j > 0 of cos, j sin and j^2 cos of the harmonics.
  RealBudget cs{0.0, 0.0}, ts{0.0, 0.0}, rs{0.0, 0.0};
  for (unsigned i = 0; i < f.harmonics; ++i) {
    if (i > 0) harmonic = fMulBudget(harmonic, step, u);
    const RealBudget c{1.0, harmonic.err}, sn{1.0, harmonic.err};
    const RealBudget jsin = fMultipleBudget(f.j[i], sn, u);
    const RealBudget j2cos = fMultipleBudget(f.j2[i], c, u);
    cs = i == 0 ? c : add(cs, c);
    ts = i == 0 ? jsin : add(ts, jsin);
    rs = i == 0 ? j2cos : add(rs, j2cos);
    frame = harmonic;
  }
  // R0 = (1 +) (cs + cs), T = ts + ts, R2 = rs + rs; the doublings are exact, the rules charge
  // them a rounding all the same.
  const RealBudget r0 = f.harmonics == 0 ? RealBudget{1.0, 0.0}
                        : f.halfTurns    ? add(cs, cs)
                                         : add(RealBudget{1.0, 0.0}, add(cs, cs));
  const RealBudget tt = f.harmonics == 0 ? RealBudget{0.0, 0.0} : add(ts, ts);
  const RealBudget r2 = f.harmonics == 0 ? RealBudget{0.0, 0.0} : add(rs, rs);
  const RealBudget s2r = add(r2, fMultipleBudget(f.center2, r0, u));  // R2 + C^2 R0
  const RealBudget s1r = fMultipleBudget(f.center, r0, u);            // C R0
  const RealBudget s2i = fMultipleBudget(f.twoCenter, tt, u);         // 2 C T
  // The turned S1 = (C R0, T) and S2 = (R2 + C^2 R0, 2 C T), of moduli at most s_1 and s_2.
  const ComplexBudget s1t{f.s1, std::fmax(s1r.err, tt.err)};
  const ComplexBudget s2t{f.s2, std::fmax(s2r.err, s2i.err)};

  const ComplexBudget a = entry(f.s0), t1 = entry(f.s1), t2 = entry(f.s2);
  const ComplexBudget b = entry(1.0);
  const ComplexBudget bt = fMulBudget(b, frame, u);  // B conj(e(C x))
  const RealBudget absA{f.s0, f.s0 * entryError};

  const ComplexBudget d = fAddBudget(fScaleBudget(r0, a, u), bt, u);
  const RealBudget dMod = fModulusBudget(d, u);
  const RealBudget g = fAddBudget(fMulBudget(fConstantBudget(t.k.alpha1), fModulusBudget(s1t, u), u),
                                  fMulBudget(fConstantBudget(t.k.alpha2), fModulusBudget(s2t, u), u), u);
  const ComplexBudget as1 = fMulBudget(a, s1t, u), as2 = fMulBudget(a, s2t, u);
  const ComplexBudget t1s1 = fMulBudget(t1, s1t, u);
  const ComplexBudget t1r0 = fScaleBudget(r0, t1, u), t2r0 = fScaleBudget(r0, t2, u);
  const ComplexBudget ba = fScaleBudget(integer(f.base), bt, u);
  const ComplexBudget ba2 = fScaleBudget(integer(f.base2), bt, u);
  const RealBudget c1k = fConstantBudget(t.k.invRho), c2k = fConstantBudget(t.k.twoInvRho);
  const RealBudget c3k = fConstantBudget(t.k.invRho2);
  const ComplexBudget x1 = fAddBudget(fAddBudget(t1r0, fScaleBudget(c1k, as1, u), u), ba, u);
  const ComplexBudget x2 = fAddBudget(t1s1, fScaleBudget(c1k, as2, u), u);
  const ComplexBudget x3 = fAddBudget(
      fAddBudget(fAddBudget(t2r0, fScaleBudget(c2k, t1s1, u), u), fScaleBudget(c3k, as2, u), u), ba2, u);
  RealBudget dabs = fAddBudget(dMod, fMulBudget(absA, g, u), u);
  dabs = fAddBudget(dabs, fMulBudget(fConstantBudget(t.k.betaY), fModulusBudget(x1, u), u), u);
  dabs = fAddBudget(dabs, fMulBudget(fConstantBudget(t.k.betaGY), fModulusBudget(x2, u), u), u);
  dabs = fAddBudget(dabs, fMulBudget(fConstantBudget(t.k.betaYY), fModulusBudget(x3, u), u), u);
  s = {first, frame, r0, tt, s2r, s1t, s2t, bt, d, x1, x2, x3, g, dabs};
  // The margin is added in one rounded addition to a computed dabs of at most mag + err:
  // fl(x + m) >= x + m - u (x + m), so 4 u (mag + err) more covers that rounding (§5).
  t.dabsMargin = fMargin(dabs.err) + 4.0 * u * (dabs.mag + dabs.err);
  t.dModulusError = fMargin(1.5 * d.err);
  // G + gMargin is formed in one rounded addition, like the margin of dabs.
  t.gMargin = fMargin(g.err) + 4.0 * u * (g.mag + g.err);
}

}  // namespace

PhaseTables fPhaseTables(const RunParameters& grid, const DigitBase& base, unsigned threads) {
  PhaseTables t;
  t.grid = grid;
  t.base = base;
  t.frame = fTurnedFrame(base.a);
  const unsigned my = grid.my;
  const unsigned rows = base.a;                        // residue rows (n + q) mod a
  const unsigned dBlocks = base.dLastBlock + 1;
  const bool half = t.frame.halfTurns;
  t.rootCount = base.a * my;
  t.k = fBoundConstants(grid, base.a);
  fSetMargins(t);

  MpReal invRho, turns, re, im;
  fSetInvRho(base.a, invRho.x);

  // e(g) and e((1 - 1/rho) b), or their halves: the half of g = zg/mg is the root zg/(2 mg),
  // the half of a turn at tableBits is exact.
  t.gRe.resize(grid.mg + 1);
  t.gIm.resize(grid.mg + 1);
  for (unsigned zg = 0; zg <= grid.mg; ++zg) {
    fSetRoot(zg, (half ? 2ul : 1ul) * grid.mg, re.x, im.x);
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
    if (half) mpfr_div_2ui(turns.x, turns.x, 1, MPFR_RNDN);
    fStoreE(turns.x, t.bRe[zb], t.bIm[zb]);
  }

  // y/rho at j = my n + zy: j/(a my) times 1/rho (halved in half turns).
  const std::size_t samples = std::size_t{dBlocks} * my + 1;
  t.wRe.assign(samples + tablePad, 0.0);
  t.wIm.assign(samples + tablePad, 0.0);
  // Each entry is its own MPFR computation, so the entries do not depend on the threads.
#pragma omp parallel for num_threads(std::max(threads, 1u)) schedule(static)
  for (long j = 0; j < static_cast<long>(samples); ++j) {
    MpReal x;
    mpfr_set_ui(x.x, static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_div_ui(x.x, x.x, t.rootCount, MPFR_RNDN);
    mpfr_mul(x.x, x.x, invRho.x, MPFR_RNDN);
    if (half) mpfr_div_2ui(x.x, x.x, 1, MPFR_RNDN);
    fStoreE(x.x, t.wRe[j], t.wIm[j]);
  }

  // Level 0, with the pruning slack of §6.
  const TurnedFrame& f = t.frame;
  const std::size_t level0 = std::size_t{t.rootCount} + my + 1 + tablePad;
  for (std::vector<double>* column :
       {&t.aRe, &t.aIm, &t.t1Re, &t.t1Im, &t.t2Re, &t.t2Im, &t.absA, &t.slack})
    column->assign(level0, 0.0);
#pragma omp parallel for num_threads(std::max(threads, 1u)) schedule(static)
  for (long mm = 0; mm < static_cast<long>(t.rootCount); ++mm) {
    const unsigned m = static_cast<unsigned>(mm);
    Level0Sums l0;
    MpReal mod;
    fSetLevel0Sums(base.a, m, t.rootCount, l0);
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

    // slack = betaY (s_0 |T1| + s_1 |A|/rho + a) + betaGY (s_1 |T1| + s_2 |A|/rho)
    //       + betaYY (s_0 |T2| + 2 s_1 |T1|/rho + s_2 |A|/rho^2 + a^2),
    // from the moduli rounded to double, plus the modulus error of the computed D, rounded
    // up (§6.1). The integers s_L, a, a^2 are exact doubles.
    MpReal absT1, absT2;
    mpfr_hypot(absT1.x, t1r, t1i, MPFR_RNDN);
    mpfr_hypot(absT2.x, t2r, t2i, MPFR_RNDN);
    const double absA = mod.fNearest();
    const double absT1d = absT1.fNearest(), absT2d = absT2.fNearest();
    // The double evaluation below, fewer than 30 roundings of relative error 2^-53 each on
    // inputs within 2^-52 relative of the exact moduli and constants, errs by less than
    // 2^-47 relative; the factor 1 + 2^-44 covers it, the term 2^-60 the absolute 2^-149 of
    // the entries (§6.1).
    const double yTerm = t.k.betaY * (f.s0 * absT1d + f.s1 * absA * t.k.invRho + f.base);
    const double gyTerm = t.k.betaGY * (f.s1 * absT1d + f.s2 * absA * t.k.invRho);
    const double yyTerm = t.k.betaYY * (f.s0 * absT2d + (2.0 * f.s1) * absT1d * t.k.invRho +
                                        f.s2 * absA * t.k.invRho2 + f.base2);
    t.slack[m] = ((yTerm + gyTerm + yyTerm) + t.dModulusError) * (1.0 + 0x1p-44) + 0x1p-60;
  }
  for (std::size_t i = t.rootCount; i < level0; ++i)
    for (std::vector<double>* column :
         {&t.aRe, &t.aIm, &t.t1Re, &t.t1Im, &t.t2Re, &t.t2Im, &t.absA, &t.slack})
      (*column)[i] = (*column)[i % t.rootCount];

  // B = e(a y) = e(zy/my), since a y = n + zy/my; rounded once from 192 bits.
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
  t.seedWRe.assign(std::size_t{t.seedRow} * dBlocks, 0.0);
  t.seedWIm.assign(t.seedWRe.size(), 0.0);
  t.seedERe.assign(t.seedRow, 0.0);
  t.seedEIm.assign(t.seedRow, 0.0);
  const std::vector<double>* level0Columns[] = {&t.aRe,  &t.aIm,  &t.t1Re, &t.t1Im,
                                                &t.t2Re, &t.t2Im, &t.absA};
  std::vector<double>* seedColumns[] = {&t.seedARe,  &t.seedAIm,  &t.seedT1Re, &t.seedT1Im,
                                        &t.seedT2Re, &t.seedT2Im, &t.seedAbsA};
  for (std::vector<double>* column : seedColumns)
    column->assign(std::size_t{t.seedRow} * rows, 0.0);
  for (unsigned i = 0; i < t.seedCount; ++i) {
    const unsigned zy = seedStride * i;
    for (unsigned n = 0; n < dBlocks; ++n) {
      t.seedWRe[std::size_t{t.seedRow} * n + i] = t.wRe[std::size_t{my} * n + zy];
      t.seedWIm[std::size_t{t.seedRow} * n + i] = t.wIm[std::size_t{my} * n + zy];
    }
    t.seedERe[i] = t.eRe[zy];
    t.seedEIm[i] = t.eIm[zy];
    for (unsigned r = 0; r < rows; ++r)
      for (unsigned c = 0; c < 7; ++c)
        (*seedColumns[c])[std::size_t{t.seedRow} * r + i] = (*level0Columns[c])[std::size_t{my} * r + zy];
  }
  fFreeMpfrCaches(threads);
  return t;
}

}  // namespace quorvex
