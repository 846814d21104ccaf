/*
 * Drives a run over whatever tile backend it is given and supplies the endings that the run modes
 * share. fDriveRun folds the tiles into maxima, reports and records them, releases the backend and
 * leaves through fCloseRun. Refused runs take a separate way out that touches neither record nor
 * prompt.
 */
#include "app/runs/bound_run.h"

#include <chrono>
#include <cstdint>

#include "app/output/grid_values.h"
#include "app/progress/progress_meter.h"
#include "app/report/report.h"
#include "app/record/run_record.h"
#include "app/runs/tile_loop.h"
#include "remainder/remainder_bound.h"

namespace quorvex {

int fDriveRun(const TileBackend& backend, float* outputCopy, const RunSettings& settings,
              nlohmann::ordered_json& record, const RunStreams& streams,
              const std::function<void()>& release) {
  streams.out << "Starting computation" << std::endl << std::endl;

  // Computed before the clock starts: the reported time is that of the grid alone.
  double drem = 0.0;
  double erem = 0.0;
  // Fills drem and erem through its reference parameters.
  fDESupRemainder(settings.grid, settings.base, drem, erem);

  GridMaxima maxima;
  // Elapsed wall-clock time; std::clock would count the processor time of every thread.
  const auto start = std::chrono::steady_clock::now();
  const RunParameters& grid = settings.grid;
  ProgressMeter meter = fStartProgress(
      streams.err, settings.progressInPlace,
      std::uint64_t{fTileCount(grid.mg)} * fTileCount(grid.mb),
      (std::uint64_t{grid.mg} + 1) * (std::uint64_t{grid.mb} + 1), start);
  // With --grid-values the tiles' grid points are kept on their way to the fold.
  GridValueCollector collector{backend, grid, {}};
  const bool keepValues = !settings.gridValuesPath.empty();
  // The collecting backend puts the points into collector, which therefore has to stay alive until
  // the values are written below.
  const TileBackend walked = keepValues ? fCollectingBackend(collector) : backend;
  const bool complete = fRunTiles(walked, grid, outputCopy, maxima, streams.out,
                                  settings.progress ? &meter : nullptr);
  const auto end = std::chrono::steady_clock::now();
  if (settings.progress) fFinishProgress(meter, complete, end);
  if (!complete) {
    // Each path calls release exactly once: here on failure, or after the report on success.
    release();
    streams.err << "A tile could not be computed or read back; no bounds are reported."
                << std::endl;
    return 1;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
  fWriteReport(streams.out, fTimeStamp(), settings.base, grid, drem, erem, maxima.d.value,
               maxima.e.value, static_cast<std::int32_t>(elapsed.count()));
  // Takes the full millisecond count, which the report above receives as a 32-bit integer.
  fRecordGridResult(record, drem, erem, maxima, elapsed.count());
  // Runs before any file is written, so a failed write cannot skip it.
  release();
  if (keepValues) {
    // A failure here ends the run with neither record nor prompt, although the bounds are already
    // printed.
    const std::string problem = fWriteGridValues(collector.values, settings);
    if (!problem.empty()) {
      streams.err << problem << std::endl;
      return 1;
    }
  }

  return fCloseRun(record, settings, streams);
}

int fCloseRun(nlohmann::ordered_json& record, const RunSettings& settings,
              const RunStreams& streams) {
  // An empty path means that no record was asked for, which is not an error.
  if (!settings.recordPath.empty()) {
    const std::string problem = fWriteRecord(record, settings);
    if (!problem.empty()) {
      streams.err << problem << std::endl;
      return 1;
    }
  }
  fAwaitClose(streams.in, streams.out);
  return 0;
}

// Returning the exit code lets a caller print the reason and leave in one return statement.
int fRefuseRun(const RunStreams& streams, const std::string& message) {
  streams.err << message << std::endl;
  return 1;
}

int fRefuseEnvironment(const RunStreams& streams, const std::string& problem) {
  return fRefuseRun(streams, "The floating-point environment is not the one the proofs assume: " +
                                 problem + ". No bounds are computed.");
}

void fAwaitClose(std::istream& in, std::ostream& out) {
  out << "Enter anything to close." << std::endl;
  // Text that is not a number merely fails the extraction; the stream's state is not checked, so
  // it still ends the wait.
  int entry = 0;
  in >> entry;
}

}  // namespace quorvex
