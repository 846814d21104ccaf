// What the binary knows about its own build.
#pragma once

namespace quorvex {

// The tool's version, e.g. "1.0.0".
const char* fToolVersion();

// The source revision at build time (git describe --always --dirty), or "unknown" when the
// sources were not a git checkout.
const char* fSourceRevision();

}  // namespace quorvex
