// The options that name an output file, in one table: each is checked before the run, no two
// may name one file, and each is written at the end through app/output/output_file.h. A new output
// option joins the table with one line.
#pragma once

#include <functional>
#include <string>

#include "app/cli/run_settings.h"

namespace quorvex {

struct OutputOption {
  const char* flag;                 // the option, "--json"
  const char* contents;             // what the file holds, for messages: "the record"
  std::string RunSettings::*path;   // where the command line puts the file name; "" for none
};

inline const OutputOption outputOptions[] = {
    {"--json", "the record", &RunSettings::recordPath},
    {"--witness", "the witness", &RunSettings::witnessPath},
    {"--grid-values", "the grid values", &RunSettings::gridValuesPath},
    {"--certificate", "the certificate", &RunSettings::certificatePath},
};

// Checks the output files of the options that `given` says the command line named: each
// path must take a file (fOutputPathProblem), no two may be one file, and none may be the
// regular file that standard output or standard error already goes to. "-" is refused: it is
// no name for standard output here, where the report goes. Returns "" or the
// refusal, with the option it concerns in flag.
std::string fOutputFilesProblem(const RunSettings& settings,
                                const std::function<bool(const char* flag)>& given,
                                std::string& flag);

// Writes text to the file that settings name for the output option `flag` (one of the
// table's). Returns "" or the message for the user, naming the option and the path:
// "--json run.json: the record could not be written: No space left on device".
std::string fWriteOutput(const char* flag, const RunSettings& settings, const std::string& text);

}  // namespace quorvex
