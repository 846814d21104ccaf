// The progress: its text, its pace, its two forms and its clean end.
#include <gtest/gtest.h>

#include <sstream>

#include "app/progress/progress_meter.h"

namespace quorvex {
namespace {

using std::chrono::milliseconds;
const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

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
      {0, 25, 0.0, -1.0, "tiles 0 of 25"},
      {25, 25, 12.4, 0.0, "tiles 25 of 25, done in 12 s"},
  };
  for (const Case& c : cases) EXPECT_EQ(fProgressText(c.done, c.tiles, c.elapsed, c.left), c.text);
}

// Four tiles of 100 points each, as whole lines. The update 100 ms after the one before is
// held back; the last tile is left to the final line.
TEST(ProgressMeter, LinesAtMostFourTimesASecondAndAFinalLine) {
  std::ostringstream err;
  ProgressMeter meter = fStartProgress(err, false, 4, 400, t0);
  fShowProgress(meter, 0, 0, t0);
  fShowProgress(meter, 1, 100, t0 + milliseconds(10000));  // 30 s left
  fShowProgress(meter, 2, 200, t0 + milliseconds(10100));  // too soon
  fShowProgress(meter, 3, 300, t0 + milliseconds(70000));  // 23.3 s left
  fShowProgress(meter, 4, 400, t0 + milliseconds(80000));  // the end: left to the final line
  fClearProgress(meter);                                    // nothing to erase in lines
  fFinishProgress(meter, true, t0 + milliseconds(80000));
  EXPECT_EQ(err.str(),
            "tiles 0 of 4\n"
            "tiles 1 of 4, about 30 s left\n"
            "tiles 3 of 4, about 23 s left\n"
            "tiles 4 of 4, done in 1 min 20 s\n");
}

// On a terminal: two blanks and the text after the cursor, then back over them; erased with
// "erase to the end of the line" before anything else is written.
TEST(ProgressMeter, InPlaceDrawsAfterTheCursorAndErasesItself) {
  std::ostringstream err;
  ProgressMeter meter = fStartProgress(err, true, 2, 200, t0);
  fClearProgress(meter);  // nothing drawn yet: nothing to erase
  fShowProgress(meter, 1, 100, t0 + milliseconds(600000));
  fClearProgress(meter);
  fClearProgress(meter);  // erased once only
  fFinishProgress(meter, true, t0 + milliseconds(600001));
  EXPECT_EQ(err.str(),
            "  tiles 1 of 2, about 10 min 00 s left\033[38D"
            "\033[K"
            "tiles 2 of 2, done in 10 min 00 s\n");

  // A walk that failed leaves nothing on the line and no final line.
  std::ostringstream failed;
  ProgressMeter second = fStartProgress(failed, true, 2, 200, t0);
  fShowProgress(second, 1, 100, t0 + milliseconds(1000));
  fFinishProgress(second, false, t0 + milliseconds(2000));
  EXPECT_EQ(failed.str(), "  tiles 1 of 2, about 1 s left\033[30D\033[K");
}

}  // namespace
}  // namespace quorvex
