// The branch and bound for Q_D on small instances at several digit bases (few blocks, or all of
// them for the small bases): its witnesses against the 113-bit oracle, its pruning against a
// brute-force search, its leaves tiling [0, 1], its independence of the thread count, and how it
// ends (the tolerance, the budget, the precision floor, the stop flag).
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <map>
#include <vector>

#include "enclosure/d_search.h"
#include "enclosure/mirror.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

DEnclosure fSearch(unsigned a, unsigned lastBlock, double tolerance, unsigned threads,
                   std::vector<PrunedInterval>* pruned = nullptr, double maxSeconds = 120.0) {
  DSearchOptions options;
  options.a = a;
  options.lastBlock = lastBlock;
  options.tolerance = tolerance;
  options.threads = threads;
  options.maxSeconds = maxSeconds;
  options.pruned = pruned;
  return fEncloseQD(options);
}

// The witness: s in [0, 1), y[n] in block n, and the oracle's sum of |D| over the blocks at
// (g, b) = (s, 0) is at least the lower bound (and within `slack` of it), at most the upper one.
// Layer by layer: each value is a lower bound of |D| at its point, tight to the rounding of a
// ball, and `lower` is their exact sum rounded down once.
void fExpectWitnessHolds(const DEnclosure& d, unsigned a, unsigned lastBlock, double slack) {
  ASSERT_EQ(d.y.size(), lastBlock + 1);
  ASSERT_EQ(d.value.size(), lastBlock + 1);
  EXPECT_TRUE(d.s >= 0.0 && d.s < 1.0) << d.s;
  EXPECT_LT(d.q, a);
  quad sum = 0;
  mpq_class exactSum = 0;
  for (unsigned n = 0; n <= lastBlock; ++n) {
    const quad fromBlockStart = a * quad(d.y[n]) - n;  // exact
    EXPECT_TRUE(fromBlockStart >= 0 && fromBlockStart <= 1) << n;
    const quad modulus = fOracleDModulus(a, d.q, d.s, 0, d.y[n]);
    // (A value exact in the code, as at a = 1, meets the oracle's own rounding, 1e-33.)
    EXPECT_LE(quad(d.value[n]), modulus + quad(1e-28)) << "block " << n << ": "
                                                       << fQuadText(modulus);
    EXPECT_GE(quad(d.value[n]), modulus - quad(1e-13) * (a * a + 1)) << "block " << n;
    sum += modulus;
    exactSum += mpq_class(d.value[n]);
  }
  EXPECT_LE(mpq_class(d.lower), exactSum);
  EXPECT_GT(mpq_class(std::nextafter(d.lower, 1e300)), exactSum);
  EXPECT_GE(sum, quad(d.lower)) << fQuadText(sum);
  EXPECT_LE(sum - quad(d.lower), quad(slack)) << fQuadText(sum);
  EXPECT_LE(sum, quad(d.upper)) << fQuadText(sum);
}

// Small instances at several bases: a = 1, 2 and 3 with all their blocks (4, 7 and 12), a = 5
// and a = 7 with a few.
struct Instance {
  unsigned a, lastBlock;
};
const Instance instances[] = {{5, 6}, {1, 3}, {2, 6}, {3, 11}, {7, 4}};

TEST(DSearch, WitnessReachesTheLowerBoundAndTheGapTheTolerance) {
  for (const Instance& instance : instances) {
    SCOPED_TRACE(testing::Message() << "a = " << instance.a << ", blocks 0.." << instance.lastBlock);
    const DEnclosure d = fSearch(instance.a, instance.lastBlock, 1e-6, 2);
    EXPECT_TRUE(d.toleranceMet);
    EXPECT_LE(d.upper - d.lower, 1e-6);
    fExpectWitnessHolds(d, instance.a, instance.lastBlock, 1e-10);
  }
}

