// A whole run on the CPU backend.
#pragma once

#include <istream>
#include <ostream>

namespace quorvex {

// Names the backend and its thread count, computes and reports the bounds with threads
// threads, then waits for one entry on in. Returns the exit code.
int fRunOnCpu(unsigned threads, std::istream& in, std::ostream& out);

}  // namespace quorvex
