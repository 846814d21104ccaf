/*
 * Checks the named output files before a run and writes them afterwards, both by way of the
 * outputOptions table. The check compares files by identity, not by spelling; the writer finds the
 * option's row by its flag, reads the path through the row's member pointer and words a failure
 * for the user.
 */
#include "app/output/output_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "app/output/output_file.h"

namespace quorvex {

namespace {

// The identity (fOutputFileIdentity's form) of the regular file that fd writes to, or "".
std::string fStreamFileIdentity(int fd) {
  struct stat info {};
  // A terminal, a pipe or a closed descriptor gives "", which the check below passes over.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return "";
  return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

const OutputOption& fFindOutput(const char* flag) {
  for (const OutputOption& option : outputOptions)
    if (std::strcmp(option.flag, flag) == 0) return option;
  throw std::invalid_argument(std::string(flag) + " is not an output option");
}

}  // namespace

std::string fOutputFilesProblem(const RunSettings& settings,
                                const std::function<bool(const char* flag)>& given,
                                std::string& flag) {
  struct Named {
    const char* flag;
    std::string identity;
  };
  std::vector<Named> named;
  const std::string streams[2][2] = {{"standard output", fStreamFileIdentity(STDOUT_FILENO)},
                                     {"standard error", fStreamFileIdentity(STDERR_FILENO)}};
  for (const OutputOption& option : outputOptions) {
    if (!given(option.flag)) continue;
    // Set before the checks, so that each refusal returns with its option named.
    flag = option.flag;
    const std::string& path = settings.*option.path;
    // A file name, never a stream: standard output carries the report.
    if (path == "-")
      return "'-' is not taken for standard output, which carries the report; name a file";
    // This comes before the identity, which is "" for a path that cannot be resolved; two such
    // paths would look like one file.
    const std::string problem = fOutputPathProblem(path);
    if (!problem.empty()) return problem;
    const std::string identity = fOutputFileIdentity(path);
    // Files still to be created compare too: run.json and ./run.json clash before either exists.
    for (const Named& other : named)
      if (other.identity == identity)
        return path + " is also the file of " + other.flag + "; give each output a file of its own";
    // Writing a regular file renames a new one over it, which would leave the stream writing to
    // the replaced file, no longer reachable by that path.
    for (const auto& [stream, streamIdentity] : streams)
      if (!streamIdentity.empty() && streamIdentity == identity)
        return path + " is the file that " + stream + " goes to; give the output another file";
    named.push_back({option.flag, identity});
  }
  flag.clear();
  return "";
}

std::string fWriteOutput(const char* flag, const RunSettings& settings, const std::string& text) {
  const OutputOption& option = fFindOutput(flag);
  const std::string& path = settings.*option.path;
  const std::string reason = fWriteOutputFile(path, text);
  if (reason.empty()) return "";
  return std::string(option.flag) + " " + path + ": " + option.contents +
         " could not be written: " + reason;
}

}  // namespace quorvex
