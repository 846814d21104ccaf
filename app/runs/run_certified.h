// A whole certified run: the kernel's bound as a proven quantity, on the CPU.
#pragma once

#include "app/cli/run_settings.h"
#include "certified/certified_grid.h"

namespace quorvex {

// Names the backend and its threads, prints "Starting computation", encloses the remainder,
// computes the certified grid maxima of settings.grid with their progress rows, prints the
// report with the proven upper bounds dsup, esup and lower bounds dlow, elow
// (docs/certified-bound.md), writes the record when asked, then waits for one entry on
// streams.in. Returns 0, or 1 when the record could not be written.
int fRunCertified(const RunSettings& settings, const RunStreams& streams);

// The estimated seconds of a certified run of settings.grid from the forecast its walk gives
// after its pilot (certified/certified_grid.h): the set-up so far and the pilot's time per
// point times the points the walk expects to evaluate; with the rate of the test hook
// (app/progress/run_estimate.h), those points' samples at that rate.
double fCertifiedForecastSeconds(const CertifiedWalkForecast& forecast,
                                 const RunSettings& settings);

}  // namespace quorvex
