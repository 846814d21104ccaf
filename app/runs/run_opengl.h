// A whole run on OpenGL.
#pragma once

#include <string>

#include "app/cli/run_settings.h"
#include "base/tile_backend.h"

namespace quorvex {

// Creates the context, builds kernelBody behind the header generated for settings.grid,
// computes and reports the bounds, writes the record when asked, then waits for one entry.
// On a software renderer a note on streams.err says so first. Returns the exit code: 0 after
// a complete run; 1 when the context, the kernel build, a read-back or the record failed (the
// reason on streams.err, no bounds printed); 2 when the grid needs more loop iterations per
// invocation than a software renderer runs.
int fRunOnOpenGL(const char* kernelBody, const RunSettings& settings, const RunStreams& streams);

// The estimated seconds of the tiled walk of grid on the OpenGL backend `tiles` (its kernel
// built for grid; outputCopy: outputFloats floats) whose driver is `renderer`: from the rate of
// the test hook (app/progress/run_estimate.h), else from timed regions of the grid sampled as
// the renderer runs its groups (fEstimateTiledSeconds).
double fEstimateOpenGLSeconds(const TileBackend& tiles, const RunParameters& grid,
                              const std::string& renderer, float* outputCopy);

}  // namespace quorvex
