// What a run asks of its search for Q_D beyond the search's own options: checkpoints written as
// it goes, a checkpoint to go on from, and the ranks that build its cells (docs/distributed.md).
#pragma once

#include <ostream>
#include <string>

#include "dist/checkpoint.h"
#include "enclosure/d_search.h"

namespace quorvex {

struct SearchPlan {
  // The program that runs the search, as a checkpoint names it: "quorvex 1.0.0" and its source
  // revision. The rest of the checkpoint's header comes from the search's options.
  std::string tool, revision;
  std::string checkpointPath; // --checkpoint FILE; empty for none
  double checkpointSeconds = 60.0;
  std::string resumePath;     // --resume FILE; empty to start afresh
  unsigned threads = 1;       // of this rank, for its share of the cells
};

// The plan applied to a search. Lives as long as the search it prepared.
class PlannedSearch {
 public:
  // Reads and checks the checkpoint to resume from and sets the options' resumption,
  // checkpoints and cell builder. Returns "" or why the run cannot start: "--resume FILE: it
  // was written for --base 7, and this run has --base 5", or a rank that cannot build cells.
  // `refusedInput` tells the first (exit code 2) from the second (exit code 1).
  std::string prepare(const SearchPlan& plan, DSearchOptions& options, std::ostream& err,
                      bool& refusedInput);

  // After the search: "" when its last checkpoint (the one written when it ended) is on disk,
  // else the message naming the option, the file and the reason.
  const std::string& lastCheckpointProblem() const { return lastProblem_; }
  std::uint64_t checkpointsWritten() const { return written_; }
  std::uint64_t lastCheckpointBytes() const { return lastBytes_; }
  // The time the search waited for its checkpoints: encoding, the checksum and the write.
  double checkpointSeconds() const { return seconds_; }

 private:
  SearchPlan plan_;
  CheckpointHeader header_;
  DSearchState resumed_;
  std::string lastProblem_;
  std::uint64_t written_ = 0, lastBytes_ = 0;
  double seconds_ = 0.0;
};

}  // namespace quorvex
