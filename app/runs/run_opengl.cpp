#include "app/runs/run_opengl.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/runs/bound_run.h"
#include "app/progress/run_estimate.h"
#include "app/record/run_record.h"
#include "base/run_parameters.h"
#ifdef QUORVEX_CPU_BACKEND
#include "cpu/cpu_backend.h"
#endif
#include "gpu/compute_context.h"
#include "gpu/program_build.h"
#include "gpu/tile_dispatch.h"
#include "kernel/kernel_source.h"
#include "kernel/loop_budget.h"

namespace quorvex {

namespace {

// The threads of Mesa's software renderers: LP_NUM_THREADS when it is set, else one per
// processor.
unsigned fSoftwareRendererThreads() {
  if (const char* text = std::getenv("LP_NUM_THREADS")) {
    const long threads = std::strtol(text, nullptr, 10);
    if (threads > 0) return static_cast<unsigned>(threads);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace

double fEstimateOpenGLSeconds(const TileBackend& tiles, const RunParameters& grid,
                              const std::string& renderer, float* outputCopy) {
  const double rate = fRateHook(gridRateVariable);
  if (rate > 0) return fGridSamples(grid, fDefaultBase(), (grid.mg + 1.0) * (grid.mb + 1.0)) / rate;
  // A software renderer runs a group's invocations in vectors along g, and its groups side by
  // side on its threads. A first region of a tile's 200 points along g and one along b keeps
  // eight groups busy, each with its 25 invocations along g in vectors as full as a tile's
  // groups have them. A GPU runs a group's invocations side by side.
  const TiledSampling sampling{tileSize, 1,
                               fIsSoftwareRenderer(renderer) ? fSoftwareRendererThreads() : 1};
  return fEstimateTiledSeconds(tiles, grid, outputCopy, sampling);
}

int fRunOnOpenGL(const char* kernelBody, const RunSettings& settings, const RunStreams& streams) {
  if (!fCreateComputeContext(streams.out, streams.err)) return 1;
  nlohmann::ordered_json record = fNewRecord(settings, 0);
  const std::string renderer = fGlRenderer();
  record["machine"]["gl_renderer"] = renderer;
  record["machine"]["gl_version"] = fGlVersion();
#ifdef QUORVEX_CPU_BACKEND
  // The kernel has no host vector code: the target names the machine, as the cpu backend
  // would use it.
  record["machine"]["simd_target"] = fCpuSimdTarget();
#endif
  if (fIsSoftwareRenderer(renderer)) {
    streams.err << "Note: the OpenGL renderer is " << renderer
                << ", a software rasterizer; this machine has no GPU driver in use. "
                   "--backend cpu computes the same bound much faster."
                << std::endl;
    // Past its loop budget a software renderer ends the kernel's loops silently.
    if (!fFitsSoftwareLoopBudget(settings.grid)) {
      streams.err << "my = " << settings.grid.my << " needs "
                  << fKernelLoopIterations(settings.grid)
                  << " loop iterations per kernel invocation; software renderers run at most "
                  << softwareLoopBudget
                  << " and then stop the loops silently, so my can be at most "
                  << softwareLargestMy << " here. Use --backend cpu for this grid."
                  << std::endl;
      return 2;
    }
  }
  const std::string header = fKernelHeader(settings.grid);
  std::vector<float> outputCopy(outputFloats);

  const unsigned program = fBuildProgram(header, kernelBody, streams.out);
  if (program == 0) {
    // Bounds from a kernel that did not build would be meaningless.
    streams.err << "The kernel program could not be built; no bounds are computed." << std::endl;
    return 1;
  }
  unsigned buffer = fCreateOutputBuffer(streams.out);
  const TileBackend tiles = fOpenGLTileBackend(&buffer);
  fTellLongRun(fEstimateOpenGLSeconds(tiles, settings.grid, renderer, outputCopy.data()),
               settings, 0, streams.err);
  return fDriveRun(tiles, outputCopy.data(), settings, record, streams,
                   [&] {
                     outputCopy = std::vector<float>();
                     fDeleteComputeObjects(buffer, program);
                   });
}

}  // namespace quorvex
