// The tables of the certified grid maxima in several digit bases against their contract
// (docs/certified-bound.md §3): each component of an entry whose exact value has modulus at
// most M lies within M entryError of the exact component, and each constant within u (1 + 2u)
// of its double, relative. The exact values are naive __float128 evaluations of the
// definitions (cosq and sinq of 2 pi times the turn, halved for the half turns of even bases),
// far closer than a unit in the last place of a double. The budget is needed as claimed:
// components of A above 4 at a = 5, whose unit in the last place is 8u, round by more than half
// of 5 entryError (the check fails with entryError halved).
#include <gtest/gtest.h>
#include <quadmath.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/digit_base.h"
#include "certified/phase_tables.h"
#include "tests/support/quad_factors.h"

namespace quorvex {
namespace {

constexpr double u = 0x1p-53;
std::string fText(__float128 x) {
  char text[64];
  quadmath_snprintf(text, sizeof text, "%.25Qg", x);
  return text;
}

// The largest component error of a table, in units of the table's bound M entryError, and
// where it is; the table fails when it exceeds 1.
struct Worst {
  double ratio = 0;
  std::string where;
};

void fTrack(Worst& w, double entry, __float128 exact, double bound, const std::string& where) {
  const __float128 error = fabsq((__float128)entry - exact);
  const double ratio = bound > 0 ? (double)(error / bound) : error > 0 ? HUGE_VAL : 0.0;
  if (ratio > w.ratio) {
    char text[128];
    std::snprintf(text, sizeof text, "%s = %a, exact ", where.c_str(), entry);
    w = {ratio, text + fText(exact)};
  }
}

void fExpectWithin(const Worst& w, const char* table) {
  EXPECT_LE(w.ratio, 1.0) << table << ": " << w.where << " errs by " << w.ratio
                          << " times its budget";
}

struct TableCase {
  unsigned a;
  RunParameters grid;
};

// a = 5 on the default grid and a small one; the single term, half turns, odd bases with one
// and with three harmonics and the largest base on small grids; A near 16 at a = 16 and T2 near
// 1240 put the bound M of the largest components to the test.
const TableCase cases[] = {{5, {800, 800, 800}}, {5, {7, 3, 5}},   {1, {7, 3, 5}},
                           {2, {40, 30, 20}},    {3, {7, 3, 5}},   {4, {9, 4, 6}},
                           {7, {40, 30, 20}},    {16, {7, 3, 5}}, {16, {20, 30, 40}}};

TEST(CertifiedTableEntries, UnitEntriesWithinEntryErrorOfTheExactValues) {
  for (const TableCase& c : cases) {
    const RunParameters& grid = c.grid;
    SCOPED_TRACE(::testing::Message() << "a = " << c.a << ", grid " << grid.mg << "," << grid.mb
                                      << "," << grid.my);
    const PhaseTables t = fPhaseTables(grid, fDigitBase(c.a));
    const __float128 rho = fRho(c.a);
    // The level-1 tables hold the halves of the turns in the half turns of even bases.
    const __float128 turn = c.a % 2 == 0 ? 0.5 : 1;
    const double bound = t.entryError;
    Worst g, b, w, e;
    for (unsigned zg = 0; zg <= grid.mg; ++zg) {
      const Cq x = fE(turn * zg / grid.mg);
      fTrack(g, t.gRe[zg], x.re, bound, "Re e(g) at " + std::to_string(zg));
      fTrack(g, t.gIm[zg], x.im, bound, "Im e(g) at " + std::to_string(zg));
    }
    for (unsigned zb = 0; zb <= grid.mb; ++zb) {
      const Cq x = fE(turn * (1 - 1 / rho) * zb / grid.mb);
      fTrack(b, t.bRe[zb], x.re, bound, "Re e(c b) at " + std::to_string(zb));
      fTrack(b, t.bIm[zb], x.im, bound, "Im e(c b) at " + std::to_string(zb));
    }
    for (unsigned j = 0; j <= (t.base.dLastBlock + 1) * grid.my; ++j) {
      const Cq x = fE(turn * j / ((__float128)c.a * grid.my) / rho);
      fTrack(w, t.wRe[j], x.re, bound, "Re e(y/rho) at " + std::to_string(j));
      fTrack(w, t.wIm[j], x.im, bound, "Im e(y/rho) at " + std::to_string(j));
    }
    for (unsigned zy = 0; zy <= grid.my; ++zy) {
      const Cq x = fE((__float128)zy / grid.my);
      fTrack(e, t.eRe[zy], x.re, bound, "Re B at " + std::to_string(zy));
      fTrack(e, t.eIm[zy], x.im, bound, "Im B at " + std::to_string(zy));
    }
    fExpectWithin(g, "e(g)");
    fExpectWithin(b, "e(c b)");
    fExpectWithin(w, "e(y/rho)");
    fExpectWithin(e, "B");
  }
}

// A, T1, T2 (moduli at most a, a (a - 1)/2, (a - 1) a (2a - 1)/6: 5, 10, 30 at a = 5) and |A|
// (at most a) at every level-0 phase m/(a my), including the periodic copies past the first
// period. (At a = 1, T1 = T2 = 0 exactly, and their bound 0 admits no error.)
TEST(CertifiedTableEntries, Level0EntriesWithinTheirModulusTimesEntryError) {
  for (const TableCase& c : cases) {
    const RunParameters& grid = c.grid;
    SCOPED_TRACE(::testing::Message() << "a = " << c.a << ", grid " << grid.mg << "," << grid.mb
                                      << "," << grid.my);
    const PhaseTables t = fPhaseTables(grid, fDigitBase(c.a));
    double m0 = 0, m1 = 0, m2 = 0;  // the moduli bounds, by summing k^L
    for (unsigned k = 0; k < c.a; ++k) m0 += 1, m1 += k, m2 += double(k) * k;
    Worst a, t1, t2, absA;
    for (unsigned i = 0; i < t.rootCount + grid.my + 1; ++i) {
      const unsigned m = i % t.rootCount;
      Cq sa{0, 0}, s1{0, 0}, s2{0, 0};
      for (unsigned k = 0; k < c.a; ++k) {
        const Cq x = fE((__float128)(k * m) / t.rootCount);
        sa = {sa.re + x.re, sa.im + x.im};
        s1 = {s1.re + k * x.re, s1.im + k * x.im};
        s2 = {s2.re + k * k * x.re, s2.im + k * k * x.im};
      }
      const std::string at = " at " + std::to_string(i);
      fTrack(a, t.aRe[i], sa.re, m0 * t.entryError, "Re A" + at);
      fTrack(a, t.aIm[i], sa.im, m0 * t.entryError, "Im A" + at);
      fTrack(t1, t.t1Re[i], s1.re, m1 * t.entryError, "Re T1" + at);
      fTrack(t1, t.t1Im[i], s1.im, m1 * t.entryError, "Im T1" + at);
      fTrack(t2, t.t2Re[i], s2.re, m2 * t.entryError, "Re T2" + at);
      fTrack(t2, t.t2Im[i], s2.im, m2 * t.entryError, "Im T2" + at);
      fTrack(absA, t.absA[i], sqrtq(sa.re * sa.re + sa.im * sa.im), m0 * t.entryError, "|A|" + at);
    }
    fExpectWithin(a, "A");
    fExpectWithin(t1, "T1");
    fExpectWithin(t2, "T2");
    fExpectWithin(absA, "|A|");
  }
}

// The constants of the bound: within u (1 + 2u) of their doubles, relative, as the budget's
// fConstantBudget takes them.
TEST(CertifiedTableEntries, ConstantsWithinAUnitRoundoff) {
  for (const TableCase& c : cases) {
    const RunParameters& grid = c.grid;
    const PhaseTables t = fPhaseTables(grid, fDigitBase(c.a));
    const __float128 rho = fRho(c.a);
    const __float128 H = (__float128)1 / grid.mg + (1 - 1 / rho) / grid.mb;
    const __float128 hy = 1 / ((__float128)c.a * grid.my);
    const struct {
      const char* name;
      double value;
      __float128 exact;
    } constants[] = {{"1/rho", t.k.invRho, 1 / rho},
                     {"2/rho", t.k.twoInvRho, 2 / rho},
                     {"1/rho^2", t.k.invRho2, 1 / (rho * rho)},
                     {"alpha1", t.k.alpha1, twoPiQ * H},
                     {"alpha2", t.k.alpha2, twoPiQ * H * twoPiQ * H / 2},
                     {"betaY", t.k.betaY, twoPiQ * hy},
                     {"betaGY", t.k.betaGY, twoPiQ * twoPiQ * hy * H},
                     {"betaYY", t.k.betaYY, twoPiQ * hy * twoPiQ * hy / 2}};
    for (const auto& k : constants)
      EXPECT_LE(fabsq((__float128)k.value - k.exact), u * (1 + 2 * u) * k.value)
          << "a = " << c.a << ": " << k.name << " = " << std::hexfloat << k.value << ", exact "
          << fText(k.exact);
  }
}

}  // namespace
}  // namespace quorvex
