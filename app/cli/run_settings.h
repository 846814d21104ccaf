// What the command line decides about a run, and the streams it talks through.
#pragma once

#include <chrono>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/digit_base.h"
#include "base/run_parameters.h"

namespace quorvex {

struct RunSettings {
  std::string backend = "gl";    // where the grid is computed: "gl" or "cpu"
  // What is computed: "grid", the Taylor bound on the grid; "certified", that bound proven
  // (--certified); "enclose", the true suprema enclosed (--enclose).
  std::string mode = "grid";
  DigitBase base = fDefaultBase();  // --base
  RunParameters grid;            // --grid
  unsigned threads = 0;          // threads of the cpu backend; 0 for all cores
  bool progress = false;         // progress on the error stream
  bool progressInPlace = false;  // the error stream is a terminal: progress drawn in place
  std::string recordPath;        // --json FILE; empty for no record
  double tolerance = 1e-6;       // --enclose: the width to reach for both intervals
  double maxSeconds = 300.0;     // --enclose: the time budget of the search
  std::string witnessPath;       // --enclose: --witness FILE; empty for none
  std::string certificatePath;   // --enclose: --certificate FILE; empty for none
  unsigned profilePoints = 0;    // --enclose: --profile N, the sampled s per residue; 0 for none
  std::string gridValuesPath;    // grid modes: --grid-values FILE.npy; empty for none
  int digits = 0;                // --digits N of the proven modes' bounds; 0 for the default rule
  std::vector<std::string> commandLine;  // the arguments as given, the program's name first
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point startedAt = std::chrono::system_clock::now();
};

// The console of a run: the report goes to out, messages and progress to err, the final
// prompt reads in.
struct RunStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

}  // namespace quorvex
