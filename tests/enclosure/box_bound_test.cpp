// The bound of |D| on a box (Lemmas 3 and 4), the lower value infLower and the dropping of
// y-boxes, and the bound of the block sum over an s-interval (Lemma 5), each against its own
// contract: the 113-bit oracle sampled densely over the box, the lemmas' formulas evaluated from
// the oracle's exact jet, and exact rational sums.
#include <gtest/gtest.h>

#include <gmpxx.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enclosure/box_bound.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

// The terms of K in Lemma 3; R3 split into its four third-order terms.
enum class Term { none, fy, fsy, fss, fyy, sss, ssy, syy, yyy };

const char* fTermName(Term term) {
  static const char* const names[] = {"none",  "f_y",   "f_sy",  "f_ss", "f_yy",
                                      "T_sss", "T_ssy", "T_syy", "T_yyy"};
  return names[static_cast<int>(term)];
}

struct Box {
  unsigned a;  // the digit base
  unsigned q;
  double c, rs;
  unsigned n;
  double u, ru;
};

// Lemma 4's bound at the ends t = -rs and t = +rs, r0 = sqrt(f + K), from the oracle's jet at the
// centre and the exact global bounds, with one term of K left out (Term::none: all of them).
struct Ends {
  quad minus, plus;
};

Ends fLemmaEnds(const Box& box, Term dropped) {
  const OracleGlobalBounds t = fOracleGlobalBounds(box.a);
  const OracleJet j = fOracleJet(box.a, box.q, box.c, (box.n + quad(box.u)) / box.a);
  const quad rs = box.rs, ry = quad(box.ru) / box.a;
  auto positive = [](quad x) { return x > 0 ? x : quad(0); };
  const quad terms[] = {0,
                        fabsq(j.fy) * ry,
                        fabsq(j.fsy) * rs * ry,
                        positive(j.fss) * rs * rs / 2,
                        positive(j.fyy) * ry * ry / 2,
                        t.sss * rs * rs * rs / 6,
                        3 * t.ssy * rs * rs * ry / 6,
                        3 * t.syy * rs * ry * ry / 6,
                        t.yyy * ry * ry * ry / 6};
  quad k = 0;
  for (int i = 1; i < 9; ++i)
    if (i != static_cast<int>(dropped)) k += terms[i];
  const quad r0 = sqrtq(j.f + k);
  return {(r0 + (j.f - j.fs * rs + k) / r0) / 2, (r0 + (j.f + j.fs * rs + k) / r0) / 2};
}

// The largest excess of |D| over the affine bound through the two ends, on a 21 x 21 grid of the
// box that includes its edges and corners.
quad fLargestExcess(const Box& box, quad minus, quad plus) {
  const int steps = 20;
  quad largest = -1;
  for (int i = 0; i <= steps; ++i) {
    const quad t = box.rs * quad(2 * i - steps) / steps;
    const quad bound = minus + (plus - minus) * quad(i) / steps;
    for (int k = 0; k <= steps; ++k) {
      const quad y = (box.n + box.u + box.ru * quad(2 * k - steps) / steps) / box.a;
      largest = std::max(largest, fOracleDModulus(box.a, box.q, box.c + t, 0, y) - bound);
    }
  }
  return largest;
}

