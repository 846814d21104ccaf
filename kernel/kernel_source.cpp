/*
 * Supplies the two halves of the kernel text; the generated header has to come first, because GLSL
 * wants the version line ahead of all other code.
 */
#include "kernel/kernel_source.h"

#include <cstdio>

#include "base/run_parameters.h"
#include "kernel/taylor_bound_body.h"

namespace quorvex {

std::string fUIntToString(unsigned value) {
  char text[64];
  std::snprintf(text, sizeof text, "%u", value);
  return text;
}

// The grid sizes become constants in the text, for example "const uint my = 800;", so another grid
// needs a newly built program.
std::string fKernelHeader(const RunParameters& grid) {
  return "#version 430 core\n\nconst uint mg = " + fUIntToString(grid.mg) + ";\n" +
         "const uint mb = " + fUIntToString(grid.mb) + ";\n" +
         "const uint my = " + fUIntToString(grid.my) + ";\n\n" +
         "layout(local_size_x = " + fUIntToString(localSize) +
         ", local_size_y = " + fUIntToString(localSize) + ", local_size_z = 1) in;\n\n" +
         "layout(std430, binding = 0) buffer OutputBlock{\n" +
         "\tfloat Data[" + fUIntToString(tileSize) + "][" + fUIntToString(tileSize) + "][2];\n" +
         "} Output;\n\n";
}

const char* fKernelBody() { return kernelBody; }

}  // namespace quorvex
