// The OpenGL context the run computes in, and the report of the device's compute limits.
#pragma once

#include <ostream>
#include <string>

namespace quorvex {

// Creates a window context through freeglut, loads the entry points through GLEW, checks that
// the context offers OpenGL 4.3 and prints the compute limits with the guaranteed minima to
// out. On failure writes the reason to err ("Glew error: '...'" when the entry points cannot be
// loaded), prints nothing to out and returns false. The context stays current on the calling
// thread until the process ends.
bool fCreateComputeContext(std::ostream& out, std::ostream& err);

// The current context's GL_RENDERER and GL_VERSION strings ("" without a context).
std::string fGlRenderer();
std::string fGlVersion();

// Whether renderer names one of Mesa's software rasterisers (llvmpipe, softpipe, swrast):
// no GPU driver, and the loop budget of those renderers applies.
bool fIsSoftwareRenderer(const std::string& renderer);

}  // namespace quorvex
