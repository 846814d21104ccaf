// The search's history for the record: the states kept at the pace promised, whether or not a
// progress callback shows them, and the ones shown at the search's own pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/record/search_history.h"

namespace quorvex {
namespace {

// Rounds of the search every millisecond for three seconds, the gap shrinking.
std::vector<DSearchProgress> fRounds() {
  std::vector<DSearchProgress> rounds;
  for (int i = 1; i <= 3000; ++i)
    rounds.push_back({175.0, 175.0 + 1.0 / i, std::uint64_t(1000) * i, std::uint64_t(i), i * 1e-3});
  return rounds;
}

TEST(SearchHistory, KeepsStatesAtItsPaceAndShowsThemAtTheSearchsPace) {
  for (const bool shown : {true, false}) {
    DSearchOptions options;
    options.progressSeconds = 0.5;
    std::vector<double> shownAt;
    if (shown) options.progress = [&](const DSearchProgress& state) { shownAt.push_back(state.seconds); };
    SearchHistory history;
    fRecordHistory(options, history);
    EXPECT_EQ(options.progressSeconds, 0.0);  // the search calls back at every round
    ASSERT_TRUE(options.progress);
    for (const DSearchProgress& state : fRounds()) options.progress(state);

    if (shown) {
      ASSERT_EQ(shownAt.size(), 6u);
      for (std::size_t i = 0; i < shownAt.size(); ++i) EXPECT_NEAR(shownAt[i], 0.5 * (i + 1), 1e-9);
    }
    const std::vector<DSearchProgress>& kept = history.states;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front().seconds, 1e-3);
    for (std::size_t i = 1; i < kept.size(); ++i) {
      const double step = kept[i].seconds - kept[i - 1].seconds;
      const double pace = std::max(historyStep, historyShare * kept[i].seconds);
      EXPECT_GE(step, pace - 1e-12) << i;
      EXPECT_LE(step, pace + 1e-3 + 1e-12) << i;  // no state skipped that the pace allowed
    }
    EXPECT_GT(kept.size(), 150u);
    EXPECT_LT(kept.size(), 260u);

    DSearchProgress last{175.0, 175.0, 7, 8, 3.25};
    const nlohmann::ordered_json json = fHistoryJson(history, last);
    ASSERT_EQ(json.size(), kept.size() + 1);
    EXPECT_EQ(json.back(), nlohmann::ordered_json({{"seconds", 3.25}, {"lower", 175.0},
                                                   {"upper", 175.0}, {"boxes", 7},
                                                   {"pruned", 8}}));
    EXPECT_EQ(json.front()["upper"].get<double>(), 176.0);
  }
}

}  // namespace
}  // namespace quorvex
