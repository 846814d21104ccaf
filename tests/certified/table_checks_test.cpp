// The checks of the certified tables: every entry against Arb (certified/table_agreement.h),
// which takes the tables as built and finds an entry one ulp off in any of them, and a root one
// unit of its 192nd bit off; and the finiteness of the tables, of the E sums and of the grid
// maxima (certified/finite_checks.h, certified/e_sums.h, certified/certified_grid.h), which find
// one NaN among all the values. The MPFR functions are wrapped (-Wl,--wrap) so that a test can
// make one value wrong.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "certified/certified_grid.h"
#include "certified/e_sums.h"
#include "certified/finite_checks.h"
#include "certified/phase_tables.h"
#include "certified/table_agreement.h"

namespace {

// What the wrappers change: the result of one call with the given arguments, or of the
// poisonedCall-th call counted from when the counter was reset. 0 and -1 leave them alone.
struct Poison {
  unsigned long cosuArgument = 0, cosuTurn = 0;  // mpfr_cosu(x = argument, u = turn): + 1 ulp
  std::atomic<long> sinpiCalls{0}, hypotCalls{0};
  long sinpiNaN = -1, hypotNaN = -1;  // the call that returns a NaN
};
Poison poison;

}  // namespace

extern "C" {
int __real_mpfr_cosu(mpfr_ptr, mpfr_srcptr, unsigned long, mpfr_rnd_t);
int __real_mpfr_sinpi(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
int __real_mpfr_hypot(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

int __wrap_mpfr_cosu(mpfr_ptr r, mpfr_srcptr x, unsigned long u, mpfr_rnd_t rnd) {
  const int ternary = __real_mpfr_cosu(r, x, u, rnd);
  if (u == poison.cosuTurn && mpfr_cmp_ui(x, poison.cosuArgument) == 0) mpfr_nextabove(r);
  return ternary;
}
int __wrap_mpfr_sinpi(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) {
  const int ternary = __real_mpfr_sinpi(r, x, rnd);
  if (poison.sinpiCalls++ == poison.sinpiNaN) mpfr_set_nan(r);
  return ternary;
}
int __wrap_mpfr_hypot(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t rnd) {
  const int ternary = __real_mpfr_hypot(r, x, y, rnd);
  if (poison.hypotCalls++ == poison.hypotNaN) mpfr_set_nan(r);
  return ternary;
}
}

namespace quorvex {
namespace {

TEST(TableAgreement, TheTablesOfSeveralGridsAgreeWithArb) {
  for (const RunParameters& grid :
       {RunParameters{1, 1, 1}, RunParameters{4, 3, 24}, RunParameters{7, 5, 3},
        RunParameters{}}) {
    const PhaseTables tables = fPhaseTables(grid, fDigitBase(5), 2);
    EXPECT_EQ(fTableAgreementProblem(tables, 2), "") << grid.mg << "," << grid.mb << "," << grid.my;
    EXPECT_EQ(fNonFiniteTableEntry(tables), "");
  }
  // Other bases: a terms, the phases m/(a my), and the half turns of even bases.
  for (const unsigned a : {1u, 2u, 3u, 4u, 16u}) {
    const PhaseTables tables = fPhaseTables(RunParameters{6, 5, 7}, fDigitBase(a), 2);
    EXPECT_EQ(fTableAgreementProblem(tables, 2), "") << "a = " << a;
  }
}

// In a base of half turns one ulp off a half-turn entry is found, named by its table.
TEST(TableAgreement, AnEntryOneUlpOffIsFoundInTheHalfTurnsOfAnEvenBase) {
  const PhaseTables built = fPhaseTables(RunParameters{6, 5, 7}, fDigitBase(4), 2);
  for (const auto& [message, column, row] :
       {std::tuple{"e(zg/mg/2) at zg = 5", &PhaseTables::gIm, 5},
        std::tuple{"e(j/(a my rho)/2) at j = 30", &PhaseTables::wRe, 30},
        std::tuple{"the level-0 sums at m/(a my) at m = 9", &PhaseTables::t2Re, 9}}) {
    PhaseTables tables = built;
    double& entry = (tables.*column)[row];
    entry = std::nextafter(entry, INFINITY);
    const std::string problem = fTableAgreementProblem(tables, 2);
    EXPECT_EQ(problem.rfind(std::string("MPFR and Arb disagree on ") + message, 0), 0u)
        << message << ": " << problem;
  }
}

// An entry moved by one ulp either way is more than half an ulp from the exact value (none of
// these lies within 2^-149 of a midpoint): the check names its table and row.
TEST(TableAgreement, AnEntryOneUlpOffIsFoundInEveryTable) {
  const RunParameters grid{6, 5, 7};
  const PhaseTables built = fPhaseTables(grid, fDigitBase(5), 2);
  struct Case {
    const char* message;  // the start of what the check says
    std::function<double&(PhaseTables&)> entry;
  };
  const Case cases[] = {
      {"e(zg/mg) at zg = 2, real part", [](PhaseTables& t) -> double& { return t.gRe[2]; }},
      {"e(zg/mg) at zg = 5, imaginary", [](PhaseTables& t) -> double& { return t.gIm[5]; }},
      {"e((1 - 1/rho) zb/mb) at zb = 3, real", [](PhaseTables& t) -> double& { return t.bRe[3]; }},
      {"e((1 - 1/rho) zb/mb) at zb = 1, imag", [](PhaseTables& t) -> double& { return t.bIm[1]; }},
      {"e(j/(a my rho)) at j = 17, real", [](PhaseTables& t) -> double& { return t.wRe[17]; }},
      {"e(j/(a my rho)) at j = 196, imag", [](PhaseTables& t) -> double& { return t.wIm[196]; }},
      {"e(zy/my) at zy = 3, real", [](PhaseTables& t) -> double& { return t.eRe[3]; }},
      {"e(zy/my) at zy = 6, imag", [](PhaseTables& t) -> double& { return t.eIm[6]; }},
      {"the level-0 sums at m/(a my) at m = 4, Re A", [](PhaseTables& t) -> double& { return t.aRe[4]; }},
      {"the level-0 sums at m/(a my) at m = 9, Im A", [](PhaseTables& t) -> double& { return t.aIm[9]; }},
      {"the level-0 sums at m/(a my) at m = 11, Re T1", [](PhaseTables& t) -> double& { return t.t1Re[11]; }},
      {"the level-0 sums at m/(a my) at m = 2, Im T1", [](PhaseTables& t) -> double& { return t.t1Im[2]; }},
      {"the level-0 sums at m/(a my) at m = 33, Re T2", [](PhaseTables& t) -> double& { return t.t2Re[33]; }},
      {"the level-0 sums at m/(a my) at m = 8, Im T2", [](PhaseTables& t) -> double& { return t.t2Im[8]; }},
      {"the level-0 sums at m/(a my) at m = 13, |A|", [](PhaseTables& t) -> double& { return t.absA[13]; }},
      {"the constants of the bound at row = 0, 1/rho", [](PhaseTables& t) -> double& { return t.k.invRho; }},
      {"the constants of the bound at row = 0, 1/rho^2", [](PhaseTables& t) -> double& { return t.k.invRho2; }},
      {"the constants of the bound at row = 0, alpha2", [](PhaseTables& t) -> double& { return t.k.alpha2; }},
      {"the constants of the bound at row = 0, betaGY", [](PhaseTables& t) -> double& { return t.k.betaGY; }},
      {"the constants of the bound at row = 0, betaYY", [](PhaseTables& t) -> double& { return t.k.betaYY; }},
  };
  for (const Case& c : cases)
    for (const double direction : {-INFINITY, INFINITY}) {
      PhaseTables tables = built;
      double& entry = c.entry(tables);
      ASSERT_GT(std::fabs(entry), 1e-3) << c.message;  // ulp(entry)/2 >> 2^-149
      entry = std::nextafter(entry, direction);
      const std::string problem = fTableAgreementProblem(tables, 2);
      EXPECT_EQ(problem.rfind(std::string("MPFR and Arb disagree on ") + c.message, 0), 0u)
          << c.message << ": " << problem;
    }
}

// A 192-bit root one unit of its last bit off moves no double entry, but the check of the
// roots that the level-0 sums and the E sums take from mpfr_cosu finds it.
TEST(TableAgreement, ARootOneUnitOfItsLastBitOffIsFound) {
  const RunParameters grid{3, 3, 4};
  poison.cosuArgument = 7;
  poison.cosuTurn = 20;  // 5 my
  const PhaseTables tables = fPhaseTables(grid, fDigitBase(5), 2);
  const std::string problem = fTableAgreementProblem(tables, 2);
  poison.cosuTurn = 0;
  EXPECT_NE(problem.find("the 192-bit root e(j/20) at j = 7"), std::string::npos) << problem;
  EXPECT_EQ(fTableAgreementProblem(fPhaseTables(grid, fDigitBase(5), 2), 2), "");
}

TEST(Finiteness, ANaNInAnyTableIsNamed) {
  const PhaseTables built = fPhaseTables(RunParameters{3, 3, 4}, fDigitBase(5), 1);
  for (const auto& [name, column] :
       {std::pair{"slack", &PhaseTables::slack}, std::pair{"seedT2Im", &PhaseTables::seedT2Im},
        std::pair{"wIm", &PhaseTables::wIm}}) {
    PhaseTables tables = built;
    (tables.*column)[5] = NAN;
    EXPECT_EQ(fNonFiniteTableEntry(tables), std::string("the table ") + name + " holds a NaN at 5");
    (tables.*column)[5] = -INFINITY;
    EXPECT_EQ(fNonFiniteTableEntry(tables),
              std::string("the table ") + name + " holds an infinity at 5");
  }
  PhaseTables tables = built;
  tables.dabsMargin = NAN;
  EXPECT_EQ(fNonFiniteTableEntry(tables), "the constant dabsMargin is not finite");
}

// One NaN among the E values: fmax would drop it, the check does not.
TEST(Finiteness, OneNaNAmongTheEValuesMakesTheESumsNotFinite) {
  const RunParameters grid{2, 2, 10};
  ASSERT_TRUE(fCertifiedESums(grid, fDigitBase(5), 1).finite);
  // Three moduli per sample, 11 samples per row, five rows: the first, one inside, the last.
  for (const long call : {0L, 17L, 5L * 3 * 11 - 1}) {
    poison.hypotCalls = 0;
    poison.hypotNaN = call;
    const ESums sums = fCertifiedESums(grid, fDigitBase(5), 1);
    poison.hypotNaN = -1;
    EXPECT_FALSE(sums.finite) << "call " << call;
  }
}

// A NaN in one entry of the tables (one sine of the b or w tables) ends the grid maxima with
// the reason, whichever entry it is.
TEST(Finiteness, ANaNInOneSineEndsTheGridMaximaWithItsReason) {
  const RunParameters grid{3, 4, 5};
  ASSERT_EQ(fCertifiedGridBounds(grid, fDigitBase(5), 2).problem, "");
  // mpfr_sinpi is called for zb = 0..4 (bIm), then j = 0..140 (wIm), one thread: in order.
  for (const auto& [call, message] :
       {std::pair{2L, "the table bIm holds a NaN at 2"}, std::pair{5L + 40, "the table wIm holds a NaN at 40"}}) {
    poison.sinpiCalls = 0;
    poison.sinpiNaN = call;
    const CertifiedGridBounds bounds = fCertifiedGridBounds(grid, fDigitBase(5), 1);
    poison.sinpiNaN = -1;
    EXPECT_EQ(bounds.problem, message);
  }
}

}  // namespace
}  // namespace quorvex
