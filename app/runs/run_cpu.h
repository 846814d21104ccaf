// A whole run on the CPU backend.
#pragma once

#include "app/cli/run_settings.h"

namespace quorvex {

// Names the backend and its thread count, computes and reports the bounds for settings.grid
// with settings.threads threads (0: all cores), writes the record when asked, then waits for
// one entry. Returns the exit code (fDriveRun).
int fRunOnCpu(const RunSettings& settings, const RunStreams& streams);

// The estimated seconds of the tiled walk of settings.grid in settings.base on `threads`
// threads: from the rate of the test hook (app/progress/run_estimate.h), else from timed
// sample grids on backends of their own (fEstimateFromSampleGrids).
double fEstimateCpuSeconds(const RunSettings& settings, unsigned threads);

}  // namespace quorvex
