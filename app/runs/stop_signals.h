// What SIGINT and SIGTERM do to a run. A grid run ends at once, as without a handler (a part
// of a grid bounds nothing, and no output file is written before the grid is done); an
// enclosure asks its search to stop at its next round, since the search's interval is proven
// at every round, and a second signal ends it at once. Ending at once removes the temporary
// file of an output being written (app/output/output_file.h), so that no file is left behind.
#pragma once

#include <atomic>

namespace quorvex {

// What the first signal says.
inline constexpr const char* stopNotice =
    "Stopping the search at its next round; a second signal ends the run at once.\n";

// Installs the handlers of SIGINT and SIGTERM: each ends the process at once, by the signal
// itself (the shell's exit status 128 + the signal: 130 for SIGINT), after removing the
// pending temporary output file.
void fEndAtOnceOnSignals();

// While it lives, the first SIGINT or SIGTERM sets stop() instead of ending the process and
// writes stopNotice to standard error (after erasing the line, on a terminal whose line the
// progress draws in place); a second signal ends it as fEndAtOnceOnSignals does. After it,
// signals end the process at once again. One at a time.
class StopOnSignals {
 public:
  explicit StopOnSignals(bool eraseLine);
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  // The flag that the first signal sets, for DSearchOptions::stop.
  const std::atomic<bool>* stop() const;
  // The signal that set it (SIGINT or SIGTERM), or 0 while none came.
  int signal() const;
};

// "SIGINT", "SIGTERM", or "signal N".
const char* fSignalName(int signal, char (&buffer)[32]);

}  // namespace quorvex
