// What the binary knows about its own build.
#pragma once

namespace quorvex {

// The tool's version, e.g. "1.0.0".
const char* fToolVersion();

// The source revision at build time (git describe --always --dirty), or "unknown" when the
// sources were not a git checkout.
const char* fSourceRevision();

// The C++ compiler, as CMake names it, e.g. "GNU 12.2.0".
const char* fCompiler();

// The flags every source was compiled with, e.g. "-O3 -DNDEBUG -std=c++17 -Wall -Wextra
// -ffp-contract=off -fopenmp" (the last for the sources that use threads), and the build type.
const char* fCompileFlags();
const char* fBuildType();

}  // namespace quorvex