// The same bits on 1, 2 and 3 threads: the interval, the witness, the work and every leaf.
TEST(DSearch, ResultDoesNotDependOnTheThreadCount) {
  for (unsigned a : {5u, 3u}) {
    std::vector<PrunedInterval> leaves[3];
    DEnclosure d[3];
    for (unsigned t = 0; t < 3; ++t) {
      DSearchOptions options;
      options.a = a;
      options.lastBlock = 3;
      options.tolerance = 1e-7;
      options.threads = t + 1;
      options.leaves = &leaves[t];
      d[t] = fEncloseQD(options);
    }
    for (unsigned t = 1; t < 3; ++t) {
      SCOPED_TRACE(testing::Message() << "a = " << a << ", " << t + 1 << " threads");
      EXPECT_EQ(d[t].lower, d[0].lower);
      EXPECT_EQ(d[t].upper, d[0].upper);
      EXPECT_EQ(d[t].q, d[0].q);
      EXPECT_EQ(d[t].s, d[0].s);
      EXPECT_EQ(d[t].y, d[0].y);
      EXPECT_EQ(d[t].value, d[0].value);
      EXPECT_EQ(d[t].finalState.boxes, d[0].finalState.boxes);
      EXPECT_EQ(d[t].finalState.cells, d[0].finalState.cells);
      ASSERT_EQ(leaves[t].size(), leaves[0].size());
      for (std::size_t k = 0; k < leaves[0].size(); ++k) {
        EXPECT_EQ(leaves[t][k].q, leaves[0][k].q) << "leaf " << k;
        EXPECT_EQ(leaves[t][k].s0, leaves[0][k].s0) << "leaf " << k;
        EXPECT_EQ(leaves[t][k].upper, leaves[0][k].upper) << "leaf " << k;
      }
    }
  }
}

// The leaves, pruned or live at the end, tile [0, 1] for every residue searched, and only those,
// each with a bound at most the upper end.
void fExpectLeavesTile(const DEnclosure& d, const std::vector<PrunedInterval>& leaves) {
  std::map<unsigned, std::vector<PrunedInterval>> byResidue;
  for (const PrunedInterval& leaf : leaves) byResidue[leaf.q].push_back(leaf);
  std::vector<unsigned> residues;
  for (auto& [q, list] : byResidue) {
    residues.push_back(q);
    std::sort(list.begin(), list.end(),
              [](const PrunedInterval& x, const PrunedInterval& y) { return x.s0 < y.s0; });
    double end = 0.0;
    for (const PrunedInterval& leaf : list) {
      ASSERT_EQ(leaf.s0, end) << "q = " << q;
      ASSERT_LT(leaf.s0, leaf.s1);
      EXPECT_LE(leaf.upper, d.upper) << "q = " << q << ", s0 = " << leaf.s0;
      end = leaf.s1;
    }
    EXPECT_EQ(end, 1.0) << "q = " << q;
  }
  EXPECT_EQ(residues, d.residues);
}

TEST(DSearch, LeavesTileTheUnitIntervalForEveryResidue) {
  for (const Instance& instance : {Instance{5, 3}, Instance{3, 11}, Instance{7, 2}}) {
    SCOPED_TRACE(testing::Message() << "a = " << instance.a);
    std::vector<PrunedInterval> leaves;
    DSearchOptions options;
    options.a = instance.a;
    options.lastBlock = instance.lastBlock;
    options.tolerance = 1e-7;
    options.threads = 2;
    options.leaves = &leaves;
    const DEnclosure d = fEncloseQD(options);
    ASSERT_TRUE(d.toleranceMet);
    fExpectLeavesTile(d, leaves);
  }
}

