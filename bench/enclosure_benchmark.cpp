// Times the enclosure of Q_D and Q_E at the default tolerance and prints the gap reached against
// time, with the boxes bounded and the (s-interval, residue) pairs discarded; then times the
// search over one residue of each mirror pair (what --enclose runs) against the search over all
// residues, in the same run, and prints their ratio; then the sampled profile of --profile 4096
// on the same threads, and its time as a share of the search's.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/run_parameters.h"
#include "cpu/cpu_backend.h"
#include "enclosure/d_search.h"
#include "enclosure/e_suprema.h"
#include "enclosure/profile.h"

namespace {

std::string fResidueList(const std::vector<unsigned>& residues) {
  std::string text;
  for (unsigned q : residues) text += (text.empty() ? "" : ",") + std::to_string(q);
  return text;
}

// One search, its progress printed when `trace` is set; returns its final state.
quorvex::DEnclosure fTimedSearch(quorvex::DSearchOptions options, bool trace) {
  if (trace) {
    std::printf("%8s %12s %12s %8s\n", "time/s", "Q_D gap", "boxes", "pruned");
    options.progressSeconds = 0.25;
    options.progress = [](const quorvex::DSearchProgress& state) {
      std::printf("%8.2f %12.3g %12llu %8llu\n", state.seconds, state.upper - state.lower,
                  static_cast<unsigned long long>(state.boxes),
                  static_cast<unsigned long long>(state.pruned));
    };
  }
  const quorvex::DEnclosure d = quorvex::fEncloseQD(options);
  const quorvex::DSearchProgress& last = d.finalState;
  std::printf("%8.2f %12.3g %12llu %8llu  (end%s; residues %s)\n", last.seconds,
              last.upper - last.lower, static_cast<unsigned long long>(last.boxes),
              static_cast<unsigned long long>(last.pruned),
              d.toleranceMet ? "" : ", tolerance not met", fResidueList(d.residues).c_str());
  std::printf("Q_D in [%.17g, %.17g] at q = %u, s = %.17g\n", d.lower, d.upper, d.q, d.s);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Benchmark of the enclosure of the true suprema", "quorvex-enclosure-bench"};
  cli.allow_extras();  // scripts/bench passes the arguments of the backend benchmark too
  quorvex::DSearchOptions options;
  options.threads = quorvex::fCpuDefaultThreads();
  cli.add_option("--threads", options.threads, "Threads (default: all cores)");
  cli.add_option("--tolerance", options.tolerance, "Width to reach")->capture_default_str();
  // scripts/bench hands both benchmarks its arguments; the enclosure has no full grid run.
  bool noFullRun = false;
  cli.add_flag("--no-full-run", noFullRun, "Accepted for scripts/bench; changes nothing here");
  CLI11_PARSE(cli, argc, argv);

  const auto start = std::chrono::steady_clock::now();
  const quorvex::EEnclosure e = quorvex::fEncloseQE(quorvex::eLastBlock);
  const double eSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("Enclosure, %u threads, tolerance %g\n", options.threads, options.tolerance);
  std::printf("Q_E: gap %.3g in %.3f s\n", e.upper - e.lower, eSeconds);
  options.lastBlock = quorvex::dLastBlock;
  const quorvex::DEnclosure paired = fTimedSearch(options, true);
  const quorvex::DSearchProgress& last = paired.finalState;
  std::printf("Q_D: %.3f s, %.0f boxes per second\n", last.seconds, last.boxes / last.seconds);

  const auto profileStart = std::chrono::steady_clock::now();
  const quorvex::DProfile profile = quorvex::fSampleDProfile({}, 4096, options.threads);
  const double profileSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - profileStart).count();
  std::printf("Profile of 4096 points (and %u zooms): %.3f s, %.1f%% of the search\n",
              static_cast<unsigned>(profile.zooms.size()), profileSeconds,
              100.0 * profileSeconds / last.seconds);
  std::printf("\nThe same search over every residue:\n");
  for (unsigned q = 0; q < quorvex::a; ++q) options.residues.push_back(q);
  const quorvex::DEnclosure all = fTimedSearch(options, false);
  std::printf("One residue per mirror pair against all: %.2fx faster, %.2fx fewer boxes\n",
              all.finalState.seconds / last.seconds,
              static_cast<double>(all.finalState.boxes) / last.boxes);
  return 0;
}
