// A whole run on OpenGL.
#pragma once

#include "app/cli/run_settings.h"

namespace quorvex {

// Creates the context, builds kernelBody behind the header generated for settings.grid,
// computes and reports the bounds, writes the record when asked, then waits for one entry.
// On a software renderer a note on streams.err says so first. Returns the exit code: 0 after
// a complete run; 1 when the context, the kernel build, a read-back or the record failed (the
// reason on streams.err, no bounds printed); 2 when the grid needs more loop iterations per
// invocation than a software renderer runs.
int fRunOnOpenGL(const char* kernelBody, const RunSettings& settings, const RunStreams& streams);

}  // namespace quorvex
