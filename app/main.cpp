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
#include "dist/ranks.h"
#endif

namespace {

// The run that the command line asked for.
int fRun(quorvex::RunSettings& settings) {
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

#ifdef QUORVEX_CPU_BACKEND
// A rank of an MPI run (dist/ranks.h): rank 0 reads the command line and runs as one process
// would, writing every output; the other ranks build cells for its enclosure, and all end with
// its verdict. Only the enclosure runs on several ranks.
int fRunRank(const quorvex::Ranks& ranks, int argc, char** argv) {
  quorvex::RunSettings settings;
  int verdict = -1;
  unsigned threads = 0;
  if (ranks.rank == 0) {
    verdict = quorvex::fParseCommandLine(argc, argv, settings, std::cout, std::cerr);
    if (verdict < 0 && ranks.size > 1 && settings.mode != "enclose") {
      std::cerr << "Only --enclose runs on several ranks, and this run has " << ranks.size
                << ": run the grid modes without mpirun." << std::endl;
      verdict = 2;
    }
    threads = settings.threads;
  }
  verdict = quorvex::fShareVerdict(verdict, threads);
  if (verdict >= 0) return quorvex::fEndRanks(verdict);
  // Without --threads the ranks on one machine share its cores.
  if (threads == 0) threads = quorvex::fRankDefaultThreads();
  if (ranks.rank > 0) return quorvex::fEndRanks(quorvex::fServeCells(threads));
  if (settings.mode == "enclose") settings.threads = threads;
  return quorvex::fEndRanks(fRun(settings));
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QUORVEX_CPU_BACKEND
  // Started by an MPI launcher (mpirun, srun), every rank starts here.
  const quorvex::Ranks ranks = quorvex::fStartRanks(argc, argv);
  if (ranks.mpi) return fRunRank(ranks, argc, argv);
#endif
  quorvex::RunSettings settings;
  const int refused = quorvex::fParseCommandLine(argc, argv, settings, std::cout, std::cerr);
  if (refused >= 0) return refused;
  return fRun(settings);
}
