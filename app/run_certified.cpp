/*
 * Computes the certified grid bounds on the CPU and delivers them twice, as text on streams.out
 * and as fields of one JSON record. Timed passes over sample grids first feed an estimate of the
 * run's length. The remainder is then enclosed, and the grid computation reports finished grid
 * rows through a callback that prints tile rows and moves the meter. The upper bounds join a grid
 * maximum with a remainder interval, while the lower bounds are grid values alone. The record is
 * filled in step with the run and goes to fCloseRun last, once it is complete.
 */
#include "app/run_certified.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "app/bound_run.h"
#include "app/certified_report.h"
#include "app/progress_meter.h"
#include "app/report.h"
#include "app/run_estimate.h"
#include "app/run_record.h"
#include "app/tile_loop.h"
#include "certified/certified_grid.h"
#include "certified/certified_remainder.h"
#include "cpu/cpu_backend.h"
#include "numeric/directed_decimal.h"

namespace quorvex {

namespace {

// The report's progress rows, as the tiled run prints them: "gi: 0, 1, ..., " once the grid
// rows of tile row gi are done. The certified maxima are computed row by row, so a tile row
// is done when its last grid row is.
struct ProgressRows {
  const RunParameters& grid;
  std::ostream& out;
  // Null when progress is off; the tile rows are printed all the same.
  ProgressMeter* meter;
  // Both the count of printed tile rows and the index of the next one, so no row is printed twice.
  unsigned rowsPrinted = 0;

  void fShow(unsigned rowsDone) {
    const unsigned tileRows = fTileCount(grid.mg), tileCols = fTileCount(grid.mb);
    // The cap at mg + 1 lets a partly filled last tile row finish. If tileSize were 8 and mg 9,
    // there would be 10 grid rows, and the two tile rows would fall due at min(8, 10) = 8 and
    // min(16, 10) = 10. One call may print several rows or none.
    while (rowsPrinted < tileRows &&
           rowsDone >= std::min<std::uint64_t>(std::uint64_t{rowsPrinted + 1} * tileSize,
                                               std::uint64_t{grid.mg} + 1)) {
      if (meter != nullptr) fClearProgress(*meter);
      out << rowsPrinted << ": ";
      for (unsigned bi = 0; bi < tileCols; ++bi) out << bi << (bi + 1 < tileCols ? ", " : "");
      out << std::endl;
      ++rowsPrinted;
    }
    // Holds while at least one of the mg + 1 grid rows is open; after the last one the meter is
    // left to fFinishProgress.
    if (meter != nullptr && rowsDone <= grid.mg) {
      const std::uint64_t points = std::uint64_t{rowsDone} * (grid.mb + 1);
      // Tiles advance by whole printed rows, points with each grid row.
      fShowProgress(*meter, std::uint64_t{rowsPrinted} * tileCols, points,
                    std::chrono::steady_clock::now());
    }
  }
};

nlohmann::ordered_json fRecordGridMaximum(const GridMaximum& maximum, bool withPoint) {
  nlohmann::ordered_json field = fRecordNumber(maximum.value);
  if (withPoint) {
    field["zg"] = maximum.zg;
    field["zb"] = maximum.zb;
  }
  field["q"] = maximum.q;
  return field;
}

nlohmann::ordered_json fRecordDirectedBound(double bound, bool upper) {
  nlohmann::ordered_json field = fRecordNumber(bound);
  // Rounded outward so that the shortened text is still a bound: 1.23456789012345 becomes
  // 1.23456789013 as an upper bound and 1.23456789012 as a lower one.
  field["printed"] = upper ? fDecimalUp(bound, 12) : fDecimalDown(bound, 12);
  field["side"] = upper ? "upper" : "lower";
  field["proven"] = true;  // docs/certified-bound.md, docs/certified-remainder.md
  return field;
}

nlohmann::ordered_json fRecordInterval(const Interval& interval) {
  return {{"lower", fRecordNumber(interval.lo)}, {"upper", fRecordNumber(interval.hi)}};
}

}  // namespace

int fRunCertified(const RunSettings& settings, const RunStreams& streams) {
  const unsigned threads = settings.threads > 0 ? settings.threads : fCpuDefaultThreads();
  streams.out << "Backend: cpu, threads: " << threads << std::endl;
  nlohmann::ordered_json record = fNewRecord(settings, threads);
  record["machine"]["simd_target"] = fCpuSimdTarget();
  const RunParameters& grid = settings.grid;
  // The samples run the real grid computation with the same thread count and drop its bounds; only
  // the seconds count. This happens before the clock starts.
  fTellLongRun(fEstimateFromSampleGrids(grid,
                                         [threads](const RunParameters& sample) {
                                           const double start = fSteadySeconds();
                                           fCertifiedGridBounds(sample, threads);
                                           return fSteadySeconds() - start;
                                         }),
               settings, fCpuDefaultThreads(), streams.err);
  streams.out << "Starting computation" << std::endl << std::endl;

  // Enclosed before the clock starts: the reported time is that of the grid alone.
  const RemainderEnclosure remainder = fCertifiedRemainder(grid);

  const auto start = std::chrono::steady_clock::now();
  // Widened before multiplying: mg = mb = 99999 gives 10^10 points, too many for 32 bits.
  ProgressMeter meter = fStartProgress(
      streams.err, settings.progressInPlace,
      std::uint64_t{fTileCount(grid.mg)} * fTileCount(grid.mb),
      (std::uint64_t{grid.mg} + 1) * (std::uint64_t{grid.mb} + 1), start);
  ProgressRows rows{grid, streams.out, settings.progress ? &meter : nullptr};
  // Captured by reference, so rowsPrinted carries over from one call to the next.
  const CertifiedGridBounds bounds = fCertifiedGridBounds(
      grid, threads, [&rows](unsigned done, unsigned) { rows.fShow(done); });
  const auto end = std::chrono::steady_clock::now();
  if (settings.progress) fFinishProgress(meter, true, end);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);

  streams.out << std::endl;
  streams.out << fTimeStamp() << std::endl;
  streams.out << fParameterLine(grid) << std::endl;
  fWriteCertifiedBounds(streams.out, bounds, remainder.drem, remainder.erem);
  streams.out << "time = " << static_cast<std::int32_t>(elapsed.count()) << std::endl;
  streams.out << std::endl;

  record["remainder"] = {{"drem", fRecordInterval(remainder.drem)},
                         {"erem", fRecordInterval(remainder.erem)}};
  record["grid_maxima"] = {{"dsup", fRecordGridMaximum(bounds.dsup, true)},
                           {"esup", fRecordGridMaximum(bounds.esup, false)},
                           {"dlow", fRecordGridMaximum(bounds.dlow, true)},
                           {"elow", fRecordGridMaximum(bounds.elow, false)}};
  // Only the suprema need the remainder: a value reached on the grid already bounds the supremum
  // from below.
  record["bounds"] = {
      {"dsup", fRecordDirectedBound(fCertifiedUpper(bounds.dsup.value, remainder.drem), true)},
      {"esup", fRecordDirectedBound(fCertifiedUpper(bounds.esup.value, remainder.erem), true)},
      {"dlow", fRecordDirectedBound(bounds.dlow.value, false)},
      {"elow", fRecordDirectedBound(bounds.elow.value, false)}};
  record["times_ms"]["grid"] = elapsed.count();
  return fCloseRun(record, settings, streams);
}

}  // namespace quorvex
