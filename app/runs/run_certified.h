// A whole certified run: the kernel's bound as a proven quantity, on the CPU.
#pragma once

#include "app/cli/run_settings.h"

namespace quorvex {

// Names the backend and its threads, prints "Starting computation", encloses the remainder,
// computes the certified grid maxima of settings.grid with their progress rows, prints the
// report with the proven upper bounds dsup, esup and lower bounds dlow, elow
// (docs/certified-bound.md), writes the record when asked, then waits for one entry on
// streams.in. Returns 0, or 1 when the record could not be written.
int fRunCertified(const RunSettings& settings, const RunStreams& streams);

}  // namespace quorvex
