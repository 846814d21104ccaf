#include "certified/certified_remainder.h"

#include <gmp.h>
#include <mpfr.h>

#include <array>
#include <cstdint>

#include "certified/power_sum.h"
#include "certified/remainder_trace.h"
#include "remainder/index_tables.h"

namespace quorvex {

namespace {

// The precision of every Real, set by fCertifiedRemainder before it creates any; thread-local,
// so that calls on different threads keep their own.
thread_local mpfr_prec_t workingBits = certifiedRemainderBits;

// An MPFR number at the working precision, set to 0.
struct Real {
  mpfr_t v;
  Real() {
    mpfr_init2(v, workingBits);
    mpfr_set_zero(v, 1);
  }
  ~Real() { mpfr_clear(v); }
  Real(const Real&) = delete;
  Real& operator=(const Real&) = delete;
};

using WordBounds = std::array<Real, wordCodeCount>;

mpfr_rnd_t fOpposite(mpfr_rnd_t r) { return r == MPFR_RNDU ? MPFR_RNDD : MPFR_RNDU; }

// 1/rho = 2/(a + sqrt(a^2 + 4)), decreasing in sqrt(a^2 + 4): its end on side r divides in
// direction r by the denominator's end on the other side (section 5.2). No cancellation,
// unlike rho - a, so the end stays positive at any working precision.
void fInverseRho(unsigned a, mpfr_t out, mpfr_rnd_t r) {
  mpfr_sqrt_ui(out, static_cast<unsigned long>(a) * a + 4, fOpposite(r));
  mpfr_add_ui(out, out, a, fOpposite(r));
  mpfr_ui_div(out, 2, out, r);
}

// The phase coefficients of one level, ends on side r.
struct Phase {
  Real cg, cb, cy;
};

// Factor bounds (section 3.1): for a word with counts (ng, nb, ny) and length L,
//   |d^m Di_l| <= s_L x  and  |d^m Ei_l| <= a^L x,  x = cg^ng (2 pi)^L cb^nb cy^ny,
// s_L = sum_{k<a} k^L. Every operation is a product of non-negative numbers, increasing in each,
// so rounding each in direction r keeps the end on side r. mpfr_pow_ui(0, 0) = 1.
void fFactorBounds(const IndexTables& t, unsigned a, const Phase& c, const Real& twoPi,
                   mpfr_rnd_t r, WordBounds& di, WordBounds& ei) {
  Real x, p;
  for (int32_t m : t.valid4) {
    const unsigned long L = static_cast<unsigned long>(t.len4[m]);
    mpfr_pow_ui(x.v, c.cg.v, static_cast<unsigned long>(t.ng[m]), r);
    mpfr_pow_ui(p.v, twoPi.v, L, r);
    mpfr_mul(x.v, x.v, p.v, r);
    mpfr_pow_ui(p.v, c.cb.v, static_cast<unsigned long>(t.nb[m]), r);
    mpfr_mul(x.v, x.v, p.v, r);
    mpfr_pow_ui(p.v, c.cy.v, static_cast<unsigned long>(t.ny[m]), r);
    mpfr_mul(x.v, x.v, p.v, r);
    // Whole numbers, exact: s_3 = 14400 and a^3 = 4096 at a = 16 (100 and 125 at a = 5).
    const unsigned long s = fPowerSum(a, static_cast<unsigned>(L));
    unsigned long basePower = 1;
    for (unsigned long i = 0; i < L; ++i) basePower *= a;
    mpfr_mul_ui(di[m].v, x.v, s, r);
    mpfr_mul_ui(ei[m].v, x.v, basePower, r);
  }
}

// One summand's remainder (section 4): (1/3!) sum over the 27 words of length 3 of
// bound[m] h_g^ng h_b^nb h_y^ny, each term formed as bound[m] / (6 mg^ng mb^nb (a my)^ny) with
// the integer denominator exact in GMP, so only the division and the sum round (direction r).
void fSummandRemainder(const IndexTables& t, const RunParameters& grid, unsigned a,
                       const WordBounds& bound, mpfr_rnd_t r, mpfr_t out) {
  mpz_t den, step;
  mpz_init(den);
  mpz_init(step);
  Real term;
  mpfr_set_zero(out, 1);
  for (int32_t m : t.byLength4[3]) {
    mpz_set_ui(den, 6);
    mpz_ui_pow_ui(step, grid.mg, static_cast<unsigned long>(t.ng[m]));
    mpz_mul(den, den, step);
    mpz_ui_pow_ui(step, grid.mb, static_cast<unsigned long>(t.nb[m]));
    mpz_mul(den, den, step);
    mpz_ui_pow_ui(step, static_cast<unsigned long>(a) * grid.my,
                  static_cast<unsigned long>(t.ny[m]));
    mpz_mul(den, den, step);
    mpfr_div_z(term.v, bound[m].v, den, r);
    mpfr_add(out, out, term.v, r);
  }
  mpz_clear(step);
  mpz_clear(den);
}

// Every value of one end of drem and erem (section 5), at the working precision.
struct EndValues {
  Real twoPi;
  Phase level[2];
  Real cyOpposite;
  WordBounds di[2], ei[2], d2, e2;
  Real dSummand, eSummand, dsum, esum;
};

// drem and erem with every rounding in direction r: a lower end for MPFR_RNDD, an upper end
// for MPFR_RNDU (section 5).
void fRemainderEndValues(const IndexTables& t, const RunParameters& grid, const DigitBase& base,
                         mpfr_rnd_t r, EndValues& v) {
  mpfr_const_pi(v.twoPi.v, r);
  mpfr_mul_2ui(v.twoPi.v, v.twoPi.v, 1, r);  // exact

  // Level 0: the phase is y alone (cg = cb = 0, cy = 1), exact. Level 1: cg = 1, cy = 1/rho,
  // cb = 1 - 1/rho. cb decreases in 1/rho, so its end on side r is formed from the end of
  // 1/rho on the opposite side, the difference rounded in direction r (section 5.2).
  Phase* level = v.level;
  mpfr_set_ui(level[0].cy.v, 1, r);
  mpfr_set_ui(level[1].cg.v, 1, r);
  fInverseRho(base.a, level[1].cy.v, r);
  fInverseRho(base.a, v.cyOpposite.v, fOpposite(r));
  mpfr_ui_sub(level[1].cb.v, 1, v.cyOpposite.v, r);

  for (int l = 0; l < 2; ++l) fFactorBounds(t, base.a, level[l], v.twoPi, r, v.di[l], v.ei[l]);

  // Leibniz step (section 3.2): D_1 = Di_0, E_1 = Ei_0, and
  //   |d^m D_2| <= |d^m E_1| + sum over splits |d^p D_1| |d^s Di_1|,
  //   |d^m E_2| <= sum over splits |d^p D_1| |d^s Ei_1|,
  // sums of products of non-negative ends, all rounded in direction r.
  Real product;
  for (int32_t m : t.valid4) {
    const int32_t L = t.len4[m];
    mpfr_set(v.d2[m].v, v.ei[0][m].v, r);
    for (uint32_t j = 0; j < t.pow2[L]; ++j) {
      const int32_t M = t.byLength3[L][j];
      const int32_t p = t.split1[m][M];
      const int32_t s = t.split2[m][M];
      mpfr_mul(product.v, v.di[1][s].v, v.di[0][p].v, r);
      mpfr_add(v.d2[m].v, v.d2[m].v, product.v, r);
      mpfr_mul(product.v, v.ei[1][s].v, v.di[0][p].v, r);
      mpfr_add(v.e2[m].v, v.e2[m].v, product.v, r);
    }
  }

  // The block counts (section 4): the D sum runs over the blocks 0 ... dLastBlock, the E sum
  // over 0 ... eLastBlock, the integer parts of rho^2 + 1 and rho^3 + 1 (27 and 141 at a = 5).
  fSummandRemainder(t, grid, base.a, v.d2, r, v.dSummand.v);
  fSummandRemainder(t, grid, base.a, v.e2, r, v.eSummand.v);
  mpfr_mul_ui(v.dsum.v, v.dSummand.v, base.dLastBlock + 1, r);
  mpfr_mul_ui(v.esum.v, v.eSummand.v, base.eLastBlock + 1, r);
}

// The end converted to double in its direction.
double fEndDouble(const mpfr_t x, mpfr_rnd_t r) { return mpfr_get_d(x, r); }

RemainderEnclosure fRemainderEnd(const IndexTables& t, const RunParameters& grid,
                                 const DigitBase& base, mpfr_rnd_t r) {
  EndValues v;
  fRemainderEndValues(t, grid, base, r, v);
  RemainderEnclosure end;
  end.drem.lo = end.drem.hi = fEndDouble(v.dsum.v, r);
  end.erem.lo = end.erem.hi = fEndDouble(v.esum.v, r);
  return end;
}

}  // namespace

RemainderEnclosure fCertifiedRemainder(const RunParameters& grid, const DigitBase& base,
                                       long precisionBits) {
  workingBits = static_cast<mpfr_prec_t>(precisionBits);
  const IndexTables tables = fIndexTables();
  const RemainderEnclosure lower = fRemainderEnd(tables, grid, base, MPFR_RNDD);
  const RemainderEnclosure upper = fRemainderEnd(tables, grid, base, MPFR_RNDU);
  RemainderEnclosure result;
  result.drem = {lower.drem.lo, upper.drem.hi};
  result.erem = {lower.erem.lo, upper.erem.hi};
  return result;
}

RemainderTrace::RemainderTrace() {
  for (mpfr_t* x : {&twoPi, &invRho, &invRhoOpposite, &cb, &dSummand, &eSummand, &drem, &erem})
    mpfr_init2(*x, remainderTraceBits);
  for (int m = 0; m < wordCodeCount; ++m) {
    for (int l = 0; l < 2; ++l) {
      mpfr_init2(di[l][m], remainderTraceBits);
      mpfr_init2(ei[l][m], remainderTraceBits);
    }
    mpfr_init2(d2[m], remainderTraceBits);
    mpfr_init2(e2[m], remainderTraceBits);
  }
}

RemainderTrace::~RemainderTrace() {
  for (mpfr_t* x : {&twoPi, &invRho, &invRhoOpposite, &cb, &dSummand, &eSummand, &drem, &erem})
    mpfr_clear(*x);
  for (int m = 0; m < wordCodeCount; ++m) {
    for (int l = 0; l < 2; ++l) {
      mpfr_clear(di[l][m]);
      mpfr_clear(ei[l][m]);
    }
    mpfr_clear(d2[m]);
    mpfr_clear(e2[m]);
  }
}

void fTraceRemainderEnd(const RunParameters& grid, const DigitBase& base, long precisionBits,
                        mpfr_rnd_t r, RemainderTrace& out) {
  workingBits = static_cast<mpfr_prec_t>(precisionBits);
  const IndexTables tables = fIndexTables();
  EndValues v;
  fRemainderEndValues(tables, grid, base, r, v);
  // Exact copies: the trace's precision is at least the working one.
  mpfr_set(out.twoPi, v.twoPi.v, MPFR_RNDN);
  mpfr_set(out.invRho, v.level[1].cy.v, MPFR_RNDN);
  mpfr_set(out.invRhoOpposite, v.cyOpposite.v, MPFR_RNDN);
  mpfr_set(out.cb, v.level[1].cb.v, MPFR_RNDN);
  for (int m = 0; m < wordCodeCount; ++m) {
    for (int l = 0; l < 2; ++l) {
      mpfr_set(out.di[l][m], v.di[l][m].v, MPFR_RNDN);
      mpfr_set(out.ei[l][m], v.ei[l][m].v, MPFR_RNDN);
    }
    mpfr_set(out.d2[m], v.d2[m].v, MPFR_RNDN);
    mpfr_set(out.e2[m], v.e2[m].v, MPFR_RNDN);
  }
  mpfr_set(out.dSummand, v.dSummand.v, MPFR_RNDN);
  mpfr_set(out.eSummand, v.eSummand.v, MPFR_RNDN);
  mpfr_set(out.drem, v.dsum.v, MPFR_RNDN);
  mpfr_set(out.erem, v.esum.v, MPFR_RNDN);
  out.dremDouble = fEndDouble(v.dsum.v, r);
  out.eremDouble = fEndDouble(v.esum.v, r);
}

}  // namespace quorvex
