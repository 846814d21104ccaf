// How many loop iterations one kernel invocation runs, and the cap that software renderers
// put on them.
#pragma once

#include <cstdint>

#include "base/run_parameters.h"

namespace quorvex {

// Samples of one block handled per iteration of the kernel's sample loop; the body writes the
// 9 as a literal (zy += 9u and its nine sample steps).
inline constexpr unsigned samplesPerIteration = 9;

// Software rasterisers (llvmpipe, softpipe) stop every loop of an invocation silently once the
// invocation has run 65,535 iterations in all its loops together; the results are then wrong.
inline constexpr std::uint64_t softwareLoopBudget = 65535;

// Loop iterations of one invocation for grid: 5 residues; per residue the 28 + 114 = 142 block
// iterations; per block ceil((my + 1) / samplesPerIteration) sample iterations. 63,905 for
// my = 800.
constexpr std::uint64_t fKernelLoopIterations(const RunParameters& grid) {
  const std::uint64_t blocks = eLastBlock + 1;
  const std::uint64_t sampleIterations =
      (std::uint64_t{grid.my} + samplesPerIteration) / samplesPerIteration;
  return 5 + 5 * blocks + 5 * blocks * sampleIterations;
}

// Whether an invocation for grid stays below the software renderers' budget. Strictly below:
// whether the iteration that reaches the cap itself still runs is not relied on. Depends on
// my alone.
constexpr bool fFitsSoftwareLoopBudget(const RunParameters& grid) {
  return fKernelLoopIterations(grid) < softwareLoopBudget;
}

// The largest my that fits the budget: the most sample iterations L with
// 5 + 5 * 142 * (1 + L) < budget, each covering samplesPerIteration samples, less the one
// sample more than my that a block has.
inline constexpr unsigned softwareLargestMy = static_cast<unsigned>(
    (softwareLoopBudget - 1 - 5 - 5 * (eLastBlock + 1)) / (5 * (eLastBlock + 1)) *
        samplesPerIteration -
    1);

static_assert(fKernelLoopIterations(RunParameters{}) == 63905, "the default grid's loop count");
static_assert(softwareLargestMy == 818 &&
                  fFitsSoftwareLoopBudget(RunParameters{800, 800, softwareLargestMy}) &&
                  !fFitsSoftwareLoopBudget(RunParameters{800, 800, softwareLargestMy + 1}),
              "the largest my that a software renderer can run");

}  // namespace quorvex
