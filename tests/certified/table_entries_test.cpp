// The tables of the certified grid maxima against their contract (docs/certified-bound.md §3):
// each component of an entry whose exact value has modulus at most M lies within
// M entryError of the exact component, and each constant within u (1 + 2u) of its double,
// relative. The exact values are naive __float128 evaluations of the definitions (cosq and
// sinq of 2 pi times the turn), far closer than a unit in the last place of a double. The
// budget is needed as claimed: components of A above 4, whose unit in the last place is 8u,
// round by more than half of 5 entryError (the check fails with entryError halved).
#include <gtest/gtest.h>
#include <quadmath.h>

#include <cstdio>
#include <string>

#include "certified/phase_tables.h"

namespace quorvex {
namespace {

constexpr double u = 0x1p-53;
const __float128 twoPi = 2 * M_PIq;
const __float128 rho = (5 + sqrtq(29)) / 2;

struct Cq {
  __float128 re, im;
};
Cq fE(__float128 turns) { return {cosq(twoPi * turns), sinq(twoPi * turns)}; }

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
  const double ratio = (double)(fabsq((__float128)entry - exact) / bound);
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

const RunParameters grids[] = {{800, 800, 800}, {7, 3, 5}};

TEST(CertifiedTableEntries, UnitEntriesWithinEntryErrorOfTheExactValues) {
  for (const RunParameters& grid : grids) {
    SCOPED_TRACE(::testing::Message() << "grid " << grid.mg << "," << grid.mb << "," << grid.my);
    const PhaseTables t = fPhaseTables(grid);
    const double bound = t.entryError;
    Worst g, b, w, e;
    for (unsigned zg = 0; zg <= grid.mg; ++zg) {
      const Cq x = fE((__float128)zg / grid.mg);
      fTrack(g, t.gRe[zg], x.re, bound, "Re e(g) at " + std::to_string(zg));
      fTrack(g, t.gIm[zg], x.im, bound, "Im e(g) at " + std::to_string(zg));
    }
    for (unsigned zb = 0; zb <= grid.mb; ++zb) {
      const Cq x = fE((1 - 1 / rho) * zb / grid.mb);
      fTrack(b, t.bRe[zb], x.re, bound, "Re e(c b) at " + std::to_string(zb));
      fTrack(b, t.bIm[zb], x.im, bound, "Im e(c b) at " + std::to_string(zb));
    }
    for (unsigned j = 0; j <= dBlockCount * grid.my; ++j) {
      const Cq x = fE((__float128)j / (5 * grid.my) / rho);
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

// A, T1, T2 (moduli at most 5, 10, 30) and |A| (at most 5) at every level-0 phase m/(5 my),
// including the periodic copies past the first period.
TEST(CertifiedTableEntries, Level0EntriesWithinTheirModulusTimesEntryError) {
  for (const RunParameters& grid : grids) {
    SCOPED_TRACE(::testing::Message() << "grid " << grid.mg << "," << grid.mb << "," << grid.my);
    const PhaseTables t = fPhaseTables(grid);
    Worst a, t1, t2, absA;
    for (unsigned i = 0; i < t.rootCount + grid.my + 1; ++i) {
      const unsigned m = i % t.rootCount;
      Cq sa{0, 0}, s1{0, 0}, s2{0, 0};
      for (int k = 0; k <= 4; ++k) {
        const Cq x = fE((__float128)(k * m) / t.rootCount);
        sa = {sa.re + x.re, sa.im + x.im};
        s1 = {s1.re + k * x.re, s1.im + k * x.im};
        s2 = {s2.re + k * k * x.re, s2.im + k * k * x.im};
      }
      const std::string at = " at " + std::to_string(i);
      fTrack(a, t.aRe[i], sa.re, 5 * t.entryError, "Re A" + at);
      fTrack(a, t.aIm[i], sa.im, 5 * t.entryError, "Im A" + at);
      fTrack(t1, t.t1Re[i], s1.re, 10 * t.entryError, "Re T1" + at);
      fTrack(t1, t.t1Im[i], s1.im, 10 * t.entryError, "Im T1" + at);
      fTrack(t2, t.t2Re[i], s2.re, 30 * t.entryError, "Re T2" + at);
      fTrack(t2, t.t2Im[i], s2.im, 30 * t.entryError, "Im T2" + at);
      fTrack(absA, t.absA[i], sqrtq(sa.re * sa.re + sa.im * sa.im), 5 * t.entryError, "|A|" + at);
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
  for (const RunParameters& grid : grids) {
    const PhaseTables t = fPhaseTables(grid);
    const __float128 H = (__float128)1 / grid.mg + (1 - 1 / rho) / grid.mb;
    const __float128 hy = (__float128)1 / (5 * grid.my);
    const struct {
      const char* name;
      double value;
      __float128 exact;
    } constants[] = {{"1/rho", t.k.invRho, 1 / rho},
                     {"2/rho", t.k.twoInvRho, 2 / rho},
                     {"1/rho^2", t.k.invRho2, 1 / (rho * rho)},
                     {"alpha1", t.k.alpha1, twoPi * H},
                     {"alpha2", t.k.alpha2, twoPi * H * twoPi * H / 2},
                     {"betaY", t.k.betaY, twoPi * hy},
                     {"betaGY", t.k.betaGY, twoPi * twoPi * hy * H},
                     {"betaYY", t.k.betaYY, twoPi * hy * twoPi * hy / 2}};
    for (const auto& c : constants)
      EXPECT_LE(fabsq((__float128)c.value - c.exact), u * (1 + 2 * u) * c.value)
          << c.name << " = " << std::hexfloat << c.value << ", exact " << fText(c.exact);
  }
}

}  // namespace
}  // namespace quorvex
