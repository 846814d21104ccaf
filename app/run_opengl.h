// A whole run on OpenGL.
#pragma once

#include <istream>
#include <ostream>

namespace quorvex {

// Creates the context, builds kernelBody behind the generated header, computes and reports the
// bounds, then waits for one entry on in. Returns the exit code: 0 after a complete run, 1 when
// the context, the kernel build or a read-back failed (the reason on standard error, no bounds
// printed).
int fRunOnOpenGL(const char* kernelBody, std::istream& in, std::ostream& out);

}  // namespace quorvex
