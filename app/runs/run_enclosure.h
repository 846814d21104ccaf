// The enclosure run: certified intervals for the true suprema Q_D and Q_E on the CPU.
#pragma once

#include <string>

#include "app/cli/run_settings.h"

namespace quorvex {

// Names the backend and its thread count, encloses Q_D and Q_E to settings.tolerance within
// settings.maxSeconds (progress on streams.err when settings.progress), prints the report, writes the witnesses
// (settings.witnessPath) and the record (settings.recordPath) when asked, then waits for one
// entry on streams.in. Returns the exit code: 0, or 1 when a file cannot be written.
int fRunEnclosure(const RunSettings& settings, const RunStreams& streams);

// "a = A, w = 2, d = 2, tolerance = T:" for the base A, T in the stream's default notation.
std::string fEnclosureParameterLine(const DigitBase& base, double tolerance);

}  // namespace quorvex
