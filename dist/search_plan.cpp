/*
 * Turns a plan into settings of the search: prepare fills the header that identifies this run,
 * takes the cell builder from the ranks, loads a checkpoint to resume from and installs the
 * callback that writes new ones. The options are left with a pointer to resumed_ and a callback
 * that captures this and a reference to err, so the object must not move, and both must outlive
 * the search.
 */
#include "dist/search_plan.h"

#include <chrono>

#include "dist/ranks.h"
#include "enclosure/mirror.h"

namespace quorvex {

std::string PlannedSearch::prepare(const SearchPlan& plan, DSearchOptions& options,
                                   std::ostream& err, bool& refusedInput) {
  plan_ = plan;
  refusedInput = false;
  header_.tool = plan.tool;
  header_.revision = plan.revision;
  header_.a = options.a;
  // lastBlock is an inclusive index: 4 gives 5 blocks.
  header_.blocks = options.lastBlock + 1;
  header_.tolerance = options.tolerance;
  header_.relativeTolerance = options.relativeTolerance;
  header_.residues = options.residues.empty()
                         ? fResiduesOnePerMirrorPair(options.a, options.lastBlock + 1)
                         : options.residues;
  header_.keepProof = options.proof != nullptr;
  const std::string ranks = fRanksProblem();
  if (!ranks.empty()) return ranks;
  options.cellBuilder = fRanksCellBuilder(plan.threads);
  if (!plan.resumePath.empty()) {
    // Set before the file is read, so that each early return below reports refused input; cleared
    // once the header matches.
    refusedInput = true;
    const std::string named = "--resume " + plan.resumePath + ": ";
    std::string bytes;
    std::string problem = fReadCheckpointFile(plan.resumePath, bytes);
    if (!problem.empty()) return named + problem;
    CheckpointHeader header;
    problem = fDecodeCheckpoint(bytes, header, resumed_);
    if (!problem.empty()) return named + problem;
    problem = fCheckpointMismatch(header, header_);
    if (!problem.empty()) return named + problem + "; a checkpoint resumes only the run it was "
                                                   "written by";
    refusedInput = false;
    options.resume = &resumed_;
  }
  if (!plan.checkpointPath.empty()) {
    options.checkpointSeconds = plan.checkpointSeconds;
    options.checkpoint = [this, &err](const DSearchState& state) {
      const auto start = std::chrono::steady_clock::now();
      const std::string bytes = fEncodeCheckpoint(header_, state);
      const std::string reason = fWriteCheckpointFile(plan_.checkpointPath, bytes);
      // Failed writes count too, as the time is added before the outcome is looked at.
      seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (reason.empty()) {
        ++written_;
        lastBytes_ = bytes.size();
        // A success clears an earlier failure, so lastProblem_ speaks only of the latest write.
        lastProblem_.clear();
        return;
      }
      lastProblem_ = "--checkpoint " + plan_.checkpointPath +
                     ": the checkpoint could not be written: " + reason;
      // The search goes on: the checkpoint written before stays as it was.
      err << lastProblem_ << "; the search goes on, and the checkpoint before stays as it was."
          << std::endl;
    };
  }
  return "";
}

}  // namespace quorvex
