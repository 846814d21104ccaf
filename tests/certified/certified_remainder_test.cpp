// The certified remainder in several digit bases against an independent evaluation: MPFR at
// 1024 bits, written straight from Taylor's theorem and the Leibniz rule with loops of its own
// (no index tables, no power sums: a sum over the terms k = 0..a-1), and at a = 5 decimals from
// a 70-digit evaluation in bc; every step of both ends at every working precision from 2 to
// 128 bits on its side of the exact value.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/digit_base.h"
#include "certified/certified_remainder.h"
#include "certified/remainder_trace.h"
#include "remainder/remainder_bound.h"

namespace quorvex {
namespace {

// High enough that the products of a few traced values of at most 128 bits are exact.
constexpr mpfr_prec_t oracleBits = 1024;

struct Big {
  mpfr_t v;
  Big() {
    mpfr_init2(v, oracleBits);
    mpfr_set_zero(v, 1);
  }
  explicit Big(const char* decimal) {
    mpfr_init2(v, oracleBits);
    mpfr_set_str(v, decimal, 10, MPFR_RNDN);
  }
  ~Big() { mpfr_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
};

// Directions 0 = g, 1 = b, 2 = y. The phase of level l has the gradient c[l]: (0, 0, 1) at
// level 0 (the phase y + q/a), (1, 1 - 1/rho, 1/rho) at level 1, rho = (a + sqrt(a^2 + 4))/2.
struct Oracle {
  unsigned a;
  Big c[2][3];
  Big twoPi;
  explicit Oracle(unsigned base) : a(base) {
    mpfr_const_pi(twoPi.v, MPFR_RNDN);
    mpfr_mul_ui(twoPi.v, twoPi.v, 2, MPFR_RNDN);
    Big rho;
    mpfr_sqrt_ui(rho.v, static_cast<unsigned long>(a) * a + 4, MPFR_RNDN);
    mpfr_add_ui(rho.v, rho.v, a, MPFR_RNDN);
    mpfr_div_ui(rho.v, rho.v, 2, MPFR_RNDN);
    mpfr_set_ui(c[0][2].v, 1, MPFR_RNDN);
    mpfr_set_ui(c[1][0].v, 1, MPFR_RNDN);
    mpfr_ui_div(c[1][2].v, 1, rho.v, MPFR_RNDN);
    mpfr_ui_sub(c[1][1].v, 1, c[1][2].v, MPFR_RNDN);
  }

  // sum_{k = kFirst .. kLast} prod over the directions of 2 pi k c[l][dir]: the bound of the
  // derivative along `dirs` of sum_k e(k theta_l) (every term has modulus 1).
  void fTermSum(mpfr_t out, int l, const std::vector<int>& dirs, unsigned kFirst, unsigned kLast) {
    Big term;
    mpfr_set_zero(out, 1);
    for (unsigned k = kFirst; k <= kLast; ++k) {
      mpfr_set_ui(term.v, 1, MPFR_RNDN);
      for (int dir : dirs) {
        mpfr_mul(term.v, term.v, twoPi.v, MPFR_RNDN);
        mpfr_mul_ui(term.v, term.v, k, MPFR_RNDN);
        mpfr_mul(term.v, term.v, c[l][dir].v, MPFR_RNDN);
      }
      mpfr_add(out, out, term.v, MPFR_RNDN);
    }
  }
  void fDFactor(mpfr_t out, int l, const std::vector<int>& dirs) { fTermSum(out, l, dirs, 0, a - 1); }
  void fEFactor(mpfr_t out, int l, const std::vector<int>& dirs) { fTermSum(out, l, dirs, a, a); }

  // The number of y blocks of the D (E) sum: floor(rho^2 + 1) + 1 (floor(rho^3 + 1) + 1), from
  // rho at 1024 bits (rho^2 and rho^3 are 1/rho^2, 1/rho^3 away from whole numbers, far above
  // the rounding).
  unsigned long fBlocks(bool isD) {
    Big rho, x;
    mpfr_ui_div(rho.v, 1, c[1][2].v, MPFR_RNDN);
    mpfr_pow_ui(x.v, rho.v, isD ? 2 : 3, MPFR_RNDN);
    mpfr_add_ui(x.v, x.v, 1, MPFR_RNDN);
    mpfr_floor(x.v, x.v);
    return mpfr_get_ui(x.v, MPFR_RNDN) + 1;
  }

