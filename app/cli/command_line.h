// The command line: options into RunSettings, every check of a value and of the combination
// of options in one place, before anything is computed.
#pragma once

#include <ostream>
#include <string>

#include "app/cli/run_settings.h"
#include "base/digit_base.h"
#include "base/run_parameters.h"

namespace quorvex {

// Reads "MG,MB,MY" (three decimal step counts) into grid. Returns "" or why the text is
// refused: not three numbers, a value that is not a number or does not fit 32 bits, or a grid
// that fGridProblem refuses in the base.
std::string fParseGrid(const std::string& text, const DigitBase& base, RunParameters& grid);

// Parses the command line into settings. Returns -1 when the run should go on; otherwise the
// exit code: 0 after --help or --version (printed to out), 2 for a refused command line (the
// reason and the usage on err). A record path that cannot be written is refused here.
int fParseCommandLine(int argc, char** argv, RunSettings& settings, std::ostream& out,
                      std::ostream& err);

}  // namespace quorvex
