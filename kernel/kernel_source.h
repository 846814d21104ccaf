// The text of the bound kernel: a header generated from the run parameters, then the body.
#pragma once

#include <string>

namespace quorvex {

// The decimal text of value ("%u").
std::string fUIntToString(unsigned value);

// The kernel header for the run parameters: version line, grid sizes, work-group shape and the
// std430 output block Output.Data[tileSize][tileSize][2], so the host may read it as tightly
// packed floats on every driver.
std::string fKernelHeader();

// The fixed kernel body, as compiled into the program.
const char* fKernelBody();

}  // namespace quorvex
