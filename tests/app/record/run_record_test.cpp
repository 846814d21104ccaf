// The record's field builders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/record/run_record.h"

namespace quorvex {
namespace {

// The head of the record at the largest grid: 83,887 tiles per axis, more tiles than 32 bits
// count.
TEST(RunRecord, HeadAtTheLargestGrid) {
  RunSettings settings;
  settings.backend = "cpu";
  settings.grid = {maxStepCount, maxStepCount, 1};
  const auto record = fNewRecord(settings, 7);
  EXPECT_EQ(record["run"]["tiles"].get<std::uint64_t>(), 7037028769u);
  EXPECT_EQ(record["run"]["grid"]["mg"], 16777216u);
  EXPECT_EQ(record["run"]["threads"], 7);
  EXPECT_EQ(record["run"]["backend"], "cpu");
  EXPECT_TRUE(record["machine"]["simd_target"].is_null());  // the backend fills it in
}

// The parameters name the base in use and its block counts, dLastBlock + 1 and
// eLastBlock + 1.
TEST(RunRecord, ParametersCarryTheBaseAndItsBlockCounts) {
  RunSettings settings;
  const auto five = fNewRecord(settings, 0);
  EXPECT_EQ(five["run"]["parameters"], nlohmann::ordered_json({{"a", 5},
                                                               {"w", 2},
                                                               {"d", 2},
                                                               {"d_blocks", 28},
                                                               {"e_blocks", 142}}));
  settings.base = fDigitBase(3);
  const auto three = fNewRecord(settings, 2);
  EXPECT_EQ(three["run"]["parameters"]["a"], 3);
  EXPECT_EQ(three["run"]["parameters"]["d_blocks"], 12);
  EXPECT_EQ(three["run"]["parameters"]["e_blocks"], 38);
}

TEST(RunRecord, AMaximumNoPointRaisedNamesNoPoint) {
  FoldedMaximum never;
  const auto field = fRecordMaximum(never);
  EXPECT_TRUE(field["zg"].is_null());
  EXPECT_TRUE(field["zb"].is_null());
  EXPECT_EQ(field["value"], 0.0);

  const auto found = fRecordMaximum({2.5f, 0, 800, true});
  EXPECT_EQ(found["zg"], 0);
  EXPECT_EQ(found["zb"], 800);
}

// The exact text is the double's full binary value: 0.1 is not one tenth.
TEST(RunRecord, NumbersKeepTheirExactValue) {
  const auto tenth = fRecordNumber(0.1);
  EXPECT_EQ(tenth["value"].get<double>(), 0.1);
  EXPECT_EQ(tenth["exact"], "0.1000000000000000055511151231257827021181583404541015625");
  const auto bound = fRecordBound(0.0086586596f, "upper");
  EXPECT_EQ(bound["printed"], "0.0086586596");
  EXPECT_EQ(bound["side"], "upper");
  EXPECT_EQ(bound["proven"], false);  // a single-precision sum: its side is not proven
  EXPECT_EQ(bound["value"].get<double>(), static_cast<double>(0.0086586596f));
}

}  // namespace
}  // namespace quorvex
