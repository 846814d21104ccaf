// The enclosure run: certified intervals for the true suprema Q_D and Q_E on the CPU.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace quorvex {

struct EnclosureSettings {
  unsigned threads = 1;
  double tolerance = 1e-6;    // finite, > 0
  double maxSeconds = 300.0;  // finite, > 0
  std::string witnessPath;    // empty: no witness file
};

// Names the backend and its thread count, encloses Q_D and Q_E with progress on err, prints the
// report, writes the witnesses when asked, then waits for one entry on in. Returns the exit
// code: 0, or 1 when the witness file cannot be written.
int fRunEnclosure(const EnclosureSettings& settings, std::istream& in, std::ostream& out,
                  std::ostream& err);

// "a = 5, w = 2, d = 2, tolerance = T:", T in the stream's default notation.
std::string fEnclosureParameterLine(double tolerance);

}  // namespace quorvex
