// Starting the real binary from a test: its standard streams, exit code, and an early stop.
#pragma once

#include <string>
#include <vector>

namespace quorvex {

struct ChildResult {
  bool started = false;  // false when no child could be made: err then holds the reason
  int exitCode = -1;     // the exit code, or -1 when the child was stopped or killed by a signal
  bool stopped = false;  // stopped by us once a stop text appeared
  int signal = 0;        // the signal that ended the child (not one of ours after a stop text)
  std::string out;
  std::string err;
};

// How a child runs besides its arguments.
struct ChildOptions {
  std::vector<std::string> env;  // "NAME=value" entries added to this process's environment
  std::string input;             // written to its standard input, which is then closed
  std::string stopAfter;         // when not empty: killed once its standard output holds it
  std::string stopAfterErr;      // when not empty: killed once its standard error holds it
  // Standard error on a new pseudo-terminal instead of a pipe (standard input is then
  // /dev/null); err holds what the terminal passed on.
  bool terminalErr = false;
  int timeoutSeconds = 300;  // killed when still running after this
  // Signals sent in turn, each once standard error holds its text past where the text of the
  // one before was found.
  struct SignalAfter {
    std::string errText;
    int signal;
  };
  std::vector<SignalAfter> signals;
};

// Runs argv[0] with the arguments argv[1..] as options say.
ChildResult fRunChild(const std::vector<std::string>& argv, const ChildOptions& options);

// The same with the environment additions env, input, stopAfter and timeoutSeconds.
ChildResult fRunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& input, const std::string& stopAfter, int timeoutSeconds);

}  // namespace quorvex
