#include "app/run_enclosure.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

#include "app/bound_run.h"
#include "app/profile_record.h"
#include "app/report.h"
#include "app/run_record.h"
#include "app/search_history.h"
#include "base/run_parameters.h"
#include "certified/proof_environment.h"
#include "cpu/cpu_backend.h"
#include "enclosure/d_search.h"
#include "enclosure/e_suprema.h"
#include "enclosure/outward_rounding.h"
#include "numeric/directed_decimal.h"

namespace quorvex {

namespace {

// "[L, U] (gap G": L rounded down and U up to 12 significant digits, the gap U - L rounded up
// to 3 (0 when the ends are equal, as for Q_E at a = 1 and 2, where every term is exact).
std::string fIntervalText(double lower, double upper) {
  return "[" + fDecimalDown(lower) + ", " + fDecimalUp(upper) + "] (gap " +
         fDecimalUp(upper == lower ? 0.0 : fSubUp(upper, lower), 3);
}

nlohmann::ordered_json fExactList(const std::vector<double>& values) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (double value : values) list.push_back(fDecimalExact(value));
  return list;
}

// The witnesses as exact decimals of the doubles used: for Q_D, q, s, (g, b) = (s, 0) (then
// g + (1 - 1/rho) b = s) and one y per block; for Q_E, q and one y per block.
nlohmann::ordered_json fWitnessJson(const RunSettings& settings, const DEnclosure& dResult,
                                    const EEnclosure& e) {
  nlohmann::ordered_json json;
  json["tolerance"] = fDecimalExact(settings.tolerance);
  json["Q_D"] = {{"lower", fDecimalExact(dResult.lower)}, {"upper", fDecimalExact(dResult.upper)},
                 {"q", dResult.q}, {"s", fDecimalExact(dResult.s)}, {"g", fDecimalExact(dResult.s)},
                 {"b", fDecimalExact(0.0)}, {"y", fExactList(dResult.y)}};
  json["Q_E"] = {{"lower", fDecimalExact(e.lower)}, {"upper", fDecimalExact(e.upper)},
                 {"q", e.q}, {"y", fExactList(e.y)}};
  return json;
}

// An enclosure in the record: its ends as proven bounds, kept exactly, and the residue where
// its lower end is proven.
nlohmann::ordered_json fRecordEnclosure(double lower, double upper, unsigned q) {
  return {{"lower", fRecordProvenBound(lower, false)},
          {"upper", fRecordProvenBound(upper, true)},
          {"q", q}};
}

}  // namespace

std::string fEnclosureParameterLine(const DigitBase& base, double tolerance) {
  std::ostringstream line;
  line << "a = " << base.a << ", w = " << w << ", d = " << d << ", tolerance = " << tolerance << ":";
  return line.str();
}

