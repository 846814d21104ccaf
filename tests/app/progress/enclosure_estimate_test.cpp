// The enclosure's estimate: its model of the work against counts of the search itself (the
// same on every machine), the line it says, and when it says it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>

#include "app/progress/enclosure_estimate.h"

namespace quorvex {
namespace {

// Box bounds and leaves that the search evaluated to these tolerances (`quorvex-enclosure-bench
// --bases --tolerance T`, and past a = 16 the search's own counts; they depend on the base and
// the tolerance alone). The model's scaling in the tolerance and its growth past the table must
// hold them within 25 % (the leaves within 20 %); its tables hold those at 1e-9 exactly.
TEST(EnclosureEstimate, TheModelHoldsTheSearchsCounts) {
  struct Count {
    unsigned a;
    double tolerance, boxes, leaves;
  };
  const Count counts[] = {
      {5, 1e-1, 66158, 1608},       {5, 1e-6, 87238, 1730},       {5, 1e-9, 106789, 1902},
      {5, 1e-12, 167257, 2622},     {9, 1e-1, 402077, 5458},      {9, 1e-6, 476956, 5570},
      {9, 1e-9, 535737, 5710},      {9, 1e-12, 806694, 6676},     {16, 1e-1, 2185528, 25408},
      {16, 1e-6, 2470990, 25512},   {16, 1e-9, 2656738, 25622},   {16, 1e-12, 3525953, 26456},
      {20, 1e-9, 4609407, 41540},   {24, 1e-9, 8679480, 76198},   {28, 1e-9, 13435212, 114684},
      {32, 1e-9, 23648406, 132040},
  };
  for (const Count& c : counts) {
    EXPECT_NEAR(fEnclosureBoxes(c.a, c.tolerance) / c.boxes, 1.0, 0.25)
        << "a = " << c.a << ", tolerance " << c.tolerance;
    EXPECT_NEAR(fEnclosureLeaves(c.a, c.tolerance) / c.leaves, 1.0, 0.2)
        << "a = " << c.a << ", tolerance " << c.tolerance;
  }
  for (unsigned a = 1; a <= maxBase; ++a) {
    EXPECT_EQ(fEnclosureBoxes(a, referenceTolerance), referenceBoxes[a]) << a;
    EXPECT_EQ(fEnclosureLeaves(a, referenceTolerance), referenceLeaves[a]) << a;
    EXPECT_LT(fEnclosureWork(a, 1e-3), fEnclosureWork(a, 1e-12)) << a;
  }
}

TEST(EnclosureEstimate, SaysALongRunAndAShortBudget) {
  struct Case {
    unsigned a;
    double tolerance, maxSeconds, seconds;
    const char* line;
  };
  const Case cases[] = {
      {16, 1e-9, 300, 720,
       "a = 16 to 1e-9 needs about 12 min 00 s here; --max-seconds is 300, so the search will "
       "end there with the intervals it has proven."},
      {12, 1e-9, 300, 131.4, "a = 12 to 1e-9 needs about 2 min 11 s here."},
      {5, 1e-6, 0.5, 0.84,
       "a = 5 to 1e-6 needs about 1 s here; --max-seconds is 0.5, so the search will end there "
       "with the intervals it has proven."},
      {10, 0.001, 1e4, 3700, "a = 10 to 0.001 needs about 1 h 01 min here."},
      {5, 1e-6, 300, 2, ""},
      {7, 1e-9, 60, 60, ""},  // neither longer than a minute nor than the budget
  };
  for (const Case& c : cases)
    EXPECT_EQ(fEnclosureEstimateLine(c.a, c.tolerance, c.maxSeconds, c.seconds), c.line);
}

// The work is the box bounds and a twentieth of a box bound for each block of each leaf: at
// a = 12 (147 blocks) the model's is 1043181 + 0.05 * 12546 * 147 = 1135394.1 to 1e-9, at
// a = 16 (259 blocks) 2656738 + 0.05 * 25622 * 259 = 2988542.9.
constexpr double work12 = 1135394.1, work16 = 2988542.9;

// Without the hook the rate is that of the rounds from the first (after the guide) to the
// sample time (a quarter of a short budget), and the estimate is the time so far and the work
// left at that rate; with the hook, the estimate is known before the search, from its rate.
TEST(EnclosureEstimate, TheRateComesFromTheFirstSecondOrFromTheHook) {
  unsetenv(enclosureRateVariable);
  EXPECT_NEAR(fEnclosureWork(12, 1e-9), work12, 1e-6);
  EXPECT_NEAR(fEnclosureWork(16, 1e-9), work16, 1e-6);
  EnclosureEstimate measured(12, 1e-9, 300);
  EXPECT_FALSE(measured.fKnownAtStart());
  DSearchProgress state;
  state.seconds = 0.2;  // the guide's time: spent, but no rate
  state.boxes = 10000;
  EXPECT_FALSE(measured.fOnRound(state));
  state.seconds = 0.7;
  state.boxes = 500000;
  EXPECT_FALSE(measured.fOnRound(state));
  state.seconds = 1.25;
  state.boxes = 1000000;
  state.intervals = 2000;  // work 1000000 + 0.05 * 2000 * 147 = 1014700
  EXPECT_TRUE(measured.fOnRound(state));
  const double expected = 1.25 + (work12 - 1014700) * (1.25 - 0.2) / (1014700 - 10000);
  EXPECT_NEAR(measured.seconds(), expected, 1e-9);
  state.seconds = 2.5;
  EXPECT_FALSE(measured.fOnRound(state));  // once
  EXPECT_NEAR(measured.seconds(), expected, 1e-9);

  // A search past the model's work is estimated at its time so far; a first round already past
  // the sample time (a long guide) waits for the next one.
  EnclosureEstimate beyond(12, 1e-9, 300);
  state = DSearchProgress{};
  state.seconds = 1.5;
  EXPECT_FALSE(beyond.fOnRound(state));
  state.seconds = 2.0;
  state.boxes = 2000000;
  EXPECT_TRUE(beyond.fOnRound(state));
  EXPECT_DOUBLE_EQ(beyond.seconds(), 2.0);

  EnclosureEstimate shortBudget(5, 1e-9, 2.0);
  state = DSearchProgress{};
  state.seconds = 0.1;
  EXPECT_FALSE(shortBudget.fOnRound(state));
  state.seconds = 0.5;
  state.boxes = 10000;
  EXPECT_TRUE(shortBudget.fOnRound(state));
  EXPECT_NEAR(shortBudget.seconds(), 0.5 + (fEnclosureWork(5, 1e-9) - 10000) * 0.4 / 10000,
              1e-9);

  for (const char* refused : {"fast", "0", "-5", "1e5x", ""}) {
    setenv(enclosureRateVariable, refused, 1);
    EXPECT_EQ(fEnclosureRateHook(), 0.0) << refused;
  }
  setenv(enclosureRateVariable, "2e5", 1);
  EnclosureEstimate hooked(16, 1e-9, 300);
  EXPECT_TRUE(hooked.fKnownAtStart());
  EXPECT_NEAR(hooked.seconds(), work16 / 2e5, 1e-9);
  state.seconds = 3.0;
  state.boxes = 1;
  EXPECT_FALSE(hooked.fOnRound(state));  // the hook's rate stands
  EXPECT_NEAR(hooked.seconds(), work16 / 2e5, 1e-9);
  unsetenv(enclosureRateVariable);
}

}  // namespace
}  // namespace quorvex
