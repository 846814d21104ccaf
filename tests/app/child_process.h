// Starting the real binary from a test: its standard streams, exit code, and an early stop.
#pragma once

#include <string>
#include <vector>

namespace quorvex {

struct ChildResult {
  bool started = false;  // false when no child could be made: err then holds the reason
  int exitCode = -1;     // the exit code, or -1 when the child was stopped or killed by a signal
  bool stopped = false;  // stopped by us once stopAfter appeared on its standard output
  std::string out;
  std::string err;
};

// Runs argv[0] with the arguments argv[1..], the environment of this process plus env
// ("NAME=value" entries), input on its standard input (then closed). When stopAfter is not
// empty, the child is killed as soon as its standard output contains it. A child still
// running after timeoutSeconds is killed too.
ChildResult fRunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& input, const std::string& stopAfter, int timeoutSeconds);

}  // namespace quorvex