// Each row but the last ones needs its term: without it, Lemma 3's bound is below |D| somewhere
// in the box (checked from the oracle alone below), so a box bound that drops the term fails.
// The points sit where the term is large and the others small (near a critical point of f in s
// for f_ss, in y for f_yy, at a zero of D for f_sy). The true mixed third derivatives are below
// a tenth of T_ssy and T_syy, so the pure terms always cover them: those two terms are guarded
// by the formula check alone.
struct BoxCase {
  Term needs;
  Box box;
};
const BoxCase boxCases[] = {
    {Term::fy, {5, 4, 0x1.8602f0e8p-1, 0x1p-30, 6, 0x1.409ce1cp-1, 0x1p-9}},
    {Term::fsy, {5, 2, 0x1.58bdad8p-4, 0x1p-13, 2, 0x1.9d89d8ap-1, 0x1p-11}},
    {Term::fss, {5, 1, 0x1.1676c08p-4, 0x1p-9, 19, 0x1.a945ff4p-3, 0x1p-30}},
    {Term::fyy, {5, 1, 0x1.0ed7685p-2, 0x1p-30, 18, 0x1.3c16e28p-5, 0x1p-7}},
    {Term::sss, {5, 0, 0x1.c9f57e8p-3, 0x1p-7, 15, 0x1.40eb938p-3, 0x1p-30}},
    {Term::yyy, {5, 1, 0x1.0ed7685p-2, 0x1p-30, 18, 0x1.3c16e28p-5, 0x1p-5}},
    // Boxes of the search's start (32 s-intervals, 8 y-boxes per block), the first with the
    // point where all terms align at its corner, and a box as large as a whole block.
    {Term::none, {5, 0, 0x1p-6, 0x1p-6, 0, 0x1p-4, 0x1p-4}},
    {Term::none, {5, 3, 0x1.3p-2, 0x1p-6, 13, 0x1.2p-1, 0x1p-4}},
    {Term::none, {5, 2, 0x1.7p-1, 0x1p-3, 21, 0.5, 0.5}},
    // The other bases: start boxes, one at the aligned point, and whole blocks. Their ends are
    // Lemma 4's with the base's y half-width ru/a and global bounds.
    {Term::none, {1, 0, 0x1p-6, 0x1p-6, 0, 0x1p-4, 0x1p-4}},
    {Term::none, {1, 0, 0x1.3p-2, 0x1p-2, 3, 0.5, 0.5}},
    {Term::none, {2, 0, 0x1p-6, 0x1p-6, 0, 0x1p-4, 0x1p-4}},
    {Term::none, {2, 1, 0x1.7p-1, 0x1p-3, 6, 0x1.2p-1, 0x1p-4}},
    {Term::none, {3, 0, 0x1p-6, 0x1p-6, 0, 0x1p-4, 0x1p-4}},
    {Term::none, {3, 2, 0x1.3p-2, 0x1p-6, 11, 0.5, 0.5}},
    {Term::none, {7, 0, 0x1p-6, 0x1p-6, 0, 0x1p-4, 0x1p-4}},
    {Term::none, {7, 5, 0x1.7p-1, 0x1p-7, 40, 0x1.2p-1, 0x1p-4}},
    {Term::none, {16, 9, 0x1.3p-2, 0x1p-8, 200, 0x1.2p-1, 0x1p-4}},
};

TEST(BoxBound, HoldsOnLargeBoxesAndEveryTermIsNeeded) {
  for (const BoxCase& row : boxCases) {
    const Box& box = row.box;
    SCOPED_TRACE(testing::Message() << "box needing " << fTermName(row.needs) << ": a = " << box.a
                                    << ", q = " << box.q
                                    << std::hexfloat << ", c = " << box.c << ", rs = " << box.rs
                                    << ", n = " << box.n << ", u = " << box.u
                                    << ", ru = " << box.ru);
    const Ends exact = fLemmaEnds(box, Term::none);
    if (row.needs != Term::none) {
      const Ends without = fLemmaEnds(box, row.needs);
      EXPECT_GT(fLargestExcess(box, without.minus, without.plus), quad(1e-6))
          << "the fixture does not need its term";
    }
    const BoxBound bound = fBoxBound(box.a, box.q, box.c, box.rs, box.n, {box.u, box.ru});
    // The contract: |D| <= the affine bound on the whole box.
    const quad excess = fLargestExcess(box, bound.vMinus, bound.vPlus);
    EXPECT_LE(excess, 0) << fQuadText(excess);
    // The ends are Lemma 4's, rounded up by little: the first check sees a term dropped or
    // weakened, the second one added twice. 1e-13 covers a different rounding of r0, which
    // moves the ends at first order in it.
    for (const auto& [code, lemma] : {std::pair{bound.vMinus, exact.minus},
                                      std::pair{bound.vPlus, exact.plus}}) {
      EXPECT_GE(quad(code), lemma * (1 - quad(1e-13))) << code << " " << fQuadText(lemma);
      EXPECT_LE(quad(code), lemma * (1 + quad(1e-12))) << code << " " << fQuadText(lemma);
    }
  }
}

