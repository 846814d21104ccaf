#include "app/runs/run_enclosure.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <vector>

#include "app/runs/bound_run.h"
#include "app/output/certificate_file.h"
#include "app/progress/enclosure_estimate.h"
#include "app/progress/enclosure_progress.h"
#include "app/output/output_options.h"
#include "app/record/profile_record.h"
#include "app/progress/progress_meter.h"
#include "app/report/digits.h"
#include "app/report/report.h"
#include "app/record/run_record.h"
#include "app/record/search_history.h"
#include "app/runs/stop_signals.h"
#include "base/run_parameters.h"
#include "certified/proof_environment.h"
#include "cpu/cpu_backend.h"
#include "enclosure/certificate_proof.h"
#include "enclosure/d_search.h"
#include "enclosure/e_claims.h"
#include "enclosure/e_suprema.h"
#include "enclosure/outward_rounding.h"
#include "numeric/directed_decimal.h"

namespace quorvex {

namespace {

// "[L, U] (gap G": L rounded down and U up to `digits` significant digits, the gap U - L
// rounded up to 3 (0 when the ends are equal, as for Q_E at a = 1 and 2, where every term is
// exact).
std::string fIntervalText(double lower, double upper, int digits) {
  return "[" + fDecimalDown(lower, digits) + ", " + fDecimalUp(upper, digits) + "] (gap " +
         fDecimalUp(upper == lower ? 0.0 : fSubUp(upper, lower), 3);
}

// The record's name of how the search ended.
const char* fEndName(SearchEnd end) {
  switch (end) {
    case SearchEnd::met: return "met";
    case SearchEnd::budget: return "budget";
    case SearchEnd::precision: return "precision";
    case SearchEnd::stopped: return "stopped";
  }
  return "";
}

// Why the tolerance was not met, after "tolerance not met (budget): " and the like.
std::string fUnmetReason(SearchEnd end, const RunSettings& settings, int signal,
                         double seconds) {
  std::ostringstream text;
  switch (end) {
    case SearchEnd::met:
      break;
    case SearchEnd::budget:
      text << "the time budget of " << settings.maxSeconds << " s ended the search";
      break;
    case SearchEnd::precision:
      text << "it is below the precision of the bounds";
      break;
    case SearchEnd::stopped: {
      char buffer[32];
      text << fSignalName(signal, buffer) << " ended the search after " << std::fixed
           << std::setprecision(1) << seconds << " s";
      break;
    }
  }
  return text.str();
}

nlohmann::ordered_json fExactList(const std::vector<double>& values) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (double value : values) list.push_back(fDecimalExact(value));
  return list;
}

// The witnesses as exact decimals of the doubles used: for Q_D, q, s, (g, b) = (s, 0) (then
// g + (1 - 1/rho) b = s) and one y per block; for Q_E, q and one y per block.
nlohmann::ordered_json fWitnessJson(const RunSettings& settings, const DEnclosure& dResult,
                                    const EEnclosure& e, double eUpper) {
  nlohmann::ordered_json json;
  json["tolerance"] = fDecimalExact(settings.tolerance);
  json["Q_D"] = {{"lower", fDecimalExact(dResult.lower)}, {"upper", fDecimalExact(dResult.upper)},
                 {"q", dResult.q}, {"s", fDecimalExact(dResult.s)}, {"g", fDecimalExact(dResult.s)},
                 {"b", fDecimalExact(0.0)}, {"y", fExactList(dResult.y)}};
  json["Q_E"] = {{"lower", fDecimalExact(e.lower)}, {"upper", fDecimalExact(eUpper)},
                 {"q", e.q}, {"y", fExactList(e.y)}};
  return json;
}

// An enclosure in the record: its ends as proven bounds, kept exactly and printed with
// `digits`, and the residue where its lower end is proven.
nlohmann::ordered_json fRecordEnclosure(double lower, double upper, unsigned q, int digits) {
  return {{"lower", fRecordProvenBound(lower, false, digits)},
          {"upper", fRecordProvenBound(upper, true, digits)},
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
  // From here to the files written, SIGINT or SIGTERM ends the search at its next round and
  // the run goes on with what is proven; a second one ends the process.
  std::optional<StopOnSignals> stopper(std::in_place,
                                       settings.progress && settings.progressInPlace);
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
  // The search has no vector code: the target names the machine, as the cpu backend would use it.
  record["machine"]["simd_target"] = fCpuSimdTarget();
  out << "Starting computation" << std::endl;
  out << std::endl;
  const auto start = std::chrono::steady_clock::now();

  // Progress as in the other modes: on a terminal by itself, with --progress, else silent.
  ProgressMeter meter = fStartProgress(err, settings.progressInPlace, 0, 0, start);
  ProgressMeter* progress = settings.progress ? &meter : nullptr;
  const DigitBase& base = settings.base;
  // The estimate, said when the run is long: at once with the rate of the test hook, else
  // from the rate of the search's first second.
  EnclosureEstimate estimate(base.a, settings.tolerance, settings.maxSeconds);
  const auto fTellEstimate = [&] {
    const std::string line = fEnclosureEstimateLine(base.a, settings.tolerance,
                                                    settings.maxSeconds, estimate.seconds());
    if (line.empty()) return;
    if (progress != nullptr) fClearProgress(*progress);
    err << line << std::endl;
  };
  if (estimate.fKnownAtStart()) fTellEstimate();
  if (progress != nullptr) fShowProgressText(meter, eProgressText, start);
  const EEnclosure e = fEncloseQE(base.a, base.eLastBlock);
  DSearchOptions options;
  options.a = base.a;
  options.lastBlock = base.dLastBlock;
  options.tolerance = settings.tolerance;
  options.maxSeconds = settings.maxSeconds;
  options.stop = stopper->stop();
  options.threads = threads;
  options.progress = [progress, &settings](const DSearchProgress& state) {
    if (progress != nullptr)
      fShowProgressText(*progress, fSearchProgressText(state, settings.maxSeconds),
                        std::chrono::steady_clock::now());
  };
  SearchHistory history;  // for the record, whether or not the progress is shown
  fRecordHistory(options, history);
  // Every round, before the record and the progress see it.
  options.progress = [&estimate, &fTellEstimate,
                      recorded = std::move(options.progress)](const DSearchProgress& state) {
    if (estimate.fOnRound(state)) fTellEstimate();
    recorded(state);
  };
  // With a certificate the search keeps its proof (docs/certificate.md). The upper end of Q_E is
  // always that of its box bounds, so the intervals printed are those of the certificate
  // whether or not one is written.
  const bool certify = !settings.certificatePath.empty();
  DProof proof;
  if (certify) options.proof = &proof;
  std::vector<PrunedInterval> leaves;  // the record's upper envelope
  options.leaves = &leaves;
  const DEnclosure dEnclosure = fEncloseQD(options);
  const EClaims eClaims =
      fEClaims(settings.base.a, settings.base.eLastBlock + 1, eClaimMargin, threads);
  if (!e.finite || !dEnclosure.finite || !eClaims.finite) {
    if (progress != nullptr) fClearProgress(meter);
    return fRefuseRun(streams, std::string("The enclosure ends without bounds: a value of the ") +
                                   (e.finite && eClaims.finite ? "Q_D search" : "Q_E enclosure") +
                                   " is not finite (a NaN or an infinity).");
  }
  const double eUpper = eClaims.upper;
  // A search that met its tolerance leaves Q_E, whose gap is that of its bounds' precision.
  SearchEnd end = fSearchEnd(dEnclosure);
  if (end == SearchEnd::met && !(fSubUp(eUpper, e.lower) <= settings.tolerance))
    end = SearchEnd::precision;
  const bool met = end == SearchEnd::met;
  if (progress != nullptr)
    fEndProgress(meter, fSearchEndText(dEnclosure.finalState, settings.maxSeconds,
                                       fSearchEnd(dEnclosure)));
  const auto elapsedMs = static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                            start)
          .count());

