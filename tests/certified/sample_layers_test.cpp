// Every layer of the certified D loops at single samples, in several digit bases, against the
// exact values of the naive __float128 oracle (tests/certified/quad_oracle.h), from both sides
// and with nothing rounded outward in between: the level-1 values and D', X1', X2', X3' within
// the budget of docs/certified-bound.md §5.1 (at a = 5 the write-up's table), G + gMargin and dabs + dabsMargin at or above the exact G and
// dabs and no further than twice their margin, |D| within dModulusError/2, each step of the
// lower value at or below its exact target (§5.2), the pruning slack above the Taylor terms it
// stands for (§6.1), and the pruning test (§6.2) keeping every sample whose exact dabs exceeds
// the threshold, at thresholds a few units in the last place below it.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "certified/phase_tables.h"
#include "certified/sample_trace.h"
#include "base/digit_base.h"
#include "tests/certified/quad_oracle.h"

namespace quorvex {
namespace {

constexpr double u = 0x1p-53;

struct Sample {
  unsigned zg, zb, n, q, zy;
};

std::string fText(__float128 x) {
  char text[64];
  quadmath_snprintf(text, sizeof text, "%.25Qg", x);
  return text;
}

// computed - exact lies in [below, above].
::testing::AssertionResult fGapIn(const char* what, __float128 computed, __float128 exact,
                                  __float128 below, __float128 above) {
  const __float128 gap = computed - exact;
  if (gap >= below && gap <= above) return ::testing::AssertionSuccess();
  const double c = (double)computed;
  char text[160];
  std::snprintf(text, sizeof text, "%s: computed %.17g (%a), exact ", what, c, c);
  return ::testing::AssertionFailure()
         << text << fText(exact) << ", gap " << fText(gap) << " outside [" << fText(below)
         << ", " << fText(above) << "]";
}

// |computed - exact| <= err.
::testing::AssertionResult fWithin(const char* what, __float128 computed, __float128 exact,
                                   __float128 err) {
  return fGapIn(what, computed, exact, -err, err);
}

// The per-component error budget of the steps of docs/certified-bound.md §5.1 at a = 5, in
// units of u, as the write-up's table states it (the same at every grid: no constant of the
// grid enters before G).
constexpr double vErr = 22, r0Err = 241, tErr = 428, s2Err = 1850, bErr = 190, dErr = 1471;
constexpr double x1Err = 4614, x2Err = 14363, x3Err = 17735;

// The budget of the tables' base, the write-up's table at a = 5.
TEST(CertifiedSampleLayers, TheBudgetAtFiveIsTheWriteUpsTable) {
  for (const RunParameters& grid : {RunParameters{800, 800, 800}, RunParameters{1, 1, 1}}) {
    const LoopBudget b = fPhaseTables(grid, fDigitBase(5)).budget;
    const struct {
      const char* step;
      double err, stated;
    } steps[] = {{"v", b.firstHarmonic.err, vErr}, {"R0", b.r0.err, r0Err}, {"T", b.t.err, tErr},
                 {"Re S2'", b.s2Re.err, s2Err},    {"B'", b.b.err, bErr},    {"D'", b.d.err, dErr},
                 {"X1'", b.x1.err, x1Err},         {"X2'", b.x2.err, x2Err}, {"X3'", b.x3.err, x3Err}};
    for (const auto& step : steps)
      EXPECT_NEAR(step.err / u, step.stated, 0.5) << step.step << ": " << step.err / u << " u";
  }
}

// |(re, im)| exactly, from the doubles: sqrt of the exact rational re^2 + im^2.
__float128 fModulusOf(double re, double im) {
  const mpq_class sq = mpq_class(re) * re + mpq_class(im) * im;
  const double head = sq.get_d();
  const mpq_class tail = sq - head;
  return sqrtq((__float128)head + (__float128)tail.get_d());
}

// Every layer of one sample against the oracle, each step within the budget of the tables'
// base.
void fExpectSample(const PhaseTables& t, const SampleTrace& c, const QuadSample& e) {
  const LoopBudget& b = t.budget;
  EXPECT_TRUE(fWithin("Re h1", c.h1Re, e.h1Re, b.firstHarmonic.err));
  EXPECT_TRUE(fWithin("Im h1", c.h1Im, e.h1Im, b.firstHarmonic.err));
  EXPECT_TRUE(fWithin("R0", c.r0, e.r0, b.r0.err));
  EXPECT_TRUE(fWithin("T", c.t, e.t, b.t.err));
  EXPECT_TRUE(fWithin("Re S2'", c.s2Re, e.s2Re, b.s2Re.err));
  EXPECT_TRUE(fWithin("Re B'", c.bRe, e.bRe, b.b.err));
  EXPECT_TRUE(fWithin("Im B'", c.bIm, e.bIm, b.b.err));
  EXPECT_TRUE(fWithin("Re D'", c.dRe, e.dRe, b.d.err));
  EXPECT_TRUE(fWithin("Im D'", c.dIm, e.dIm, b.d.err));
  EXPECT_TRUE(fWithin("Re X1'", c.x1Re, e.x1Re, b.x1.err));
  EXPECT_TRUE(fWithin("Im X1'", c.x1Im, e.x1Im, b.x1.err));
  EXPECT_TRUE(fWithin("Re X2'", c.x2Re, e.x2Re, b.x2.err));
  EXPECT_TRUE(fWithin("Im X2'", c.x2Im, e.x2Im, b.x2.err));
  EXPECT_TRUE(fWithin("Re X3'", c.x3Re, e.x3Re, b.x3.err));
  EXPECT_TRUE(fWithin("Im X3'", c.x3Im, e.x3Im, b.x3.err));

  // G within half its margin (the margin is twice the budget plus the rounding of the
  // addition), G + gMargin on the upper side and within twice the margin.
  EXPECT_TRUE(fWithin("G", c.g, e.g, t.gMargin / 2));
  EXPECT_TRUE(fGapIn("G upper", c.gUpper, e.g, 0, 2 * t.gMargin));
  // dabs likewise with dabsMargin.
  EXPECT_TRUE(fWithin("dabs", c.dabs, e.dabs, t.dabsMargin / 2));
  EXPECT_TRUE(fGapIn("upper value", c.upper, e.dabs, 0, 2 * t.dabsMargin));

  // |D^| of the computed D' within dModulusError / 2 of the exact |D|; the root step at or
  // below |D^| (exactly) and no more than 2^-48 relative below; the lower value at or below
  // the exact |D| and within twice the modulus error of it.
  const __float128 dHat = fModulusOf(c.dRe, c.dIm);
  EXPECT_TRUE(fWithin("|D^|", dHat, e.d, t.dModulusError / 2));
  // (Where D^ is 0, as at a = 1 where D = 1 + B, the root step is the least negative double.)
  EXPECT_TRUE(c.rootLower <= 0.0 || mpq_class(c.rootLower) * c.rootLower <=
                                        mpq_class(c.dRe) * c.dRe + mpq_class(c.dIm) * c.dIm)
      << "root step " << std::hexfloat << c.rootLower << " above |D^| = " << fText(dHat);
  EXPECT_TRUE(fGapIn("root step", c.rootLower, dHat, -0x1p-48 * dHat - 0x1p-1074, 0x1p-60));
  if (c.lower > 0.0 || e.d > 3 * t.dModulusError) {
    EXPECT_TRUE(fGapIn("lower value", c.lower, e.d, -2 * t.dModulusError - 8 * u * e.d, 0));
  }

  // The slack of the sample's level-0 phase covers its Taylor terms in y and the modulus
  // error of D (§6.1); the terms are at most their bound Y, which the slack holds.
  EXPECT_LE(e.yTerms, e.yBound + 1e-28 * e.yBound) << fText(e.yTerms) << " " << fText(e.yBound);
  // The terms without a y derivative are |A| G (§2).
  EXPECT_LE(fabsq(e.dabs - e.d - e.yTerms - e.absA * e.g), 1e-25 * e.dabs);
}

// A sample's slack, from the tables.
double fSlackAt(const PhaseTables& t, const Sample& s) {
  return t.slack[fLevel0Offset(t, s.n, s.q) + s.zy];
}

SampleTrace fTrace(const PhaseTables& t, const Sample& s, double threshold, bool oneLane = false) {
  SampleTrace c{};
  fTraceSamples(t, s.zg, s.zb, s.n, s.q, &s.zy, 1, threshold, oneLane, &c);
  return c;
}

// The largest double at or below x.
double fDoubleBelow(__float128 x) {
  double d = (double)x;
  if ((__float128)d > x) d = std::nextafter(d, -std::numeric_limits<double>::infinity());
  return d;
}

// The pruning at thresholds around the exact dabs: below it the sample must be kept; well
// above its bound |D| + |A| G + Y the test must drop it (or it prunes nothing).
void fExpectPruning(const PhaseTables& t, const Sample& s, const QuadSample& e) {
  const double below = fDoubleBelow(e.dabs);
  const double thresholds[] = {std::nextafter(below, 0.0), fDoubleBelow(e.dabs * (1 - 0x1p-46)),
                               fDoubleBelow(e.dabs * (1 - 0x1p-40))};
  for (double threshold : thresholds) {
    const SampleTrace c = fTrace(t, s, threshold);
    EXPECT_FALSE(c.dropped) << "dropped at threshold " << std::hexfloat << threshold
                            << " below the exact dabs " << fText(e.dabs) << " (x = " << c.pruneX
                            << ")";
  }
  // The code's bound adds the margin of G, which the largest bases on the coarsest grids make
  // larger than 2^-36 of the bound.
  const __float128 bound = e.d + e.absA * (e.g + 2 * t.gMargin) + e.yBound;
  const double high = (double)(bound * (1 + 0x1p-36) + 4 * t.dModulusError);
  EXPECT_TRUE(fTrace(t, s, high).dropped)
      << "kept at threshold " << std::hexfloat << high << ", bound " << fText(bound);
}

struct GridCase {
  unsigned a;
  RunParameters grid;
  unsigned randomSamples;
};

// At a = 5 the default grid; the coarsest, where the grid constants and so G and the Taylor
// terms are largest; an unequal one. The other bases: the single term (a = 1), half turns with
// one and with two harmonics (a = 2, 4) and with the most (a = 16), odd bases with one and with
// three harmonics (a = 3, 7), each on a fine grid and on the coarsest.
const GridCase gridCases[] = {
    {5, {800, 800, 800}, 2000}, {5, {1, 1, 1}, 200},       {5, {1000, 640, 300}, 1000},
    {1, {40, 30, 20}, 300},     {1, {1, 1, 1}, 100},       {2, {800, 800, 800}, 600},
    {2, {1, 1, 1}, 100},        {3, {1000, 640, 300}, 600}, {3, {1, 1, 1}, 100},
    {4, {60, 50, 40}, 400},     {7, {300, 200, 100}, 600}, {7, {1, 1, 1}, 100},
    {16, {200, 100, 40}, 500},  {16, {1, 1, 1}, 100}};

std::string fCaseText(const GridCase& gc) {
  return "a = " + std::to_string(gc.a) + ", grid " + std::to_string(gc.grid.mg) + "," +
         std::to_string(gc.grid.mb) + "," + std::to_string(gc.grid.my);
}

// The samples where the bounds are tight or the values extreme: every factor aligned (g = b =
// y = q = 0 and g = 1, where |D| = a^2 + 1 is largest and the Taylor terms equal their bound
// Y), the grid corners, the ends of a block, the last block and the last residue.
std::vector<Sample> fConstructedSamples(const RunParameters& g, const DigitBase& base) {
  const unsigned n = base.dLastBlock, q = base.a - 1;
  return {{0, 0, 0, 0, 0},          {g.mg, 0, 0, 0, 0},          {0, 0, 0, 0, g.my},
          {g.mg, g.mb, n, q, g.my}, {0, g.mb, n, 0, g.my},       {g.mg, 0, n, q / 2, 0},
          {0, 0, n, q, g.my},       {g.mg / 2, g.mb / 2, n / 2, q - q / 4, g.my / 2}};
}

// The samples of a block where the computed |D| is smallest (near a zero of D) and where
// dabs is largest, found by tracing the whole block.
void fAddExtremeSamples(const PhaseTables& t, unsigned zg, unsigned zb, unsigned n, unsigned q,
                        std::vector<Sample>& samples) {
  std::vector<unsigned> zy(t.grid.my + 1);
  for (unsigned i = 0; i <= t.grid.my; ++i) zy[i] = i;
  std::vector<SampleTrace> c(zy.size());
  fTraceSamples(t, zg, zb, n, q, zy.data(), static_cast<unsigned>(zy.size()), 0.0, false,
                c.data());
  unsigned smallest = 0, largest = 0;
  for (unsigned i = 1; i < zy.size(); ++i) {
    if (c[i].dSquare < c[smallest].dSquare) smallest = i;
    if (c[i].dabs > c[largest].dabs) largest = i;
  }
  samples.push_back({zg, zb, n, q, smallest});
  samples.push_back({zg, zb, n, q, largest});
}

std::vector<Sample> fSamples(const PhaseTables& t, unsigned randomCount) {
  const RunParameters& g = t.grid;
  const unsigned n = t.base.dLastBlock, q = t.base.a - 1;
  std::vector<Sample> samples = fConstructedSamples(g, t.base);
  std::mt19937 random(20261224);
  auto pick = [&random](unsigned last) {
    return std::uniform_int_distribution<unsigned>(0, last)(random);
  };
  for (unsigned i = 0; i < 6; ++i) fAddExtremeSamples(t, pick(g.mg), pick(g.mb), pick(n), pick(q), samples);
  for (unsigned i = 0; i < randomCount; ++i)
    samples.push_back({pick(g.mg), pick(g.mb), pick(n), pick(q), pick(g.my)});
  return samples;
}

TEST(CertifiedSampleLayers, EveryValueWithinItsBudgetAndEveryBoundOnItsSide) {
  for (const GridCase& gc : gridCases) {
    const PhaseTables t = fPhaseTables(gc.grid, fDigitBase(gc.a));
    for (const Sample& s : fSamples(t, gc.randomSamples)) {
      SCOPED_TRACE(::testing::Message() << fCaseText(gc) << ", zg " << s.zg << ", zb " << s.zb
                                        << ", n " << s.n << ", q " << s.q << ", zy " << s.zy);
      const QuadSample e = fQuadSample(gc.a, gc.grid, s.zg, s.zb, s.n, s.q, s.zy);
      fExpectSample(t, fTrace(t, s, 0.0), e);
      EXPECT_GE((__float128)fSlackAt(t, s), e.yTerms + t.dModulusError);
    }
  }
}

TEST(CertifiedSampleLayers, PruningKeepsEverySampleAboveItsThreshold) {
  for (const GridCase& gc : gridCases) {
    const PhaseTables t = fPhaseTables(gc.grid, fDigitBase(gc.a));
    for (const Sample& s : fSamples(t, gc.randomSamples / 2)) {
      SCOPED_TRACE(::testing::Message() << fCaseText(gc) << ", zg " << s.zg << ", zb " << s.zb
                                        << ", n " << s.n << ", q " << s.q << ", zy " << s.zy);
      fExpectPruning(t, s, fQuadSample(gc.a, gc.grid, s.zg, s.zb, s.n, s.q, s.zy));
    }
  }
}

// The lemma of §6.2 alone, at inputs of every scale and at the edge of the test: whenever a
// sample is dropped, sqrt(|D|^2 computed)/(1 - u) + slack + |A| G upper (1 + 2u) <= threshold,
// exactly, so that with the contracts of its inputs (slack >= Y + dModulusError, G upper >= G,
// |A| <= |A| entry (1 + 2u)) its exact dabs is at most the threshold. The largest |D|^2 that
// is dropped is found by bisection on the doubles; the test is hardest where x, the threshold
// less the rest, is small beside the rest (D near a zero).
TEST(CertifiedSampleLayers, PruningTestDropsOnlyWhatItsLemmaAllows) {
  std::mt19937_64 random(20261224);
  auto logUniform = [&random](double lo, double hi) {
    return lo * std::pow(hi / lo, std::uniform_real_distribution<double>(0, 1)(random));
  };
  int checked = 0;
  for (int i = 0; i < 4000; ++i) {
    // The scales of every base: |A| up to a = 16, the slack and G up to their values on the
    // coarsest grids.
    const double slack = logUniform(1e-4, 1e4), absA = logUniform(1e-3, 16);
    const double gUpper = logUniform(1e-4, 1e3);
    const double rest = slack + absA * gUpper;
    const double threshold = rest + logUniform(1e-9, 1e5) * (i % 2 ? 1.0 : rest);
    // Bisection over the bit patterns of the non-negative doubles, on which the test is
    // monotone.
    auto drops = [&](std::uint64_t bits) {
      double sq;
      std::memcpy(&sq, &bits, sizeof sq);
      const bool one = fPruningDrops(threshold, slack, absA, gUpper, sq, true);
      EXPECT_EQ(one, fPruningDrops(threshold, slack, absA, gUpper, sq, false));
      return one;
    };
    if (!drops(0)) continue;
    std::uint64_t lo = 0, hi = 0x7ff0000000000000;  // drops(lo), not drops(+inf)
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      (drops(mid) ? lo : hi) = mid;
    }
    double edge;
    std::memcpy(&edge, &lo, sizeof edge);
    const mpq_class room = mpq_class(threshold) - slack - mpq_class(absA) * gUpper * (1 + mpq_class(2) * u);
    const mpq_class scale = mpq_class(1) - u;
    EXPECT_TRUE(room > 0 && mpq_class(edge) <= scale * scale * room * room)
        << std::hexfloat << "dropped |D|^2 = " << edge << " at threshold " << threshold
        << ", slack " << slack << ", |A| " << absA << ", G upper " << gUpper;
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

// The slack table at every level-0 phase m: at least Y + dModulusError, with Y the bound of
// §6.1 from the exact moduli, and above it by no more than the cover of its double evaluation.
TEST(CertifiedSampleLayers, SlackHoldsTheTaylorBoundInYAndTheModulusError) {
  for (const GridCase& gc : gridCases) {
    const PhaseTables t = fPhaseTables(gc.grid, fDigitBase(gc.a));
    const unsigned my = gc.grid.my;
    for (unsigned m = 0; m < t.rootCount; ++m) {
      // Phase m/(a my) is sample m mod my of block m / my at q = 0.
      const QuadSample e = fQuadSample(gc.a, gc.grid, 0, 0, m / my, 0, m % my);
      const __float128 needed = e.yBound + t.dModulusError;
      EXPECT_TRUE(fGapIn("slack", t.slack[m], needed, 0, needed * 0x1p-42 + 0x1p-59))
          << fCaseText(gc) << ", m " << m;
    }
  }
}

// The root step of the lower value needs no oracle: it must not exceed |D^| of the computed
// D' at any sample. Rounded square roots land above |D^| by up to a few units in the last
// place, about one sample in three thousand by more than one unit, so every sample of every
// block at a few points is checked, exactly (GMP): at a = 5 on the default grid, in three other
// bases on a coarser one.
TEST(CertifiedSampleLayers, RootStepAtOrBelowTheComputedModulusEverywhere) {
  const struct {
    unsigned a;
    RunParameters grid;
    std::vector<Sample> points;
  } cases[] = {{5, {800, 800, 800}, {{0, 0, 0, 0, 0}, {168, 690, 0, 0, 0}, {570, 300, 0, 0, 0},
                                     {311, 47, 0, 0, 0}}},
               {2, {800, 800, 400}, {{0, 0, 0, 0, 0}, {311, 47, 0, 0, 0}}},
               {3, {800, 800, 400}, {{0, 0, 0, 0, 0}, {311, 47, 0, 0, 0}}},
               {16, {100, 100, 100}, {{0, 0, 0, 0, 0}, {31, 47, 0, 0, 0}}}};
  for (const auto& tc : cases) {
    const PhaseTables t = fPhaseTables(tc.grid, fDigitBase(tc.a));
    std::vector<unsigned> zy(t.grid.my + 1);
    for (unsigned i = 0; i <= t.grid.my; ++i) zy[i] = i;
    std::vector<SampleTrace> c(zy.size());
    long above = 0;
    for (const Sample& p : tc.points)
      for (unsigned n = 0; n <= t.base.dLastBlock; ++n)
        for (unsigned q = 0; q < tc.a; ++q) {
          fTraceSamples(t, p.zg, p.zb, n, q, zy.data(), static_cast<unsigned>(zy.size()), 0.0,
                        false, c.data());
          for (const SampleTrace& s : c)
            if (s.rootLower > 0.0 && mpq_class(s.rootLower) * s.rootLower >
                                         mpq_class(s.dRe) * s.dRe + mpq_class(s.dIm) * s.dIm) {
              if (++above <= 3)
                ADD_FAILURE() << "a = " << tc.a << ": root step " << std::hexfloat << s.rootLower
                              << " above |D^| of D' = (" << s.dRe << ", " << s.dIm << ") at zg "
                              << p.zg << ", zb " << p.zb << ", n " << n << ", q " << q;
            }
        }
    EXPECT_EQ(above, 0) << "a = " << tc.a;
  }
}

// One lane or the full vector, one sample or a whole block at a time: the same bits, in bases
// with and without half turns.
TEST(CertifiedSampleLayers, DoNotDependOnTheVectorWidth) {
  for (const unsigned a : {5u, 2u, 7u, 16u}) {
    const PhaseTables t = fPhaseTables({800, 800, 200}, fDigitBase(a));
    const unsigned last = t.base.dLastBlock, q = a - 1;
    std::vector<unsigned> zy(t.grid.my + 1);
    for (unsigned i = 0; i <= t.grid.my; ++i) zy[i] = i;
    for (const Sample& p : {Sample{0, 0, 0, 0, 0}, Sample{168, 690, last / 2, q, 0},
                            Sample{800, 13, last, q / 2, 0}}) {
      SCOPED_TRACE(::testing::Message() << "a = " << a << ", n " << p.n << ", q " << p.q);
      std::vector<SampleTrace> full(zy.size()), one(zy.size());
      const double threshold = 20.0;
      fTraceSamples(t, p.zg, p.zb, p.n, p.q, zy.data(), static_cast<unsigned>(zy.size()),
                    threshold, false, full.data());
      fTraceSamples(t, p.zg, p.zb, p.n, p.q, zy.data(), static_cast<unsigned>(zy.size()),
                    threshold, true, one.data());
      for (unsigned i = 0; i < zy.size(); i += 37) {
        const SampleTrace alone = fTrace(t, {p.zg, p.zb, p.n, p.q, zy[i]}, threshold);
        EXPECT_EQ(std::memcmp(&full[i], &alone, offsetof(SampleTrace, dropped)), 0) << i;
        EXPECT_EQ(full[i].dropped, alone.dropped) << i;
      }
      for (unsigned i = 0; i < zy.size(); ++i) {
        EXPECT_EQ(std::memcmp(&full[i], &one[i], offsetof(SampleTrace, dropped)), 0) << i;
        EXPECT_EQ(full[i].dropped, one[i].dropped) << i;
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