// A jet given as wide intervals: the ends must hold for every exact jet inside them, so each
// term takes its worst end (f_s its upper end at t = +rs, its lower end at t = -rs).
TEST(BoxBound, EndsHoldForEveryJetInsideTheIntervals) {
  const FDerivativeBounds global{1e6, 2e6, 3e6, 4e6, 5e5};
  struct JetCase {
    unsigned a;
    DJet jet;
    double rs;
    YBox box;
  };
  const JetCase cases[] = {
      // Every interval holds 0, f_s mostly negative.
      {5, {{100, 101}, {-300, 200}, {-50, 40}, {-1e3, 2e3}, {-7e2, 5e2}, {-4e3, 1e3}},
       0x1p-6, {0.5, 0x1p-4}},
      // f_s and f_y positive, f_ss, f_sy, f_yy negative: max(., 0) = 0 and |.| from the lower end.
      {5, {{4, 4.5}, {100, 300}, {20, 30}, {-2e3, -1e3}, {-9e2, -8e2}, {-5e3, -1e3}},
       0x1p-7, {0.25, 0x1p-5}},
      // f_s negative, f near 0.
      {5, {{0, 1e-3}, {-300, -100}, {-1, 1}, {5e2, 6e2}, {-1, 2}, {3e3, 4e3}}, 0x1p-8,
       {0.75, 0x1p-6}},
      // Other bases: the y half-width is ru/a.
      {3, {{100, 101}, {-300, 200}, {-50, 40}, {-1e3, 2e3}, {-7e2, 5e2}, {-4e3, 1e3}},
       0x1p-6, {0.5, 0x1p-4}},
      {2, {{4, 4.5}, {100, 300}, {20, 30}, {-2e3, -1e3}, {-9e2, -8e2}, {-5e3, -1e3}},
       0x1p-7, {0.25, 0x1p-5}},
  };
  for (const JetCase& c : cases) {
    const DJet& j = c.jet;
    SCOPED_TRACE(testing::Message() << "a = " << c.a << ", f in [" << j.f.lo << ", " << j.f.hi
                                    << "], f_s in [" << j.fs.lo << ", " << j.fs.hi << "]");
    const quad rs = c.rs, ry = quad(c.box.ru) / c.a;
    auto magnitude = [](Interval x) { return std::max(fabsq(x.lo), fabsq(x.hi)); };
    auto positive = [](Interval x) { return std::max(quad(x.hi), quad(0)); };
    const quad k = magnitude(j.fy) * ry + magnitude(j.fsy) * rs * ry +
                   positive(j.fss) * rs * rs / 2 + positive(j.fyy) * ry * ry / 2 +
                   (global.sss * rs * rs * rs + 3 * global.ssy * rs * rs * ry +
                    3 * global.syy * rs * ry * ry + global.yyy * ry * ry * ry) / 6;
    // Lemma 4 takes the bound of f at its positive part.
    const quad minusSquare = std::max(j.f.hi - j.fs.lo * rs + k, quad(0));
    const quad plusSquare = std::max(j.f.hi + j.fs.hi * rs + k, quad(0));
    const quad r0 = sqrtq(j.f.hi + k);
    const BoxBound bound = fBoxBoundOfJet(c.a, j, global, c.rs, c.box);
    for (const auto& [code, square] :
         {std::pair{bound.vMinus, minusSquare}, std::pair{bound.vPlus, plusSquare}}) {
      // Below the square root the bound would miss an exact jet; above Lemma 4's tangent it
      // is looser than its terms.
      EXPECT_GE(quad(code), sqrtq(square)) << code << " " << fQuadText(sqrtq(square));
      EXPECT_LE(quad(code), (r0 + square / r0) / 2 * (1 + quad(1e-12)))
          << code << " " << fQuadText((r0 + square / r0) / 2);
    }
    // infLower and centerLower hold for the smallest f and the largest |f_s|.
    const quad least = j.f.lo - magnitude(j.fs) * rs - global.ss * rs * rs / 2;
    const quad infLower = least > 0 ? sqrtq(least) : 0;
    EXPECT_LE(quad(bound.infLower), infLower) << fQuadText(infLower);
    EXPECT_GE(quad(bound.infLower), infLower * (1 - quad(1e-12))) << fQuadText(infLower);
    EXPECT_LE(quad(bound.centerLower), sqrtq(quad(j.f.lo)));
    EXPECT_GE(quad(bound.centerLower), sqrtq(quad(j.f.lo)) * (1 - quad(1e-15)));
  }
}

// An s-interval and one block cut into equal y-boxes, where the block's maximum changes box
// within the interval (two peaks of equal height at the centre, one of them steep in s): one
// box holds the maximum at one end of the interval only and its bound at the other end is below
// the block's floor. And H_ss matters: at some box centres f(c, y) - |f_s| rs alone is above the
// least value over the interval.
struct DropCase {
  unsigned q;
  double c, rs;
  unsigned n;
  unsigned boxes;
};
const DropCase dropCases[] = {
    {0, 0x1.972p-1, 0x1p-10, 0, 32},  // box 0 holds the maximum at s = c - rs
    {2, 0x1.03p-3, 0x1p-10, 27, 32},  // its mirror: box 31 holds it at s = c + rs
};

