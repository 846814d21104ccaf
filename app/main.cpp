// quorvex: bounds of the sums of block suprema of |D| and |E|. Single-precision values of the
// bounds dsup and esup by default, proven bounds with --certified, proven intervals of the true
// suprema with --enclose.
#include <unistd.h>

#include <iostream>

#include "app/cli/command_line.h"
#include "app/runs/run_opengl.h"
#include "app/cli/run_settings.h"
#include "app/runs/stop_signals.h"
#include "kernel/kernel_source.h"
#ifdef QUORVEX_CPU_BACKEND
#include "app/runs/run_certified.h"
#include "app/runs/run_cpu.h"
#include "app/runs/run_enclosure.h"
#endif

int main(int argc, char** argv) {
  quorvex::RunSettings settings;
  const int refused = quorvex::fParseCommandLine(argc, argv, settings, std::cout, std::cerr);
  if (refused >= 0) return refused;
  // Progress is for a person watching: on by itself only when standard error is a terminal,
  // and drawn in place there.
  if (isatty(STDERR_FILENO) != 0) settings.progress = settings.progressInPlace = true;

  // SIGINT and SIGTERM end a run at once and leave no output file behind; the enclosure asks
  // its search to stop instead (app/runs/stop_signals.h).
  quorvex::fEndAtOnceOnSignals();
  const quorvex::RunStreams streams{std::cin, std::cout, std::cerr};
#ifdef QUORVEX_CPU_BACKEND
  if (settings.mode == "enclose") return quorvex::fRunEnclosure(settings, streams);
  if (settings.mode == "certified") return quorvex::fRunCertified(settings, streams);
  if (settings.backend == "cpu") return quorvex::fRunOnCpu(settings, streams);
#endif
  return quorvex::fRunOnOpenGL(quorvex::fKernelBody(), settings, streams);
}
