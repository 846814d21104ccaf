#include "app/build_info.h"

#include "app/source_revision.h"  // generated at every build: QUORVEX_SOURCE_REVISION

namespace quorvex {

const char* fToolVersion() { return QUORVEX_VERSION; }

const char* fSourceRevision() { return QUORVEX_SOURCE_REVISION; }

}  // namespace quorvex