int fRunEnclosure(const RunSettings& settings, const RunStreams& streams) {
  std::ostream& out = streams.out;
  std::ostream& err = streams.err;
  const unsigned threads = settings.threads > 0 ? settings.threads : fCpuDefaultThreads();
  // The outward roundings hold in the environment they assume, in every thread of the search
  // (docs/enclosure.md, "What the proof assumes"); the search uses no vector code.
  const std::string environment = fProofEnvironmentProblem(threads, false);
  if (!environment.empty()) return fRefuseEnvironment(streams, environment);
  out << "Backend: cpu, threads: " << threads << std::endl;
  nlohmann::ordered_json record = fNewRecord(settings, threads);
  record["run"]["grid"] = nullptr;  // the enclosure samples no grid
  record["run"]["tiles"] = nullptr;
  record["run"]["tolerance"] = fRecordNumber(settings.tolerance);
  record["run"]["max_seconds"] = settings.maxSeconds;
  out << "Starting computation" << std::endl;
  out << std::endl;
  const auto start = std::chrono::steady_clock::now();

  const DigitBase& base = settings.base;
  const EEnclosure e = fEncloseQE(base.a, base.eLastBlock);
  DSearchOptions options;
  options.a = base.a;
  options.lastBlock = base.dLastBlock;
  options.tolerance = settings.tolerance;
  options.maxSeconds = settings.maxSeconds;
  options.threads = threads;
  options.progress = [&err](const DSearchProgress& state) {
    err << "Q_D: " << std::fixed << std::setprecision(1) << state.seconds << " s, gap "
        << std::defaultfloat << std::setprecision(3) << state.upper - state.lower << ", boxes "
        << state.boxes << ", pruned " << state.pruned << std::endl;
  };
  SearchHistory history;  // for the record, whether or not the progress is shown
  fRecordHistory(options, history);
  const DEnclosure dEnclosure = fEncloseQD(options);
  if (!e.finite || !dEnclosure.finite)
    return fRefuseRun(streams, std::string("The enclosure ends without bounds: a value of the ") +
                                   (e.finite ? "Q_D search" : "Q_E enclosure") +
                                   " is not finite (a NaN or an infinity).");
  const bool met = dEnclosure.toleranceMet && fSubUp(e.upper, e.lower) <= settings.tolerance;
  const auto elapsedMs = static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                            start)
          .count());

  out << std::endl;
  out << fTimeStamp() << std::endl;
  out << fEnclosureParameterLine(base, settings.tolerance) << std::endl;
  // The witness and its mirror (Lemma S), where the block sum of the mirror residue takes the
  // same value: two maximisers when the witness is one.
  out << "Q_D in " << fIntervalText(dEnclosure.lower, dEnclosure.upper) << "; at q = "
      << dEnclosure.q << ", s = " << std::setprecision(12) << dEnclosure.s << " and q = "
      << dEnclosure.mirrorQ << ", s = " << dEnclosure.mirrorS << ")" << std::endl;
  out << "Q_E in " << fIntervalText(e.lower, e.upper) << "; at q = " << e.q << ")" << std::endl;
  if (!met && !dEnclosure.toleranceMet && !dEnclosure.precisionReached)
    out << "The tolerance was not met: the time budget of " << settings.maxSeconds
        << " s ended the search." << std::endl;
  else if (!met)
    out << "The tolerance was not met: it is below the precision of the bounds." << std::endl;
  out << "time = " << elapsedMs << std::endl;
  out << std::endl;

  record["enclosures"] = {
      {"Q_D", fRecordEnclosure(dEnclosure.lower, dEnclosure.upper, dEnclosure.q)},
      {"Q_E", fRecordEnclosure(e.lower, e.upper, e.q)}};
  record["enclosures"]["Q_D"]["s"] = fRecordNumber(dEnclosure.s);
  record["enclosures"]["Q_D"]["mirror"] = {{"q", dEnclosure.mirrorQ},
                                           {"s", fRecordNumber(dEnclosure.mirrorS)}};
  record["enclosures"]["Q_D"]["residues"] = dEnclosure.residues;
  record["enclosures"]["Q_D"]["leaves"] = nullptr;  // docs/record.md: the certificate's, later
  record["enclosures"]["tolerance_met"] = met;
  record["search"] = {{"history", fHistoryJson(history, dEnclosure.finalState)}};
  const auto profileStart = std::chrono::steady_clock::now();
  record["profile"] = settings.profilePoints == 0
                          ? nlohmann::ordered_json()
                          : fProfileRecord(base, settings.profilePoints, threads, dEnclosure, e);
  record["times_ms"]["search"] = elapsedMs;
  record["times_ms"]["profile"] =
      settings.profilePoints == 0
          ? nlohmann::ordered_json()
          : nlohmann::ordered_json(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - profileStart)
                                       .count());
  if (!settings.witnessPath.empty()) {
    const std::string problem =
        fWriteJsonFile(fWitnessJson(settings, dEnclosure, e), settings.witnessPath);
    if (!problem.empty()) {
      err << "The witness file could not be written: " << problem << std::endl;
      return 1;
    }
  }
  return fCloseRun(record, settings, streams);
}

}  // namespace quorvex
