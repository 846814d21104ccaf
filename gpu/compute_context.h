// The OpenGL context the run computes in, and the report of the device's compute limits.
#pragma once

#include <ostream>

namespace quorvex {

// Creates a window context through freeglut, loads the entry points through GLEW, checks that
// the context offers OpenGL 4.3 and prints the compute limits with the guaranteed minima to
// out. On failure writes the reason to standard error, prints nothing to out and returns false.
// The context stays current on the calling thread until the process ends.
bool fCreateComputeContext(std::ostream& out);

}  // namespace quorvex
