/*
 * Runs the bound on the CPU and forecasts how long that takes. The run first settles its thread
 * count and starts the record, then may time an estimate, and only afterwards creates the backend
 * that fDriveRun uses. Sampling backends are destroyed after each timing, so they share nothing
 * with the run's own.
 */
#include "app/runs/run_cpu.h"

#include <vector>

#include "app/runs/bound_run.h"
#include "app/progress/run_estimate.h"
#include "app/record/run_record.h"
#include "base/run_parameters.h"
#include "cpu/cpu_backend.h"

namespace quorvex {

double fEstimateCpuSeconds(const RunSettings& settings, unsigned threads) {
  const RunParameters& grid = settings.grid;
  const double rate = fRateHook(gridRateVariable);
  // The 1.0 terms count both end points of each axis and keep the product in double, where large
  // grids cannot wrap.
  if (rate > 0)
    return fGridSamples(grid, settings.base, (grid.mg + 1.0) * (grid.mb + 1.0)) / rate;
  // Sampled on backends of their own: the run's backend builds its tables at its first tile,
  // which for a large my is most of the run.
  std::vector<float> outputCopy(outputFloats);
  const auto fTimeSample = [threads, &outputCopy, &settings](const RunParameters& sample) {
    CpuBackend* backend = fCreateCpuBackend(sample, settings.base, threads);
    const double seconds = fTimeTiledWalk(fCpuTileBackend(backend), sample, outputCopy.data());
    fDestroyCpuBackend(backend);
    return seconds;
  };
  return fEstimateFromSampleGrids(grid, fTimeSample);
}

int fRunOnCpu(const RunSettings& settings, const RunStreams& streams) {
  const unsigned threads = settings.threads > 0 ? settings.threads : fCpuDefaultThreads();
  streams.out << "Backend: cpu, threads: " << threads << std::endl;
  nlohmann::ordered_json record = fNewRecord(settings, threads);
  record["machine"]["simd_target"] = fCpuSimdTarget();

  std::vector<float> outputCopy(outputFloats);
  // Sampling costs time itself, so it is skipped unless a hook rate makes the estimate free or the
  // run is worth it.
  if (fRateHook(gridRateVariable) > 0 || fWorthEstimating(settings, threads))
    fTellLongRun(fEstimateCpuSeconds(settings, threads), settings, fCpuDefaultThreads(),
                 streams.err);
  CpuBackend* backend = fCreateCpuBackend(settings.grid, settings.base, threads);
  // The callback releases both the copy and the backend, so neither pointer passed here may be
  // used after it has run. Assigning a fresh vector gives up the memory, which clear() would keep.
  return fDriveRun(fCpuTileBackend(backend), outputCopy.data(), settings, record, streams, [&] {
    outputCopy = std::vector<float>();
    fDestroyCpuBackend(backend);
  });
}

}  // namespace quorvex
