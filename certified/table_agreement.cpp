#include "certified/table_agreement.h"

#include <acb.h>
#include <arb.h>
#include <flint/fmpq.h>
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "certified/mp_real.h"

namespace quorvex {

namespace {

// Arb's working precision: ball radii near 2^-250, far below the distances checked.
constexpr slong arbBits = 256;

// A few Arb balls owned for one scope.
struct Balls {
  arb_ptr v;
  slong n;
  explicit Balls(slong count) : v(_arb_vec_init(count)), n(count) {}
  ~Balls() { _arb_vec_clear(v, n); }
  Balls(const Balls&) = delete;
  Balls& operator=(const Balls&) = delete;
  arb_ptr operator[](slong i) const { return v + i; }
};

// Whether the double d lies within ulp(d)/2 + 2^-149 of some point of the ball `exact`
// (ulp(d) the spacing above |d|; docs/certified-bound.md §3.1). A NaN or an infinity never does.
bool fDoubleAgrees(const arb_t exact, double d) {
  if (!std::isfinite(d)) return false;
  arb_t difference;
  arf_t low, allowed, half;
  arb_init(difference);
  arf_init(low);
  arf_init(allowed);
  arf_init(half);
  arb_set_d(difference, d);  // exact
  arb_sub(difference, difference, exact, arbBits);
  arb_get_abs_lbound_arf(low, difference, arbBits);  // <= |d - x| for every x in the ball
  const double magnitude = std::fabs(d);
  const int exponent = magnitude < DBL_MIN ? -1022 : std::ilogb(magnitude);
  arf_set_si_2exp_si(half, 1, exponent - 53);  // half the spacing 2^(exponent - 52)
  arf_set_si_2exp_si(allowed, 1, -149);
  arf_add(allowed, allowed, half, ARF_PREC_EXACT, ARF_RND_DOWN);
  const bool agrees = arf_cmp(low, allowed) <= 0;
  arb_clear(difference);
  arf_clear(low);
  arf_clear(allowed);
  arf_clear(half);
  return agrees;
}

// Whether the tableBits-bit MPFR value r lies within half a unit of its last bit of some point
// of the ball: a correctly rounded r does.
bool fMpfrAgrees(const arb_t exact, const mpfr_t r) {
  if (!mpfr_number_p(r)) return false;
  arb_t difference;
  arf_t low, allowed;
  arb_init(difference);
  arf_init(low);
  arf_init(allowed);
  arf_set_mpfr(arb_midref(difference), r);  // exact
  arb_sub(difference, difference, exact, arbBits);
  arb_get_abs_lbound_arf(low, difference, arbBits);
  // r = f 2^e with 1/2 <= |f| < 1 (MPFR's exponent): its last bit weighs 2^(e - tableBits).
  if (!mpfr_zero_p(r)) arf_set_si_2exp_si(allowed, 1, mpfr_get_exp(r) - tableBits - 1);
  const bool agrees = arf_cmp(low, allowed) <= 0;
  arb_clear(difference);
  arf_clear(low);
  arf_clear(allowed);
  return agrees;
}

std::string fBallText(const arb_t x) {
  char* text = arb_get_str(x, 30, 0);
  std::string result = text;
  flint_free(text);
  return result;
}

std::string fHexFloat(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

// e(p/q) for whole p, q: cos and sin of pi (2p/q), from the exact rational.
void fRationalE(arb_t re, arb_t im, unsigned long p, unsigned long q) {
  fmpq_t turns;
  fmpq_init(turns);
  fmpq_set_ui(turns, 2 * p, q);
  arb_sin_cos_pi_fmpq(im, re, turns, arbBits);
  fmpq_clear(turns);
}

// e(x) for a ball x of turns.
void fBallE(arb_t re, arb_t im, const arb_t turns) {
  arb_t twice;
  arb_init(twice);
  arb_mul_2exp_si(twice, turns, 1);
  arb_sin_cos_pi(im, re, twice, arbBits);
  arb_clear(twice);
}

// 1/rho = 2/(a + sqrt(a^2 + 4)).
void fInverseRho(unsigned a, arb_t out) {
  arb_sqrt_ui(out, static_cast<unsigned long>(a) * a + 4, arbBits);
  arb_add_ui(out, out, a, arbBits);
  arb_ui_div(out, 2, out, arbBits);
}

// One table: rows 0..count-1, each row's stored doubles in `columns`, and the function that
// sets the balls of the exact values of row i, one per column.
struct Table {
  std::string name;
  std::string index;
  long count;
  std::vector<std::pair<const char*, const double*>> columns;  // (what, values)
  std::function<void(long, const Balls&)> exact;
};

// The first (row, column) that disagrees, or "" (rows spread over the threads; the first
// failing row is the least one, whatever the threads).
std::string fCheckTable(const Table& table, unsigned threads) {
  const slong width = static_cast<slong>(table.columns.size());
  long first = table.count;
#pragma omp parallel num_threads(std::max(threads, 1u))
  {
    const Balls exact(width);
#pragma omp for schedule(static) reduction(min : first)
    for (long i = 0; i < table.count; ++i) {
      if (i >= first) continue;
      table.exact(i, exact);
      for (slong c = 0; c < width; ++c)
        if (!fDoubleAgrees(exact[c], table.columns[c].second[i])) {
          first = i;
          break;
        }
    }
  }
  if (first == table.count) return "";
  const Balls exact(width);
  table.exact(first, exact);
  for (slong c = 0; c < width; ++c) {
    const double held = table.columns[c].second[first];
    if (!fDoubleAgrees(exact[c], held))
      return "MPFR and Arb disagree on " + table.name + " at " + table.index + " = " +
             std::to_string(first) + ", " + table.columns[c].first + ": the table holds " +
             fHexFloat(held) + ", Arb encloses " + fBallText(exact[c]);
  }
  return "";
}

// The 192-bit roots e(j/n), j < n, as mpfr_cosu and mpfr_sinu give them to fSetLevel0Sums.
std::string fCheckRoots(unsigned long n, unsigned threads) {
  long first = static_cast<long>(n);
#pragma omp parallel num_threads(std::max(threads, 1u))
  {
    const Balls exact(2);
    MpReal arg, re, im;
#pragma omp for schedule(static) reduction(min : first)
    for (long j = 0; j < static_cast<long>(n); ++j) {
      if (j >= first) continue;
      mpfr_set_ui(arg.x, static_cast<unsigned long>(j), MPFR_RNDN);
      mpfr_cosu(re.x, arg.x, n, MPFR_RNDN);
      mpfr_sinu(im.x, arg.x, n, MPFR_RNDN);
      fRationalE(exact[0], exact[1], static_cast<unsigned long>(j), n);
      if (!fMpfrAgrees(exact[0], re.x) || !fMpfrAgrees(exact[1], im.x)) first = j;
    }
  }
  fFreeMpfrCaches(threads);
  if (first == static_cast<long>(n)) return "";
  return "MPFR and Arb disagree on the " + std::to_string(tableBits) + "-bit root e(j/" +
         std::to_string(n) + ") at j = " + std::to_string(first) +
         " (mpfr_cosu, mpfr_sinu): it is not within half a unit of its last bit of Arb's "
         "enclosure";
}

}  // namespace

std::string fTableAgreementProblem(const PhaseTables& t, unsigned threads) {
  const RunParameters& grid = t.grid;
  const unsigned a = t.base.a;
  const unsigned long n = t.rootCount;  // a my
  // In half turns (even a) the level-1 tables hold e(x/2) for their phase x (§3).
  const unsigned long halves = t.frame.halfTurns ? 2 : 1;
  const std::string half = t.frame.halfTurns ? "/2" : "";
  std::vector<Table> tables;
  tables.push_back({"e(zg/mg" + half + ")", "zg", static_cast<long>(grid.mg) + 1,
                    {{"real part", t.gRe.data()}, {"imaginary part", t.gIm.data()}},
                    [&grid, halves](long zg, const Balls& x) {
                      fRationalE(x[0], x[1], static_cast<unsigned long>(zg), halves * grid.mg);
                    }});
  tables.push_back({"e((1 - 1/rho) zb/mb" + half + ")", "zb", static_cast<long>(grid.mb) + 1,
                    {{"real part", t.bRe.data()}, {"imaginary part", t.bIm.data()}},
                    [&grid, a, halves](long zb, const Balls& x) {
                      arb_t turns;
                      arb_init(turns);
                      fInverseRho(a, turns);
                      arb_neg(turns, turns);
                      arb_add_ui(turns, turns, 1, arbBits);
                      arb_mul_ui(turns, turns, static_cast<unsigned long>(zb), arbBits);
                      arb_div_ui(turns, turns, halves * grid.mb, arbBits);
                      fBallE(x[0], x[1], turns);
                      arb_clear(turns);
                    }});
  tables.push_back({"e(j/(a my rho)" + half + ")", "j",
                    static_cast<long>(t.base.dLastBlock + 1) * grid.my + 1,
                    {{"real part", t.wRe.data()}, {"imaginary part", t.wIm.data()}},
                    [n, a, halves](long j, const Balls& x) {
                      arb_t turns;
                      arb_init(turns);
                      fInverseRho(a, turns);
                      arb_mul_ui(turns, turns, static_cast<unsigned long>(j), arbBits);
                      arb_div_ui(turns, turns, halves * n, arbBits);
                      fBallE(x[0], x[1], turns);
                      arb_clear(turns);
                    }});
  tables.push_back({"e(zy/my)", "zy", static_cast<long>(grid.my) + 1,
                    {{"real part", t.eRe.data()}, {"imaginary part", t.eIm.data()}},
                    [&grid](long zy, const Balls& x) {
                      fRationalE(x[0], x[1], static_cast<unsigned long>(zy), grid.my);
                    }});
  // A = sum_k e(k m/n), T1 = sum_k k e(k m/n), T2 = sum_k k^2 e(k m/n), k = 0..a-1, and |A|.
  tables.push_back(
      {"the level-0 sums at m/(a my)", "m", static_cast<long>(n),
       {{"Re A", t.aRe.data()},
        {"Im A", t.aIm.data()},
        {"Re T1", t.t1Re.data()},
        {"Im T1", t.t1Im.data()},
        {"Re T2", t.t2Re.data()},
        {"Im T2", t.t2Im.data()},
        {"|A|", t.absA.data()}},
       [n, a](long m, const Balls& x) {
         const Balls root(2);
         for (slong c = 0; c < 7; ++c) arb_zero(x[c]);
         arb_one(x[0]);
         for (unsigned long k = 1; k < a; ++k) {
           fRationalE(root[0], root[1], k * static_cast<unsigned long>(m) % n, n);
           for (int part = 0; part < 2; ++part) {
             arb_add(x[part], x[part], root[part], arbBits);
             arb_addmul_ui(x[2 + part], root[part], k, arbBits);
             arb_addmul_ui(x[4 + part], root[part], k * k, arbBits);
           }
         }
         arb_hypot(x[6], x[0], x[1], arbBits);
       }});
  // The constants, one row.
  const BoundConstants& k = t.k;
  tables.push_back({"the constants of the bound", "row", 1,
                    {{"1/rho", &k.invRho},
                     {"2/rho", &k.twoInvRho},
                     {"1/rho^2", &k.invRho2},
                     {"alpha1", &k.alpha1},
                     {"alpha2", &k.alpha2},
                     {"betaY", &k.betaY},
                     {"betaGY", &k.betaGY},
                     {"betaYY", &k.betaYY}},
                    [&grid, a](long, const Balls& x) {
                      const Balls w(3);  // 2 pi, H, scratch
                      fInverseRho(a, x[0]);
                      arb_mul_2exp_si(x[1], x[0], 1);
                      arb_sqr(x[2], x[0], arbBits);
                      arb_const_pi(w[0], arbBits);
                      arb_mul_2exp_si(w[0], w[0], 1);
                      // H = 1/mg + (1 - 1/rho)/mb
                      arb_neg(w[1], x[0]);
                      arb_add_ui(w[1], w[1], 1, arbBits);
                      arb_div_ui(w[1], w[1], grid.mb, arbBits);
                      arb_set_ui(w[2], 1);
                      arb_div_ui(w[2], w[2], grid.mg, arbBits);
                      arb_add(w[1], w[1], w[2], arbBits);
                      arb_mul(x[3], w[0], w[1], arbBits);  // 2 pi H
                      arb_sqr(x[4], x[3], arbBits);
                      arb_mul_2exp_si(x[4], x[4], -1);
                      arb_div_ui(x[5], w[0], static_cast<unsigned long>(a) * grid.my,
                                 arbBits);  // 2 pi h_y
                      arb_mul(x[6], x[3], x[5], arbBits);
                      arb_sqr(x[7], x[5], arbBits);
                      arb_mul_2exp_si(x[7], x[7], -1);
                    }});
  for (const Table& table : tables) {
    const std::string problem = fCheckTable(table, threads);
    if (!problem.empty()) return problem;
  }
  return fCheckRoots(n, threads);
}

}  // namespace quorvex
