#include "app/record/build_info.h"

#include "app/build_flags.h"      // generated at configure time: compiler, flags, build type
#include "app/source_revision.h"  // generated at every build: QUORVEX_SOURCE_REVISION

namespace quorvex {

const char* fToolVersion() { return QUORVEX_VERSION; }

const char* fSourceRevision() { return QUORVEX_SOURCE_REVISION; }

const char* fCompiler() { return QUORVEX_COMPILER; }

const char* fCompileFlags() { return QUORVEX_COMPILE_FLAGS; }

const char* fBuildType() { return QUORVEX_BUILD_TYPE; }

}  // namespace quorvex