TEST(BoxBound, InfLowerAndTheDroppedBoxesAgainstTheOracle) {
  const OracleGlobalBounds global = fOracleGlobalBounds(5);
  for (const DropCase& c : dropCases) {
    SCOPED_TRACE(testing::Message() << "q = " << c.q << ", c = " << std::hexfloat << c.c
                                    << ", rs = " << c.rs << ", block " << c.n);
    const double ru = 0.5 / c.boxes;
    std::vector<BoxBound> bounds;
    std::vector<double> centres;
    for (unsigned i = 0; i < c.boxes; ++i) {
      centres.push_back((2 * i + 1) * ru);
      bounds.push_back(fBoxBound(5, c.q, c.c, c.rs, c.n, {centres[i], ru}));
    }
    const double floor = fBlockFloor(bounds);

    // infLower is below |D(s, y_c)| at every s of the interval, and no lower than Taylor's
    // second order with the global |f_ss| bound says.
    const int sSteps = 64;
    bool hssMatters = false;
    for (unsigned i = 0; i < c.boxes; ++i) {
      const quad y = (c.n + quad(centres[i])) / 5;
      quad least = 1e30;
      for (int k = 0; k <= sSteps; ++k)
        least = std::min(least, fOracleDModulus(5, c.q,
                                                c.c + c.rs * quad(2 * k - sSteps) / sSteps, 0, y));
      const quad infLower = bounds[i].infLower;
      EXPECT_LE(infLower, least) << "box " << i << ": " << fQuadText(least);
      const OracleJet j = fOracleJet(5, c.q, c.c, y);
      const quad firstOrder = j.f - fabsq(j.fs) * c.rs;
      const quad secondOrder = firstOrder - global.ss * quad(c.rs) * c.rs / 2;
      // Compared as squares: a few roundings of f, about 1e-15 of it, stand between them.
      EXPECT_GE(infLower * infLower, secondOrder - quad(1e-13) * (j.f + 1))
          << "box " << i << ": " << fQuadText(secondOrder);
      if (firstOrder > 0 && sqrtq(firstOrder) > least) hssMatters = true;
    }
    EXPECT_TRUE(hssMatters) << "the fixture does not need the H_ss term";

    // At every s sampled, the kept boxes reach at least the values of the dropped ones: the
    // block's maximum is kept. The samples include the box centres (the floor is a value at one
    // of them) and both ends of the interval.
    const int perBox = 20;
    bool maximumMovesBetweenBoxes = false;
    int lastHolder = -1;
    for (int k = 0; k <= 16; ++k) {
      const double s = c.c + c.rs * (k - 8) / 8.0;
      quad kept = -1, dropped = -1;
      int holder = -1;
      for (unsigned i = 0; i < c.boxes; ++i)
        for (int m = 0; m <= perBox; ++m) {
          const quad u = centres[i] + ru * quad(2 * m - perBox) / perBox;
          const quad value = fOracleDModulus(5, c.q, s, 0, (c.n + u) / 5);
          if (fMayHoldBlockMaximum(bounds[i], floor)) {
            if (value > kept) kept = value, holder = static_cast<int>(i);
          } else {
            dropped = std::max(dropped, value);
          }
        }
      EXPECT_GE(kept, dropped) << "at s = " << s << ": " << fQuadText(dropped);
      if (lastHolder >= 0 && holder != lastHolder) maximumMovesBetweenBoxes = true;
      lastHolder = holder;
    }
    EXPECT_TRUE(maximumMovesBetweenBoxes) << "the fixture's maximum stays in one box";
  }
}

// Lemma 5's sum: the least double at or above both exact sums of the block ends.
mpq_class fExactSum(const std::vector<double>& terms) {
  mpq_class sum = 0;
  for (double term : terms) sum += mpq_class(term);
  return sum;
}

TEST(BoxBound, IntervalUpperIsTheExactSumRoundedUp) {
  std::mt19937_64 random(20261224);
  std::uniform_real_distribution<double> value(0.0, 26.0);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<double> minus(28), plus(28);
    for (double& x : minus) x = value(random);
    for (double& x : plus) x = value(random);
    const mpq_class exact = std::max(fExactSum(minus), fExactSum(plus));
    const double upper = fIntervalUpper(minus, plus);
    EXPECT_GE(mpq_class(upper), exact) << std::hexfloat << upper;
    EXPECT_LT(mpq_class(std::nextafter(upper, 0.0)), exact) << std::hexfloat << upper;
  }
}

}  // namespace
}  // namespace quorvex
