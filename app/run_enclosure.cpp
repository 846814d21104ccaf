#include "app/run_enclosure.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

#include "app/bound_run.h"
#include "app/report.h"
#include "base/run_parameters.h"
#include "enclosure/d_search.h"
#include "enclosure/e_suprema.h"
#include "enclosure/outward_rounding.h"
#include "numeric/directed_decimal.h"

namespace quorvex {

namespace {

// "[L, U] (gap G": L rounded down and U up to 12 significant digits, the gap U - L rounded up
// to 3.
std::string fIntervalText(double lower, double upper) {
  return "[" + fDecimalDown(lower) + ", " + fDecimalUp(upper) + "] (gap " +
         fDecimalUp(fSubUp(upper, lower), 3);
}

nlohmann::json fExactList(const std::vector<double>& values) {
  nlohmann::json list = nlohmann::json::array();
  for (double value : values) list.push_back(fDecimalExact(value));
  return list;
}

// The witnesses as exact decimals of the doubles used: for Q_D, q, s, (g, b) = (s, 0) (then
// g + (1 - 1/rho) b = s) and one y per block; for Q_E, q and one y per block.
nlohmann::json fWitnessJson(const EnclosureSettings& settings, const DEnclosure& dResult,
                            const EEnclosure& e) {
  nlohmann::json json;
  json["tolerance"] = fDecimalExact(settings.tolerance);
  json["Q_D"] = {{"lower", fDecimalExact(dResult.lower)}, {"upper", fDecimalExact(dResult.upper)},
                 {"q", dResult.q}, {"s", fDecimalExact(dResult.s)}, {"g", fDecimalExact(dResult.s)},
                 {"b", fDecimalExact(0.0)}, {"y", fExactList(dResult.y)}};
  json["Q_E"] = {{"lower", fDecimalExact(e.lower)}, {"upper", fDecimalExact(e.upper)},
                 {"q", e.q}, {"y", fExactList(e.y)}};
  return json;
}

}  // namespace

std::string fEnclosureParameterLine(double tolerance) {
  std::ostringstream line;
  line << "a = " << a << ", w = " << w << ", d = " << d << ", tolerance = " << tolerance << ":";
  return line.str();
}

int fRunEnclosure(const EnclosureSettings& settings, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  out << "Backend: cpu, threads: " << settings.threads << std::endl;
  out << "Starting computation" << std::endl;
  out << std::endl;
  const auto start = std::chrono::steady_clock::now();

  const EEnclosure e = fEncloseQE(eLastBlock);
  DSearchOptions options;
  options.lastBlock = dLastBlock;
  options.tolerance = settings.tolerance;
  options.maxSeconds = settings.maxSeconds;
  options.threads = settings.threads;
  options.progress = [&err](const DSearchProgress& state) {
    err << "Q_D: " << std::fixed << std::setprecision(1) << state.seconds << " s, gap "
        << std::defaultfloat << std::setprecision(3) << state.upper - state.lower << ", boxes "
        << state.boxes << ", pruned " << state.pruned << std::endl;
  };
  const DEnclosure dEnclosure = fEncloseQD(options);
  const bool met = dEnclosure.toleranceMet && fSubUp(e.upper, e.lower) <= settings.tolerance;
  const auto elapsedMs = static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                            start)
          .count());

  out << std::endl;
  out << fTimeStamp() << std::endl;
  out << fEnclosureParameterLine(settings.tolerance) << std::endl;
  out << "Q_D in " << fIntervalText(dEnclosure.lower, dEnclosure.upper) << "; at q = "
      << dEnclosure.q << ", s = " << std::setprecision(12) << dEnclosure.s << ")" << std::endl;
  out << "Q_E in " << fIntervalText(e.lower, e.upper) << "; at q = " << e.q << ")" << std::endl;
  if (!met && !dEnclosure.toleranceMet && !dEnclosure.precisionReached)
    out << "The tolerance was not met: the time budget of " << settings.maxSeconds
        << " s ended the search." << std::endl;
  else if (!met)
    out << "The tolerance was not met: it is below the precision of the bounds." << std::endl;
  out << "time = " << elapsedMs << std::endl;
  out << std::endl;

  int code = 0;
  if (!settings.witnessPath.empty()) {
    std::ofstream file(settings.witnessPath);
    file << fWitnessJson(settings, dEnclosure, e).dump(2) << "\n";
    file.close();
    if (!file) {
      err << "Cannot write the witness file " << settings.witnessPath << std::endl;
      code = 1;
    }
  }
  fAwaitClose(in, out);
  return code;
}

}  // namespace quorvex
