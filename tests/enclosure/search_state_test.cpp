// A search stopped at the end of any round and resumed from its state ends as one never stopped:
// the same bits of both ends, the same witness, counts and leaves; and cells built elsewhere
// through the cell builder give the same search.
#include <gtest/gtest.h>

#include <vector>

#include "enclosure/class_cells.h"
#include "enclosure/d_search.h"

namespace quorvex {
namespace {

DSearchOptions fOptions(unsigned a, unsigned lastBlock, double tolerance) {
  DSearchOptions options;
  options.a = a;
  options.lastBlock = lastBlock;
  options.tolerance = tolerance;
  options.threads = 2;
  options.maxSeconds = 600;
  return options;
}

void fExpectSameSearch(const DEnclosure& x, const DEnclosure& y) {
  EXPECT_EQ(x.lower, y.lower);
  EXPECT_EQ(x.upper, y.upper);
  EXPECT_EQ(x.q, y.q);
  EXPECT_EQ(x.s, y.s);
  EXPECT_EQ(x.y, y.y);
  EXPECT_EQ(x.toleranceMet, y.toleranceMet);
  EXPECT_EQ(x.finalState.intervals, y.finalState.intervals);
  EXPECT_EQ(x.finalState.boxes, y.finalState.boxes);
  EXPECT_EQ(x.finalState.cells, y.finalState.cells);
  EXPECT_EQ(x.finalState.pruned, y.finalState.pruned);
}

TEST(SearchState, ResumedFromAnyRoundEndsAsNeverStopped) {
  struct Case {
    unsigned a, lastBlock;
    double tolerance;
  };
  for (const Case& c : {Case{5, 27, 1e-9}, Case{3, 11, 1e-9}, Case{7, 51, 1e-7}}) {
    SCOPED_TRACE(testing::Message() << "a = " << c.a);
    DSearchOptions options = fOptions(c.a, c.lastBlock, c.tolerance);
    std::vector<PrunedInterval> leaves, proofless;
    DProof proof;
    options.leaves = &leaves;
    options.proof = &proof;
    std::vector<DSearchState> states;
    options.checkpointSeconds = 0.0;  // a state at the end of every round
    options.checkpoint = [&](const DSearchState& state) { states.push_back(state); };
    const DEnclosure whole = fEncloseQD(options);
    ASSERT_GE(states.size(), 4u);
    // Resume from an early round, a middle one and the last.
    for (std::size_t k : {std::size_t{0}, states.size() / 2, states.size() - 1}) {
      SCOPED_TRACE(testing::Message() << "from state " << k << " of " << states.size());
      DSearchOptions again = fOptions(c.a, c.lastBlock, c.tolerance);
      std::vector<PrunedInterval> resumedLeaves;
      DProof resumedProof;
      again.leaves = &resumedLeaves;
      again.proof = &resumedProof;
      again.resume = &states[k];
      const DEnclosure resumed = fEncloseQD(again);
      fExpectSameSearch(whole, resumed);
      ASSERT_EQ(resumedLeaves.size(), leaves.size());
      for (std::size_t i = 0; i < leaves.size(); ++i) {
        EXPECT_EQ(resumedLeaves[i].q, leaves[i].q);
        EXPECT_EQ(resumedLeaves[i].s0, leaves[i].s0);
        EXPECT_EQ(resumedLeaves[i].upper, leaves[i].upper);
      }
      ASSERT_EQ(resumedProof.cells.size(), proof.cells.size());
      for (std::size_t i = 0; i < proof.cells.size(); ++i) {
        EXPECT_EQ(resumedProof.cells[i].index, proof.cells[i].index);
        EXPECT_EQ(resumedProof.cells[i].boxes.bytes, proof.cells[i].boxes.bytes);
        EXPECT_EQ(resumedProof.cells[i].boxes.bits, proof.cells[i].boxes.bits);
      }
    }
  }
}

TEST(SearchState, CellsBuiltByTheBuilderGiveTheSameSearch) {
  DSearchOptions options = fOptions(5, 27, 1e-9);
  const DEnclosure here = fEncloseQD(options);
  std::size_t built = 0;
  // Built one at a time in reverse order, as a pool of workers might finish them.
  options.cellBuilder = [&](unsigned a, const std::vector<CellTask>& tasks, double yFloor,
                            bool keepBoxes, std::vector<ClassCell>& cells) {
    for (std::size_t i = tasks.size(); i-- > 0;) {
      EXPECT_EQ(cells[i].m, tasks[i].m);
      EXPECT_EQ(cells[i].depth, tasks[i].depth);
      EXPECT_EQ(cells[i].index, tasks[i].index);
      fBuildCell(a, cells[i], tasks[i].start, yFloor, keepBoxes);
      ++built;
    }
  };
  const DEnclosure elsewhere = fEncloseQD(options);
  fExpectSameSearch(here, elsewhere);
  EXPECT_EQ(built, elsewhere.finalState.cells);
}

}  // namespace
}  // namespace quorvex