// The end of the budget and a stop asked from outside (set before the start: the search ends
// after its first round) both end the search with an interval that holds and leaves that tile.
TEST(DSearch, BudgetOrStopEndsTheSearchWithAValidInterval) {
  const unsigned lastBlock = 27;
  std::vector<PrunedInterval> budgetLeaves, stoppedLeaves;
  DSearchOptions options;
  options.lastBlock = lastBlock;
  options.tolerance = 1e-12;
  options.threads = 2;
  options.maxSeconds = 0.0;
  options.leaves = &budgetLeaves;
  const DEnclosure budget = fEncloseQD(options);
  EXPECT_FALSE(budget.stopped);
  options.maxSeconds = 300.0;
  const std::atomic<bool> stop{true};
  options.stop = &stop;
  options.leaves = &stoppedLeaves;
  const DEnclosure stopped = fEncloseQD(options);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.finalState.intervals, 32u * stopped.residues.size());
  for (const auto& [d, leaves] : {std::pair{&budget, &budgetLeaves}, std::pair{&stopped, &stoppedLeaves}}) {
    EXPECT_FALSE(d->toleranceMet);
    EXPECT_GT(d->upper - d->lower, 1e-12);
    fExpectWitnessHolds(*d, 5, lastBlock, 1e-9);
    fExpectLeavesTile(*d, *leaves);
  }
}

// The stop flag, raised from the progress report of the third round: the search ends at the
// next one, says so, and its interval and leaves are valid.
TEST(DSearch, StopFlagEndsTheSearchAtTheNextRound) {
  const unsigned lastBlock = 6;
  std::atomic<bool> stop{false};
  int reports = 0;
  std::vector<PrunedInterval> leaves;
  DSearchOptions options;
  options.lastBlock = lastBlock;
  options.tolerance = 1e-12;
  options.threads = 2;
  options.stop = &stop;
  options.progressSeconds = 0.0;  // a report every round
  options.progress = [&](const DSearchProgress&) {
    if (++reports == 3) stop = true;
  };
  options.leaves = &leaves;
  const DEnclosure d = fEncloseQD(options);
  EXPECT_TRUE(d.stopped);
  EXPECT_FALSE(d.toleranceMet);
  EXPECT_EQ(reports, 3);
  EXPECT_GT(d.upper - d.lower, 1e-12);
  fExpectWitnessHolds(d, 5, lastBlock, 1e-6);
  fExpectLeavesTile(d, leaves);
}

// A tolerance below what the bounds resolve: the search halves the leaf of the largest bound
// down to the deepest depth and ends there, with an interval as narrow as the roundings allow.
TEST(DSearch, ToleranceBelowThePrecisionEndsTheSearchThere) {
  const unsigned lastBlock = 1;
  const DEnclosure d = fSearch(5, lastBlock, 1e-16, 2);
  EXPECT_FALSE(d.toleranceMet);
  EXPECT_TRUE(d.precisionReached);
  EXPECT_LE(d.upper - d.lower, 1e-12);
  fExpectWitnessHolds(d, 5, lastBlock, 1e-12);
}

// Brute force in double precision: the block maxima by dense sampling in y refined by golden
// section around the sampled local maxima; a lower estimate of the true block sum, accurate to
// about 1e-12.
double fBlockSum(unsigned base, unsigned q, double s, unsigned lastBlock) {
  const double rho = (base + std::sqrt(base * base + 4.0)) / 2.0, tau = 2.0 * M_PI;
  auto modulus = [&](double y) {
    std::complex<double> a = 0.0, b = 0.0;
    for (unsigned k = 0; k < base; ++k) {
      a += std::polar(1.0, tau * k * (y + double(q) / base));
      b += std::polar(1.0, tau * k * (s + y / rho));
    }
    return std::abs(a * b + std::polar(1.0, tau * base * (y + double(q) / base)));
  };
  double sum = 0.0;
  for (unsigned n = 0; n <= lastBlock; ++n) {
    const int samples = 100;
    std::vector<double> value(samples + 1);
    for (int i = 0; i <= samples; ++i) value[i] = modulus((n + double(i) / samples) / base);
    double best = *std::max_element(value.begin(), value.end());
    for (int i = 0; i <= samples; ++i) {
      const bool localMaximum = (i == 0 || value[i] >= value[i - 1]) &&
                                (i == samples || value[i] >= value[i + 1]);
      if (!localMaximum || value[i] < best - 0.5) continue;
      double lo = std::max(0.0, (i - 1.0) / samples), hi = std::min(1.0, (i + 1.0) / samples);
      for (int step = 0; step < 50; ++step) {
        const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
        if (modulus((n + m1) / base) < modulus((n + m2) / base)) lo = m1; else hi = m2;
      }
      best = std::max(best, modulus((n + 0.5 * (lo + hi)) / base));
    }
    sum += best;
  }
  return sum;
}

