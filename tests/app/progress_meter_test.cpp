// The progress line: its text, its pace, and its clean end.
#include <gtest/gtest.h>

#include <sstream>

#include "app/progress_meter.h"

namespace quorvex {
namespace {

TEST(ProgressMeter, Text) {
  struct Case {
    unsigned done, tiles;
    double elapsed, left;
    const char* text;
  };
  const Case cases[] = {
      {7, 25, 10.0, 192.0, "tiles 7 of 25, about 3 min 12 s left"},
      {1, 25, 0.5, 7325.0, "tiles 1 of 25, about 2 h 02 min left"},
      {2, 3, 1.0, 0.4, "tiles 2 of 3, about 0 s left"},
      {25, 25, 12.4, 0.0, "tiles 25 of 25, done in 12 s"},
  };
  for (const Case& c : cases) EXPECT_EQ(fProgressText(c.done, c.tiles, c.elapsed, c.left), c.text);
}

// Four tiles of 100 points each. The second update comes 100 ms after the first and is held
// back; the last is always shown, padded over the longer line before it, and ends the line.
TEST(ProgressMeter, AtMostFourUpdatesASecondAndAFinalLine) {
  using std::chrono::milliseconds;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::ostringstream err;
  ProgressMeter meter = fStartProgress(err, 4, 400, t0);
  fShowProgress(meter, 1, 100, t0 + milliseconds(10000));   // 30 s left
  fShowProgress(meter, 2, 200, t0 + milliseconds(10100));   // too soon
  fShowProgress(meter, 3, 300, t0 + milliseconds(70000));   // 23.3 s left
  fShowProgress(meter, 4, 400, t0 + milliseconds(70050));   // the end, however soon
  EXPECT_EQ(err.str(),
            "\rtiles 1 of 4, about 30 s left"
            "\rtiles 3 of 4, about 23 s left"
            "\rtiles 4 of 4, done in 1 min 10 s\n");

  // A shorter final line blanks out what is left of the longer one.
  std::ostringstream short_err;
  ProgressMeter second = fStartProgress(short_err, 2, 200, t0);
  fShowProgress(second, 1, 100, t0 + milliseconds(600000));
  fShowProgress(second, 2, 200, t0 + milliseconds(600001));
  EXPECT_EQ(short_err.str(),
            "\rtiles 1 of 2, about 10 min 00 s left"
            "\rtiles 2 of 2, done in 10 min 00 s   \n");
}

}  // namespace
}  // namespace quorvex
