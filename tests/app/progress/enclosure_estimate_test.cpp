// The enclosure's estimate: its model of the boxes against counts of the search itself (the
// same on every machine), the line it says, and when it says it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>

#include "app/progress/enclosure_estimate.h"

namespace quorvex {
namespace {

// Box bounds that the search evaluated to these tolerances (`quorvex-enclosure-bench --bases
// --tolerance T`; the counts depend on the base and the tolerance alone). The model's scaling
// in the tolerance must hold them within 25 %; its table holds those at 1e-9 exactly.
TEST(EnclosureEstimate, TheModelHoldsTheSearchsBoxCounts) {
  struct Count {
    unsigned a;
    double tolerance, boxes;
  };
  const Count counts[] = {
      {5, 1e-1, 66158},     {5, 1e-6, 87238},     {5, 1e-9, 106789},   {5, 1e-12, 167257},
      {9, 1e-1, 402077},    {9, 1e-6, 476956},    {9, 1e-9, 535737},   {9, 1e-12, 806694},
      {16, 1e-1, 2185528},  {16, 1e-6, 2470990},  {16, 1e-9, 2656738}, {16, 1e-12, 3525953},
  };
  for (const Count& c : counts)
    EXPECT_NEAR(fEnclosureBoxes(c.a, c.tolerance) / c.boxes, 1.0, 0.25)
        << "a = " << c.a << ", tolerance " << c.tolerance;
  for (unsigned a = 1; a <= maxBase; ++a) {
    EXPECT_EQ(fEnclosureBoxes(a, referenceTolerance), referenceBoxes[a]) << a;
    EXPECT_LT(fEnclosureBoxes(a, 1e-3), fEnclosureBoxes(a, 1e-12)) << a;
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

// Without the hook the rate is that of the rounds up to the sample time (a quarter of a short
// budget); with it, the estimate is known before the search, from the hook's rate alone.
TEST(EnclosureEstimate, TheRateComesFromTheFirstSecondOrFromTheHook) {
  unsetenv(enclosureRateVariable);
  EnclosureEstimate measured(12, 1e-9, 300);
  EXPECT_FALSE(measured.fKnownAtStart());
  DSearchProgress state;
  state.seconds = 0.7;
  state.boxes = 500000;
  EXPECT_FALSE(measured.fOnRound(state));
  state.seconds = 1.25;
  state.boxes = 1000000;
  EXPECT_TRUE(measured.fOnRound(state));
  EXPECT_DOUBLE_EQ(measured.seconds(), referenceBoxes[12] * 1.25 / 1e6);
  state.seconds = 2.5;
  EXPECT_FALSE(measured.fOnRound(state));  // once
  EXPECT_DOUBLE_EQ(measured.seconds(), referenceBoxes[12] * 1.25 / 1e6);

  EnclosureEstimate shortBudget(5, 1e-9, 2.0);
  state.seconds = 0.5;
  state.boxes = 250000;
  EXPECT_TRUE(shortBudget.fOnRound(state));
  EXPECT_DOUBLE_EQ(shortBudget.seconds(), referenceBoxes[5] / 5e5);

  for (const char* refused : {"fast", "0", "-5", "1e5x", ""}) {
    setenv(enclosureRateVariable, refused, 1);
    EXPECT_EQ(fEnclosureRateHook(), 0.0) << refused;
  }
  setenv(enclosureRateVariable, "2e5", 1);
  EnclosureEstimate hooked(16, 1e-9, 300);
  EXPECT_TRUE(hooked.fKnownAtStart());
  EXPECT_DOUBLE_EQ(hooked.seconds(), referenceBoxes[16] / 2e5);
  state.seconds = 3.0;
  state.boxes = 1;
  EXPECT_FALSE(hooked.fOnRound(state));  // the hook's rate stands
  EXPECT_DOUBLE_EQ(hooked.seconds(), referenceBoxes[16] / 2e5);
  unsetenv(enclosureRateVariable);
}

}  // namespace
}  // namespace quorvex
