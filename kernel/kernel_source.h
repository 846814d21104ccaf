// The text of the bound kernel: a header generated from the run parameters, then the body.
#pragma once

#include <string>

#include "base/run_parameters.h"

namespace quorvex {

// The decimal text of value ("%u").
std::string fUIntToString(unsigned value);

// The kernel header for grid: version line, the grid sizes mg, mb, my, the work-group shape
// and the std430 output block Output.Data[tileSize][tileSize][2], so the host may read it as
// tightly packed floats on every driver. The body takes every grid-dependent number from it.
std::string fKernelHeader(const RunParameters& grid);

// The fixed kernel body, as compiled into the program.
const char* fKernelBody();

}  // namespace quorvex
