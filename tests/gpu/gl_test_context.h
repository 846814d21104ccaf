// A compute context for the OpenGL tests: one per test process (each test runs in its own).
#pragma once

#include <sstream>

#include "gpu/compute_context.h"

namespace quorvex {

// Creates the context once per process; returns whether it exists.
inline bool fTestContext() {
  static const bool created = [] {
    std::ostringstream limits;
    return fCreateComputeContext(limits, limits);
  }();
  return created;
}

}  // namespace quorvex