  // blocks * (1/3!) sum over (i, j, k) of sup |d_i d_j d_k f| h_i h_j h_k for f = D or E, the
  // derivative bound by the Leibniz rule over the 8 ways to hand each direction to Di_0 or to
  // the level-1 factor, plus the Ei_0 term of D.
  void fRemainder(mpfr_t out, bool isD, const RunParameters& grid) {
    Big h[3], sum, term, left, right;
    const unsigned steps[3] = {grid.mg, grid.mb, a * grid.my};
    for (int dir = 0; dir < 3; ++dir) {
      mpfr_set_ui(h[dir].v, 1, MPFR_RNDN);
      mpfr_div_ui(h[dir].v, h[dir].v, steps[dir], MPFR_RNDN);
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
          const std::vector<int> word = {i, j, k};
          Big bound;
          for (int subset = 0; subset < 8; ++subset) {
            std::vector<int> first, second;
            for (int pos = 0; pos < 3; ++pos)
              ((subset >> pos) & 1 ? second : first).push_back(word[pos]);
            fDFactor(left.v, 0, first);
            if (isD)
              fDFactor(right.v, 1, second);
            else
              fEFactor(right.v, 1, second);
            mpfr_mul(term.v, left.v, right.v, MPFR_RNDN);
            mpfr_add(bound.v, bound.v, term.v, MPFR_RNDN);
          }
          if (isD) {
            fEFactor(term.v, 0, word);
            mpfr_add(bound.v, bound.v, term.v, MPFR_RNDN);
          }
          for (int dir : word) mpfr_mul(bound.v, bound.v, h[dir].v, MPFR_RNDN);
          mpfr_add(sum.v, sum.v, bound.v, MPFR_RNDN);
        }
    mpfr_div_ui(sum.v, sum.v, 6, MPFR_RNDN);
    mpfr_mul_ui(out, sum.v, fBlocks(isD), MPFR_RNDN);
  }
};

mpfr_rnd_t fOppositeOf(mpfr_rnd_t r) { return r == MPFR_RNDU ? MPFR_RNDD : MPFR_RNDU; }

constexpr double noWidthLimit = std::numeric_limits<double>::infinity();

// lo <= exact <= hi, and the interval no wider than `relative` times exact.
::testing::AssertionResult fEncloses(const Interval& x, const mpfr_t exact, double relative) {
  Big width;
  mpfr_set_d(width.v, x.hi, MPFR_RNDN);
  mpfr_sub_d(width.v, width.v, x.lo, MPFR_RNDN);
  mpfr_div(width.v, width.v, exact, MPFR_RNDN);
  const bool inside = mpfr_cmp_d(exact, x.lo) >= 0 && mpfr_cmp_d(exact, x.hi) <= 0;
  if (inside && mpfr_cmp_d(width.v, relative) <= 0) return ::testing::AssertionSuccess();
  char text[256];
  mpfr_snprintf(text, sizeof text, "[%a, %a] = [%.20g, %.20g] vs exact %.40Rg (width %.3Rg)", x.lo,
                x.hi, x.lo, x.hi, exact, width.v);
  return ::testing::AssertionFailure() << text;
}

double fRelativeGap(const mpfr_t x, const mpfr_t y) {
  Big gap;
  mpfr_sub(gap.v, x, y, MPFR_RNDN);
  mpfr_div(gap.v, gap.v, y, MPFR_RNDN);
  return std::fabs(mpfr_get_d(gap.v, MPFR_RNDN));
}

struct GridCase {
  unsigned a;
  RunParameters grid;
  const char* drem;  // at a = 5: 28 and 142 times the summand remainders, 70 digits in bc -l
  const char* erem;
};

// At a = 5 the default grid, an unequal one, the coarsest, and a fine one; the other bases on
// one or two of them each.
const GridCase gridCases[] = {
    {5, {800, 800, 800},
     "0.0086586594927550362156789041829638029696972128272213076735339246442644",
     "0.0513255453569225561898991737716698896850202580376762575646182594783832"},
    {5, {1000, 640, 300},
     "0.0131894965866075226568442488491217123682545941718560753747794844749768",
     "0.0698347865299436002575776220196797390968404965744622580153991084466218"},
    {5, {1, 1, 1}, nullptr, nullptr},
    {5, {65536, 3, 100000}, nullptr, nullptr},
    {1, {800, 800, 800}, nullptr, nullptr},
    {1, {1, 1, 1}, nullptr, nullptr},
    {2, {1000, 640, 300}, nullptr, nullptr},
    {3, {1, 1, 1}, nullptr, nullptr},
    {3, {800, 800, 800}, nullptr, nullptr},
    {4, {800, 800, 800}, nullptr, nullptr},
    {7, {65536, 3, 100000}, nullptr, nullptr},
    {16, {800, 800, 800}, nullptr, nullptr},
    {16, {1, 1, 1}, nullptr, nullptr},
};

std::string fCaseText(const GridCase& c) {
  return "a = " + std::to_string(c.a) + ", grid " + std::to_string(c.grid.mg) + "," +
         std::to_string(c.grid.mb) + "," + std::to_string(c.grid.my);
}

TEST(CertifiedRemainder, EnclosesTheExactValueTightlyOnEveryGrid) {
  for (const GridCase& c : gridCases) {
    SCOPED_TRACE(fCaseText(c));
    Oracle oracle(c.a);
    const RemainderEnclosure rem = fCertifiedRemainder(c.grid, fDigitBase(c.a));
    Big drem, erem;
    oracle.fRemainder(drem.v, true, c.grid);
    oracle.fRemainder(erem.v, false, c.grid);
    EXPECT_TRUE(fEncloses(rem.drem, drem.v, 1e-15));
    EXPECT_TRUE(fEncloses(rem.erem, erem.v, 1e-15));
    if (c.drem != nullptr) {
      // The bc decimals agree with the oracle and lie in the enclosure.
      const Big bcD(c.drem), bcE(c.erem);
      EXPECT_TRUE(fEncloses(rem.drem, bcD.v, 1e-15));
      EXPECT_TRUE(fEncloses(rem.erem, bcE.v, 1e-15));
      EXPECT_LT(fRelativeGap(bcD.v, drem.v), 1e-65);
      EXPECT_LT(fRelativeGap(bcE.v, erem.v), 1e-65);
    }
  }
}

// At a low working precision the roundings are large: the ends must still enclose, which fails
// when a lower end loses its sign to cancellation (1/rho formed as (sqrt(a^2 + 4) - a)/2 does
// at 2 bits) or when several operations round the wrong way.
TEST(CertifiedRemainder, EnclosesAtLowWorkingPrecision) {
  for (const GridCase& c : gridCases) {
    Oracle oracle(c.a);
    Big drem, erem;
    oracle.fRemainder(drem.v, true, c.grid);
    oracle.fRemainder(erem.v, false, c.grid);
    for (long bits = 2; bits <= 40; ++bits) {
      SCOPED_TRACE(fCaseText(c) + ", " + std::to_string(bits) + " bits");
      const RemainderEnclosure rem = fCertifiedRemainder(c.grid, fDigitBase(c.a), bits);
      EXPECT_TRUE(fEncloses(rem.drem, drem.v, noWidthLimit));
      EXPECT_TRUE(fEncloses(rem.erem, erem.v, noWidthLimit));
    }
  }
}

// Halving all three steps divides every term h_g^ng h_b^nb h_y^ny of a third-order word by
// exactly 8; the block counts stay. The two enclosures must therefore meet after scaling.
TEST(CertifiedRemainder, ScalesAsTheCubeOfTheSteps) {
  const RunParameters grids[] = {{800, 800, 800}, {1000, 640, 300}};
  for (const unsigned a : {5u, 2u, 16u})
    for (const RunParameters& grid : grids) {
      const DigitBase base = fDigitBase(a);
      const RemainderEnclosure coarse = fCertifiedRemainder(grid, base);
      const RemainderEnclosure fine =
          fCertifiedRemainder({2 * grid.mg, 2 * grid.mb, 2 * grid.my}, base);
      for (const auto& [c, f] :
           {std::pair{coarse.drem, fine.drem}, std::pair{coarse.erem, fine.erem}}) {
        EXPECT_LE(std::max(c.lo / 8, f.lo), std::min(c.hi / 8, f.hi))
            << "a = " << a << ", " << grid.mg << ", " << grid.mb << ", " << grid.my << ": "
            << std::hexfloat << c.lo << " " << c.hi << " " << f.lo << " " << f.hi;
      }
    }
}

// The double routine of the float run computes the same formula with the rounded constants
// 2 pi ~ 6.283185307179586 and rho in double; it lands within a few units of the enclosure, in
// every base.
TEST(CertifiedRemainder, ContainsTheDoubleRoutineToItsRoundingError) {
  double drem = 0.0, erem = 0.0;
  fDESupRemainder_a5_w2_d2(drem, erem);
  const RemainderEnclosure rem = fCertifiedRemainder(RunParameters{}, fDigitBase(5));
  for (const auto& [x, value] : {std::pair{rem.drem, drem}, std::pair{rem.erem, erem}}) {
    EXPECT_GE(value, x.lo * (1 - 1e-15)) << std::hexfloat << value << " " << x.lo;
    EXPECT_LE(value, x.hi * (1 + 1e-15)) << std::hexfloat << value << " " << x.hi;
  }
  for (unsigned a = 1; a <= maxBase; ++a) {
    const RunParameters grid{300, 200, 100};
    fDESupRemainder(grid, fDigitBase(a), drem, erem);
    const RemainderEnclosure enclosure = fCertifiedRemainder(grid, fDigitBase(a));
    for (const auto& [x, value] :
         {std::pair{enclosure.drem, drem}, std::pair{enclosure.erem, erem}}) {
      EXPECT_GE(value, x.lo * (1 - 1e-14)) << "a = " << a << ": " << std::hexfloat << value;
      EXPECT_LE(value, x.hi * (1 + 1e-14)) << "a = " << a << ": " << std::hexfloat << value;
    }
  }
}

// The directions of the word with code m (remainder/index_tables.h: base-4 digits from the
// lowest, 1 = g, 2 = b, 3 = y), as 0 = g, 1 = b, 2 = y; empty for m = 0.
std::vector<int> fWord(int m) {
  std::vector<int> dirs;
  for (; m > 0; m /= 4) dirs.push_back(m % 4 - 1);
  return dirs;
}
int fCode(const std::vector<int>& dirs) {
  int code = 0;
  for (size_t i = dirs.size(); i-- > 0;) code = 4 * code + dirs[i] + 1;
  return code;
}
// The codes of the words of length 0 ... 3 (no digit 0).
std::vector<int> fWordCodes(size_t maxLength) {
  std::vector<int> codes;
  for (int m = 0; m < 64; ++m) {
    const std::vector<int> dirs = fWord(m);
    if (dirs.size() <= maxLength && fCode(dirs) == m &&
        std::none_of(dirs.begin(), dirs.end(), [](int d) { return d < 0; }))
      codes.push_back(m);
  }
  return codes;
}

// Counts the values of one end on the wrong side of their exact values, naming the first few.
struct SideChecks {
  mpfr_rnd_t side;
  std::string where;
  int wrong = 0;
  void fCheck(const char* what, const mpfr_t value, const mpfr_t exact) {
    const int c = mpfr_cmp(value, exact);
    if (side == MPFR_RNDU ? c >= 0 : c <= 0) return;
    if (++wrong <= 5) {
      char text[512];
      mpfr_snprintf(text, sizeof text, "%s %s: %.45Rg on the wrong side of %.45Rg", where.c_str(),
                    what, value, exact);
      ADD_FAILURE() << text;
    }
  }
};

// For each grid of the base, each working precision from 2 to 128 bits and each side, every
// traced step of the end against (a) the exact value of its quantity and (b) its operation applied exactly to
// the traced inputs of its step: a step rounded against its end, or an input taken from the
// wrong end, puts a value on the wrong side at some precision.
void fExpectEveryStep(unsigned base) {
  Oracle oracle(base);
  const std::vector<int> words = fWordCodes(3), cubes = [] {
    std::vector<int> c;
    for (int m : fWordCodes(3))
      if (fWord(m).size() == 3) c.push_back(m);
    return c;
  }();
  Big exactCb, factorExact[2][2][64], leibnizExact[2][64], summandExact[2], remExact[2];
  mpfr_set(exactCb.v, oracle.c[1][1].v, MPFR_RNDN);
  for (int m : words) {
    const std::vector<int> dirs = fWord(m);
    for (int l = 0; l < 2; ++l) {
      oracle.fDFactor(factorExact[0][l][m].v, l, dirs);
      oracle.fEFactor(factorExact[1][l][m].v, l, dirs);
    }
  }
  Big term, a, b;
  for (int m : words) {
    const std::vector<int> dirs = fWord(m);
    for (int isD = 0; isD < 2; ++isD) {
      Big& bound = leibnizExact[isD][m];
      if (isD) oracle.fEFactor(bound.v, 0, dirs);
      for (unsigned subset = 0; subset < (1u << dirs.size()); ++subset) {
        std::vector<int> first, second;
        for (size_t pos = 0; pos < dirs.size(); ++pos)
          ((subset >> pos) & 1 ? second : first).push_back(dirs[pos]);
        oracle.fDFactor(a.v, 0, first);
        if (isD)
          oracle.fDFactor(b.v, 1, second);
        else
          oracle.fEFactor(b.v, 1, second);
        mpfr_mul(term.v, a.v, b.v, MPFR_RNDN);
        mpfr_add(bound.v, bound.v, term.v, MPFR_RNDN);
      }
    }
  }

  const unsigned long blocks[2] = {oracle.fBlocks(false), oracle.fBlocks(true)};
  for (const GridCase& c : gridCases) {
    if (c.a != base) continue;
    oracle.fRemainder(remExact[1].v, true, c.grid);
    oracle.fRemainder(remExact[0].v, false, c.grid);
    mpfr_div_ui(summandExact[1].v, remExact[1].v, blocks[1], MPFR_RNDN);
    mpfr_div_ui(summandExact[0].v, remExact[0].v, blocks[0], MPFR_RNDN);
    const unsigned long steps[3] = {c.grid.mg, c.grid.mb, static_cast<unsigned long>(base) * c.grid.my};
    for (long bits = 2; bits <= 128; ++bits)
      for (mpfr_rnd_t side : {MPFR_RNDD, MPFR_RNDU}) {
        RemainderTrace t;
        fTraceRemainderEnd(c.grid, fDigitBase(base), bits, side, t);
        SideChecks check{side, fCaseText(c) + ", " + std::to_string(bits) +
                                   " bits, " + (side == MPFR_RNDU ? "upper" : "lower") + " end:"};
        SideChecks opposite{side == MPFR_RNDU ? MPFR_RNDD : MPFR_RNDU, check.where};
        check.fCheck("2 pi", t.twoPi, oracle.twoPi.v);
        check.fCheck("1/rho", t.invRho, oracle.c[1][2].v);
        opposite.fCheck("1/rho of the other side", t.invRhoOpposite, oracle.c[1][2].v);
        check.fCheck("cb", t.cb, exactCb.v);
        Big local, x;
        for (int m : words) {
          const std::vector<int> dirs = fWord(m);
          const std::string name = "word " + std::to_string(m);
          for (int l = 0; l < 2; ++l) {
            check.fCheck(("Di bound, level " + std::to_string(l) + ", " + name).c_str(), t.di[l][m], factorExact[0][l][m].v);
            check.fCheck(("Ei bound, level " + std::to_string(l) + ", " + name).c_str(), t.ei[l][m], factorExact[1][l][m].v);
            // (b): sum_k k^L (or a^L) times the product over the word of 2 pi c_dir, from the
            // traced 2 pi and level-1 coefficients (exact at oracleBits).
            mpfr_set_ui(local.v, 1, MPFR_RNDN);
            for (int dir : dirs) {
              mpfr_mul(local.v, local.v, t.twoPi, MPFR_RNDN);
              if (l == 0 && dir != 2) mpfr_set_ui(local.v, 0, MPFR_RNDN);
              if (l == 1 && dir == 1) mpfr_mul(local.v, local.v, t.cb, MPFR_RNDN);
              if (l == 1 && dir == 2) mpfr_mul(local.v, local.v, t.invRho, MPFR_RNDN);
            }
            unsigned long sum = 0, basePower = 1;
            for (unsigned long k = 0; k < base; ++k) {
              unsigned long power = 1;
              for (size_t i = 0; i < dirs.size(); ++i) power *= k;
              sum += power;
            }
            for (size_t i = 0; i < dirs.size(); ++i) basePower *= base;
            mpfr_mul_ui(x.v, local.v, sum, MPFR_RNDN);
            check.fCheck(("Di bound from its inputs, " + name).c_str(), t.di[l][m], x.v);
            mpfr_mul_ui(x.v, local.v, basePower, MPFR_RNDN);
            check.fCheck(("Ei bound from its inputs, " + name).c_str(), t.ei[l][m], x.v);
          }
          check.fCheck(("D Leibniz bound, " + name).c_str(), t.d2[m], leibnizExact[1][m].v);
          check.fCheck(("E Leibniz bound, " + name).c_str(), t.e2[m], leibnizExact[0][m].v);
          Big dLocal, eLocal;
          mpfr_set(dLocal.v, t.ei[0][m], MPFR_RNDN);
          for (unsigned subset = 0; subset < (1u << dirs.size()); ++subset) {
            std::vector<int> first, second;
            for (size_t pos = 0; pos < dirs.size(); ++pos)
              ((subset >> pos) & 1 ? second : first).push_back(dirs[pos]);
            mpfr_mul(x.v, t.di[0][fCode(first)], t.di[1][fCode(second)], MPFR_RNDN);
            mpfr_add(dLocal.v, dLocal.v, x.v, MPFR_RNDN);
            mpfr_mul(x.v, t.di[0][fCode(first)], t.ei[1][fCode(second)], MPFR_RNDN);
            mpfr_add(eLocal.v, eLocal.v, x.v, MPFR_RNDN);
          }
          check.fCheck(("D Leibniz bound from its inputs, " + name).c_str(), t.d2[m], dLocal.v);
          check.fCheck(("E Leibniz bound from its inputs, " + name).c_str(), t.e2[m], eLocal.v);
        }
        check.fCheck("r_D", t.dSummand, summandExact[1].v);
        check.fCheck("r_E", t.eSummand, summandExact[0].v);
        check.fCheck("drem", t.drem, remExact[1].v);
        check.fCheck("erem", t.erem, remExact[0].v);
        // (b) for the summands: each term's division and the sum rounded away from the end's
        // side at oracleBits bound the exact value from the inputs on the far side.
        for (int isD = 0; isD < 2; ++isD) {
          Big sum, den;
          for (int m : cubes) {
            mpfr_set_ui(den.v, 6, MPFR_RNDN);
            for (int dir : fWord(m)) mpfr_mul_ui(den.v, den.v, steps[dir], MPFR_RNDN);
            mpfr_div(x.v, isD ? t.d2[m] : t.e2[m], den.v, fOppositeOf(side));
            mpfr_add(sum.v, sum.v, x.v, fOppositeOf(side));
          }
          check.fCheck(isD ? "r_D from its inputs" : "r_E from its inputs", isD ? t.dSummand : t.eSummand, sum.v);
          mpfr_mul_ui(x.v, isD ? t.dSummand : t.eSummand, blocks[isD], MPFR_RNDN);
          check.fCheck(isD ? "drem from r_D" : "erem from r_E", isD ? t.drem : t.erem, x.v);
          mpfr_set_d(x.v, isD ? t.dremDouble : t.eremDouble, MPFR_RNDN);
          check.fCheck(isD ? "drem as a double" : "erem as a double", x.v, isD ? t.drem : t.erem);
        }
        EXPECT_EQ(check.wrong + opposite.wrong, 0) << check.where;
      }
  }
}

TEST(CertifiedRemainder, EveryStepOfBothEndsOnItsSideAtEveryWorkingPrecision) {
  for (const unsigned a : {5u, 1u, 2u, 3u, 4u, 7u, 16u}) fExpectEveryStep(a);
}

}  // namespace
}  // namespace quorvex
