/*
 * Runs the tile computation through an OpenGL program and output buffer, which exist only between
 * context creation and the final prompt.
 */
#include "app/run_opengl.h"

#include <cstdio>
#include <vector>

#include "app/bound_run.h"
#include "base/run_parameters.h"
#include "gpu/compute_context.h"
#include "gpu/program_build.h"
#include "gpu/tile_dispatch.h"
#include "kernel/kernel_source.h"

namespace quorvex {

int fRunOnOpenGL(const char* kernelBody, std::istream& in, std::ostream& out) {
  // Comes first because every later OpenGL call needs a current context.
  if (!fCreateComputeContext(out)) return 1;
  const std::string header = fKernelHeader();
  std::vector<float> outputCopy(outputFloats);

  const unsigned program = fBuildProgram(header, kernelBody, out);
  if (program == 0) {
    // Bounds from a kernel that did not build would be meaningless.
    std::fprintf(stderr, "The kernel program could not be built; no bounds are computed.\n");
    return 1;
  }
  unsigned buffer = fCreateOutputBuffer(out);

  const bool complete = fComputeAndReport(fOpenGLTileBackend(&buffer), outputCopy.data(), out);
  outputCopy = std::vector<float>();
  // Deleted before the result is checked, so a failed run frees the buffer and program too.
  fDeleteComputeObjects(buffer, program);
  if (!complete) return 1;

  fAwaitClose(in, out);
  return 0;
}

}  // namespace quorvex
