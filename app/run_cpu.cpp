/*
 * Runs the tile computation on a CPU backend that lives only for the computation and its report.
 */
#include "app/run_cpu.h"

#include <vector>

#include "app/bound_run.h"
#include "base/run_parameters.h"
#include "cpu/cpu_backend.h"

namespace quorvex {

int fRunOnCpu(unsigned threads, std::istream& in, std::ostream& out) {
  out << "Backend: cpu, threads: " << threads << std::endl;
  std::vector<float> outputCopy(outputFloats);
  CpuBackend* backend = fCreateCpuBackend(RunParameters{}, threads);

  const bool complete = fComputeAndReport(fCpuTileBackend(backend), outputCopy.data(), out);
  // Assigning an empty vector gives the storage back before the prompt can block, where clear()
  // would keep it.
  outputCopy = std::vector<float>();
  fDestroyCpuBackend(backend);
  if (!complete) return 1;

  fAwaitClose(in, out);
  return 0;
}

}  // namespace quorvex
