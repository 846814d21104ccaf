/*
 * Drives a grid run from its first line of output to the exit code: remainder bounds, the timed
 * tile loop, the report, the record and the closing prompt. The remainder bounds and the maxima
 * gathered by the tiles meet in the report and again in the record. A failed tile ends the run
 * with 1 before either is written.
 */
#include "app/bound_run.h"

#include <chrono>
#include <cstdint>

#include "app/progress_meter.h"
#include "app/report.h"
#include "app/run_record.h"
#include "app/tile_loop.h"
#include "remainder/remainder_bound.h"

namespace quorvex {

int fDriveRun(const TileBackend& backend, float* outputCopy, const RunSettings& settings,
              nlohmann::ordered_json& record, const RunStreams& streams,
              const std::function<void()>& release) {
  streams.out << "Starting computation" << std::endl << std::endl;

  // Computed before the clock starts: the reported time is that of the grid alone.
  double drem = 0.0;
  double erem = 0.0;
  fDESupRemainder(settings.grid, drem, erem);

  GridMaxima maxima;
  // Elapsed wall-clock time; std::clock would count the processor time of every thread.
  const auto start = std::chrono::steady_clock::now();
  const RunParameters& grid = settings.grid;
  // Both totals are multiplied in 64 bits because a product of two 32-bit counts can exceed 32
  // bits. Each axis has one more point than steps: 800 by 800 steps give 801 * 801 = 641601.
  ProgressMeter meter = fStartProgress(
      streams.err, settings.progressInPlace,
      std::uint64_t{fTileCount(grid.mg)} * fTileCount(grid.mb),
      (std::uint64_t{grid.mg} + 1) * (std::uint64_t{grid.mb} + 1), start);
  const bool complete = fRunTiles(backend, grid, outputCopy, maxima, streams.out,
                                  settings.progress ? &meter : nullptr);
  const auto end = std::chrono::steady_clock::now();
  if (settings.progress) fFinishProgress(meter, complete, end);
  if (!complete) {
    release();
    streams.err << "A tile could not be computed or read back; no bounds are reported."
                << std::endl;
    return 1;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
  fWriteReport(streams.out, fTimeStamp(), grid, drem, erem, maxima.d.value, maxima.e.value,
               static_cast<std::int32_t>(elapsed.count()));
  fRecordGridResult(record, drem, erem, maxima, elapsed.count());
  // Runs once on either path, and here before fCloseRun, which can block at the prompt.
  release();

  return fCloseRun(record, settings, streams);
}

int fCloseRun(nlohmann::ordered_json& record, const RunSettings& settings,
              const RunStreams& streams) {
  // A record that cannot be written makes the exit code 1 and skips the prompt.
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

void fAwaitClose(std::istream& in, std::ostream& out) {
  out << "Enter anything to close." << std::endl;
  int entry = 0;
  in >> entry;
}

}  // namespace quorvex