  // The certificate is written before the report, so that the hash printed is that of a file
  // on disk.
  CertificateSummary certificate;
  nlohmann::ordered_json certificateMs;  // null without a certificate
  if (certify) {
    const auto certificateStart = std::chrono::steady_clock::now();
    const std::string problem = fWriteCertificate(
        {settings.base, settings.tolerance, &dEnclosure, &proof, &e, &eClaims}, settings,
        certificate);
    if (!problem.empty()) {
      err << problem << std::endl;
      return 1;
    }
    certificateMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - certificateStart)
                        .count();
  }

  // Enough digits to show each interval against its gap and the tolerance, or --digits.
  const int dDigits = fIntervalDigits(dEnclosure.lower, dEnclosure.upper, settings.tolerance,
                                      settings.digits);
  const int eDigits = fIntervalDigits(e.lower, eUpper, settings.tolerance, settings.digits);
  const std::string unmet =
      met ? "" : fUnmetReason(end, settings, stopper->signal(), dEnclosure.finalState.seconds);
  out << std::endl;
  out << fTimeStamp() << std::endl;
  out << fEnclosureParameterLine(base, settings.tolerance) << std::endl;
  // The witness and its mirror (Lemma S), where the block sum of the mirror residue takes the
  // same value: two maximisers when the witness is one.
  out << "Q_D in " << fIntervalText(dEnclosure.lower, dEnclosure.upper, dDigits) << "; at q = "
      << dEnclosure.q << ", s = " << std::setprecision(12) << dEnclosure.s << " and q = "
      << dEnclosure.mirrorQ << ", s = " << dEnclosure.mirrorS << ")" << std::endl;
  out << "Q_E in " << fIntervalText(e.lower, eUpper, eDigits) << "; at q = " << e.q << ")"
      << std::endl;
  if (certify) {
    out << "certificate = " << settings.certificatePath << " (" << certificate.bytes
        << " bytes, " << certificate.boxes << " boxes)" << std::endl;
    out << "sha256 = " << certificate.sha256 << std::endl;
  }
  if (!met)
    out << "tolerance not met (" << fEndName(end) << "): " << unmet << "; the intervals hold."
        << std::endl;
  out << "time = " << elapsedMs << std::endl;
  out << std::endl;

  record["enclosures"] = {
      {"Q_D", fRecordEnclosure(dEnclosure.lower, dEnclosure.upper, dEnclosure.q, dDigits)},
      {"Q_E", fRecordEnclosure(e.lower, eUpper, e.q, eDigits)}};
  record["enclosures"]["Q_D"]["s"] = fRecordNumber(dEnclosure.s);
  record["enclosures"]["Q_D"]["mirror"] = {{"q", dEnclosure.mirrorQ},
                                           {"s", fRecordNumber(dEnclosure.mirrorS)}};
  record["enclosures"]["Q_D"]["residues"] = dEnclosure.residues;
  nlohmann::ordered_json& leafList = record["enclosures"]["Q_D"]["leaves"];
  leafList = nlohmann::ordered_json::array();
  for (const PrunedInterval& leaf : leaves)
    leafList.push_back({{"q", leaf.q}, {"s0", leaf.s0}, {"s1", leaf.s1}, {"upper", leaf.upper}});
  record["enclosures"]["tolerance_met"] = met;
  record["enclosures"]["end"] = fEndName(end);
  char signalBuffer[32];
  record["enclosures"]["signal"] =
      stopper->signal() != 0 && end == SearchEnd::stopped
          ? nlohmann::ordered_json(fSignalName(stopper->signal(), signalBuffer))
          : nlohmann::ordered_json();
  record["certificate"] =
      certify ? nlohmann::ordered_json{{"path", settings.certificatePath},
                                       {"bytes", certificate.bytes},
                                       {"boxes", certificate.boxes},
                                       {"sha256", certificate.sha256}}
              : nlohmann::ordered_json();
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
  record["times_ms"]["certificate"] = certificateMs;
  if (!settings.witnessPath.empty()) {
    const std::string problem =
        fWriteOutput("--witness", settings,
                     fJsonText(fWitnessJson(settings, dEnclosure, e, eUpper)));
    if (!problem.empty()) {
      err << problem << std::endl;
      return 1;
    }
  }
  if (!settings.recordPath.empty()) {
    const std::string problem = fWriteRecord(record, settings);
    if (!problem.empty()) {
      err << problem << std::endl;
      return 1;
    }
  }
  if (!met)
    err << "The tolerance " << settings.tolerance << " was not met: " << unmet
        << "; the intervals printed hold (exit code " << exitToleranceNotMet << ")." << std::endl;
  // A run that a signal stopped has done what was asked of it and ends without the prompt;
  // from the prompt on, a signal ends the process at once.
  const bool stopped = stopper->signal() != 0;
  stopper.reset();
  if (!stopped) fAwaitClose(streams.in, streams.out);
  return met ? 0 : exitToleranceNotMet;
}

}  // namespace quorvex
