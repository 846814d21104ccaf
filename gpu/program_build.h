// Compiling and linking the bound kernel into the current OpenGL program.
#pragma once

#include <ostream>
#include <string>

namespace quorvex {

// Compiles header followed by body as the source of shader. On failure prints the driver's
// compile log (if not empty) to out. Returns whether the compile succeeded.
bool fCompileShader(const std::string& body, unsigned shader, const std::string& header,
                    std::ostream& out);

// Links program. On failure prints the driver's link log (if not empty). Returns whether the
// link succeeded.
bool fLinkProgram(unsigned program, std::ostream& out);

// Prints "Compiling program", builds header + body as one compute shader program and makes it
// current. Returns the program name, or 0 when the compile or the link failed (the logs are
// printed, and no program is left behind).
unsigned fBuildProgram(const std::string& header, const char* body, std::ostream& out);

}  // namespace quorvex
