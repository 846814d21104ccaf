// The quorvex binary of this build (QUORVEX_BINARY), run from a test as a child process.
#pragma once

#include <string>
#include <vector>

#include "tests/app/child_process.h"

namespace quorvex {

inline const std::string quorvexBinary = QUORVEX_BINARY;

// Runs quorvex with args (after the programs in prefix, which run it, when not empty).
inline ChildResult fRunQuorvex(std::vector<std::string> args, const ChildOptions& options = {},
                               const std::vector<std::string>& prefix = {}) {
  args.insert(args.begin(), quorvexBinary);
  args.insert(args.begin(), prefix.begin(), prefix.end());
  return fRunChild(args, options);
}

}  // namespace quorvex
