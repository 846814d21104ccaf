// The backend-independent steps of a run: the computation with its progress and report, and
// the final prompt.
#pragma once

#include <istream>
#include <ostream>

#include "base/tile_backend.h"

namespace quorvex {

// Prints "Starting computation" and an empty line, computes the remainder bounds, runs the
// tiles through backend (outputCopy holds outputFloats floats) with its progress lines, timed
// on a wall clock, and prints the report. Returns false, with no bounds printed and a message
// on standard error, when a tile failed.
bool fComputeAndReport(const TileBackend& backend, float* outputCopy, std::ostream& out);

// Prints "Enter anything to close." and reads one integer from in; the value, and whether the
// read succeeded, do not matter. At end of input it returns at once.
void fAwaitClose(std::istream& in, std::ostream& out);

}  // namespace quorvex