TEST(DSearch, PruningKeepsTheBruteForceMaximiser) {
  // a = 1: D = 1 + e(y) does not depend on s, F is constant and nothing can be pruned.
  const Instance cases[] = {{5, 1}, {1, 3}, {2, 6}, {3, 11}, {7, 1}};
  for (const Instance& c : cases) {
    const unsigned a = c.a, lastBlock = c.lastBlock;
    SCOPED_TRACE(testing::Message() << "a = " << a << ", blocks 0.." << lastBlock);
    std::vector<PrunedInterval> pruned;
    const DEnclosure d = fSearch(a, lastBlock, 1e-7, 2, &pruned);
    ASSERT_TRUE(d.toleranceMet);
    ASSERT_EQ(pruned.empty(), a == 1);

    // The brute-force maximiser: a grid in s, then golden section around the best grid point.
    unsigned bestQ = 0;
    double bestS = 0.0, best = -1.0;
    const int grid = 1000;
    for (unsigned q = 0; q < a; ++q)
      for (int k = 0; k < grid; ++k) {
        const double value = fBlockSum(a, q, double(k) / grid, lastBlock);
        if (value > best) best = value, bestQ = q, bestS = double(k) / grid;
      }
    double lo = bestS - 1.0 / grid, hi = bestS + 1.0 / grid;
    for (int step = 0; step < 80; ++step) {
      const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
      if (fBlockSum(a, bestQ, m1, lastBlock) < fBlockSum(a, bestQ, m2, lastBlock)) lo = m1;
      else hi = m2;
    }
    bestS = std::fmod(0.5 * (lo + hi) + 1.0, 1.0);
    best = fBlockSum(a, bestQ, bestS, lastBlock);
    EXPECT_LE(best, d.upper);
    EXPECT_LE(d.lower, best + 1e-9);
    // The search covers one residue of each mirror pair: a maximiser of a residue left out has
    // its mirror among the searched ones, with the same block sum (Lemma S).
    if (std::count(d.residues.begin(), d.residues.end(), bestQ) == 0) {
      bestS = fMirrorPoint(a, bestS, lastBlock + 1);
      bestQ = fMirrorResidue(a, bestQ, lastBlock + 1);
      ASSERT_EQ(std::count(d.residues.begin(), d.residues.end(), bestQ), 1);
      EXPECT_NEAR(fBlockSum(a, bestQ, bestS, lastBlock), best, 1e-9);
    }

    // At most 300 of the discarded intervals, evenly spread, against the brute force.
    const std::size_t stride = pruned.size() / 300 + 1;
    for (std::size_t i = 0; i < pruned.size(); i += stride) {
      const PrunedInterval& p = pruned[i];
      EXPECT_LT(p.upper, d.lower);
      EXPECT_FALSE(p.q == bestQ && p.s0 <= bestS && bestS <= p.s1)
          << "discarded [" << p.s0 << ", " << p.s1 << "] holds the maximiser s = " << bestS;
      // The discarding bound is an upper bound of the brute-force block sums inside the interval.
      for (double s : {p.s0, 0.5 * (p.s0 + p.s1), p.s1})
        EXPECT_LE(fBlockSum(a, p.q, s, lastBlock), p.upper) << "q = " << p.q << ", s = " << s;
    }
  }
}

}  // namespace
}  // namespace quorvex
