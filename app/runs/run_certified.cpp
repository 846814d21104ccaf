#include "app/runs/run_certified.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/runs/bound_run.h"
#include "app/report/certified_report.h"
#include "app/output/grid_values.h"
#include "app/progress/progress_meter.h"
#include "app/report/report.h"
#include "app/progress/run_estimate.h"
#include "app/record/run_record.h"
#include "app/runs/tile_loop.h"
#include "certified/certified_grid.h"
#include "certified/certified_remainder.h"
#include "certified/proof_environment.h"
#include "cpu/cpu_backend.h"

namespace quorvex {

namespace {

// The report's progress rows, as the tiled run prints them: "gi: 0, 1, ..., " once the grid
// rows of tile row gi are done. The certified maxima are computed row by row, so a tile row
// is done when its last grid row is.
struct ProgressRows {
  const RunParameters& grid;
  std::ostream& out;
  ProgressMeter* meter;
  unsigned rowsPrinted = 0;

  void fShow(unsigned rowsDone) {
    const unsigned tileRows = fTileCount(grid.mg), tileCols = fTileCount(grid.mb);
    while (rowsPrinted < tileRows &&
           rowsDone >= std::min<std::uint64_t>(std::uint64_t{rowsPrinted + 1} * tileSize,
                                               std::uint64_t{grid.mg} + 1)) {
      if (meter != nullptr) fClearProgress(*meter);
      out << rowsPrinted << ": ";
      for (unsigned bi = 0; bi < tileCols; ++bi) out << bi << (bi + 1 < tileCols ? ", " : "");
      out << std::endl;
      ++rowsPrinted;
    }
    if (meter != nullptr && rowsDone <= grid.mg) {
      const std::uint64_t points = std::uint64_t{rowsDone} * (grid.mb + 1);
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

nlohmann::ordered_json fRecordInterval(const Interval& interval) {
  return {{"lower", fRecordNumber(interval.lo)}, {"upper", fRecordNumber(interval.hi)}};
}

// The grid values of the certified run: per point the proven upper values of the grid part,
// D's from pointUpper and E's, which depends on no grid point, eUpper everywhere.
std::vector<double> fCertifiedGridValues(const std::vector<double>& pointUpper, double eUpper) {
  std::vector<double> values(pointUpper.size() * 2);
  for (std::size_t i = 0; i < pointUpper.size(); ++i) {
    values[2 * i] = pointUpper[i];
    values[2 * i + 1] = eUpper;
  }
  return values;
}

// A lower bound of the report with the grid point (for D) and the residue where it is reached.
nlohmann::ordered_json fRecordLowerBound(const GridMaximum& maximum, bool withPoint,
                                         int digits) {
  nlohmann::ordered_json field = fRecordProvenBound(maximum.value, false, digits);
  if (withPoint) {
    field["zg"] = maximum.zg;
    field["zb"] = maximum.zb;
  }
  field["q"] = maximum.q;
  return field;
}

}  // namespace

double fCertifiedForecastSeconds(const CertifiedWalkForecast& forecast,
                                 const RunSettings& settings) {
  const double rate = fRateHook(gridRateVariable);
  if (rate > 0)
    return fGridSamples(settings.grid, settings.base, static_cast<double>(forecast.evaluated)) /
           rate;
  return forecast.setupSeconds + forecast.pilotSeconds *
                                     static_cast<double>(forecast.evaluated) /
                                     static_cast<double>(std::max<std::size_t>(forecast.pilot, 1));
}

int fRunCertified(const RunSettings& settings, const RunStreams& streams) {
  const unsigned threads = settings.threads > 0 ? settings.threads : fCpuDefaultThreads();
  // The proofs hold in the floating-point environment they assume, in every thread that
  // computes (docs/certified-bound.md §4.1).
  const std::string environment = fProofEnvironmentProblem(threads, true);
  if (!environment.empty()) return fRefuseEnvironment(streams, environment);
  streams.out << "Backend: cpu, threads: " << threads << std::endl;
  nlohmann::ordered_json record = fNewRecord(settings, threads);
  record["machine"]["simd_target"] = fCertifiedSimdTarget();
  const RunParameters& grid = settings.grid;
  streams.out << "Starting computation" << std::endl << std::endl;

  // Enclosed before the clock starts: the reported time is that of the grid alone.
  const RemainderEnclosure remainder = fCertifiedRemainder(grid, settings.base);

  const auto start = std::chrono::steady_clock::now();
  ProgressMeter meter = fStartProgress(
      streams.err, settings.progressInPlace,
      std::uint64_t{fTileCount(grid.mg)} * fTileCount(grid.mb),
      (std::uint64_t{grid.mg} + 1) * (std::uint64_t{grid.mb} + 1), start);
  ProgressRows rows{grid, streams.out, settings.progress ? &meter : nullptr};
  std::vector<double> pointUpper;
  // The estimate, once the tables are built and a pilot of the points is evaluated: only then
  // is it known how many points the walk leaves out.
  CertifiedGridWalk walk;
  walk.forecast = [&](const CertifiedWalkForecast& forecast) {
    const std::string line =
        fLongRunLine(fCertifiedForecastSeconds(forecast, settings), settings, fCpuDefaultThreads());
    if (line.empty()) return;
    if (rows.meter != nullptr) fClearProgress(*rows.meter);
    streams.err << line << std::endl;
  };
  const CertifiedGridBounds bounds = fCertifiedGridBounds(
      grid, settings.base, threads, [&rows](unsigned done, unsigned) { rows.fShow(done); },
      settings.gridValuesPath.empty() ? nullptr : &pointUpper, walk);
  const auto end = std::chrono::steady_clock::now();
  if (settings.progress) fFinishProgress(meter, true, end);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
  std::string problem = bounds.problem;
  for (const Interval* part : {&remainder.drem, &remainder.erem})
    if (problem.empty() && !(std::isfinite(part->lo) && std::isfinite(part->hi)))
      problem = "a remainder term is not finite";
  if (!problem.empty())
    return fRefuseRun(streams, "The certified run ends without bounds: " + problem + ".");

  streams.out << std::endl;
  streams.out << fTimeStamp() << std::endl;
  streams.out << fParameterLine(settings.base, grid) << std::endl;
  const CertifiedDigits digits =
      fCertifiedDigits(bounds, remainder.drem, remainder.erem, settings.digits);
  fWriteCertifiedBounds(streams.out, bounds, remainder.drem, remainder.erem, digits);
  streams.out << "time = " << static_cast<std::int32_t>(elapsed.count()) << std::endl;
  streams.out << std::endl;

  // The printed dsup is the grid part dgrid plus the remainder's upper end (docs/record.md).
  record["remainder"] = {{"drem", fAsPart(fRecordInterval(remainder.drem), "dsup")},
                         {"erem", fAsPart(fRecordInterval(remainder.erem), "esup")}};
  record["grid_maxima"] = {{"dgrid", fAsPart(fRecordGridMaximum(bounds.dsup, true), "dsup")},
                           {"egrid", fAsPart(fRecordGridMaximum(bounds.esup, false), "esup")}};
  const CertifiedMargins& m = bounds.margins;
  record["margins"] = {{"entry_error", fRecordNumber(m.entryError)},
                       {"dabs", fRecordNumber(m.dabs)},
                       {"d_modulus", fRecordNumber(m.dModulus)},
                       {"g", fRecordNumber(m.g)},
                       {"eabs", fRecordNumber(m.eabs)},
                       {"e_modulus", fRecordNumber(m.eModulus)}};
  record["bounds"] = {
      {"dsup",
       fRecordProvenBound(fCertifiedUpper(bounds.dsup.value, remainder.drem), true, digits.d)},
      {"esup",
       fRecordProvenBound(fCertifiedUpper(bounds.esup.value, remainder.erem), true, digits.e)},
      {"dlow", fRecordLowerBound(bounds.dlow, true, digits.d)},
      {"elow", fRecordLowerBound(bounds.elow, false, digits.e)}};
  record["times_ms"]["grid"] = elapsed.count();
  if (!settings.gridValuesPath.empty()) {
    const std::string unwritten =
        fWriteGridValues(fCertifiedGridValues(pointUpper, bounds.esup.value), settings);
    if (!unwritten.empty()) {
      streams.err << unwritten << std::endl;
      return 1;
    }
  }
  return fCloseRun(record, settings, streams);
}

}  // namespace quorvex
