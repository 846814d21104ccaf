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

// Loop iterations of one invocation for grid, as llvmpipe counts them: every pass through a
// loop's head, the last one that ends the loop included. The kernel's loops: 5 residues; per
// residue the blocks 0..27 and 28..141 in two loops; per block ceil((my + 1) / 9) sample
// iterations. 64,626 for my = 800. (Measured on llvmpipe: my = 809 computes every block,
// my = 810 loses the last E blocks; without the ending passes 810 would seem to fit.)
constexpr std::uint64_t fKernelLoopIterations(const RunParameters& grid) {
  const std::uint64_t residues = 5;
  const std::uint64_t dBlocks = dLastBlock + 1;               // 28
  const std::uint64_t eOnlyBlocks = eLastBlock - dLastBlock;  // 114
  const std::uint64_t sampleIterations =
      (std::uint64_t{grid.my} + samplesPerIteration) / samplesPerIteration;
  return (residues + 1) + residues * ((dBlocks + 1) + (eOnlyBlocks + 1)) +
         residues * (dBlocks + eOnlyBlocks) * (sampleIterations + 1);
}

// Whether an invocation for grid stays below the software renderers' budget. Strictly below:
// whether the iteration that reaches the cap itself still runs is not relied on. Depends on
// my alone.
constexpr bool fFitsSoftwareLoopBudget(const RunParameters& grid) {
  return fKernelLoopIterations(grid) < softwareLoopBudget;
}

// The largest my that fits the budget: my + 1 samples take ceil((my + 1) / 9) iterations,
// so the largest my for a count of sample iterations is 9 times that count, less 1.
constexpr unsigned fSoftwareLargestMy() {
  unsigned iterations = 1;
  while (fFitsSoftwareLoopBudget({1, 1, (iterations + 1) * samplesPerIteration - 1}))
    ++iterations;
  return iterations * samplesPerIteration - 1;
}
inline constexpr unsigned softwareLargestMy = fSoftwareLargestMy();

static_assert(fKernelLoopIterations(RunParameters{}) == 64626, "the default grid's loop count");
static_assert(softwareLargestMy == 809 &&
                  fFitsSoftwareLoopBudget(RunParameters{800, 800, softwareLargestMy}) &&
                  !fFitsSoftwareLoopBudget(RunParameters{800, 800, softwareLargestMy + 1}),
              "the largest my that a software renderer can run");

}  // namespace quorvex
