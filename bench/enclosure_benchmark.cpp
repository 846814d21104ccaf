// Times the enclosure of Q_D and Q_E at the default tolerance and prints the gap reached against
// time, with the boxes bounded and the (s-interval, residue) pairs discarded; then times the
// search over one residue of each mirror pair (what --enclose runs) against the search over all
// residues, in the same run, and prints their ratio; then the sampled profile of --profile 4096
// on the same threads, and its time as a share of the search's.
//
// With --bases, instead: the table over the digit bases a = --min-base..--max-base (1..16), each
// enclosed to the tolerance (1e-9 unless given) on all threads, with the time of Q_E and Q_D, the
// blocks, the residues searched and the boxes bounded, and the growth exponents of the time and
// of the boxes fitted over the bases (docs/enclosure.md, "The cost over the bases").
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/digit_base.h"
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

double fSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The slope of log y against log x by least squares: y ~ x^slope.
double fGrowthExponent(const std::vector<double>& x, const std::vector<double>& y) {
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += std::log(x[i]), my += std::log(y[i]);
  mx /= x.size();
  my /= y.size();
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (std::log(x[i]) - mx) * (std::log(y[i]) - my);
    sxx += (std::log(x[i]) - mx) * (std::log(x[i]) - mx);
  }
  return sxx > 0 ? sxy / sxx : 0.0;
}

// The table over the bases: one enclosure per base, its times and counts, then the exponents.
void fBaseTable(unsigned threads, double tolerance, unsigned minBase, unsigned maxBase,
                double maxSeconds, unsigned fitFrom) {
  std::printf("Enclosure over the bases, %u threads, tolerance %g, at most %g s per base\n",
              threads, tolerance, maxSeconds);
  std::printf("%3s %6s %5s %8s %9s %9s %9s %12s %10s %11s  %s\n", "a", "blocks", "q", "Q_E/s",
              "Q_D/s", "total/s", "intervals", "boxes", "boxes/s", "Q_D gap", "Q_D");
  std::vector<double> bases, times, intervals, boxes;
  for (unsigned a = minBase; a <= maxBase; ++a) {
    const quorvex::DigitBase base = quorvex::fDigitBase(a);
    const auto start = std::chrono::steady_clock::now();
    const quorvex::EEnclosure e = quorvex::fEncloseQE(a, base.eLastBlock);
    const double eSeconds = fSecondsSince(start);
    quorvex::DSearchOptions options;
    options.a = a;
    options.lastBlock = base.dLastBlock;
    options.tolerance = tolerance;
    options.threads = threads;
    options.maxSeconds = maxSeconds;
    const quorvex::DEnclosure d = quorvex::fEncloseQD(options);
    const double total = fSecondsSince(start);
    const auto boxCount = static_cast<double>(d.finalState.boxes);
    std::printf("%3u %6u %5zu %8.3f %9.3f %9.3f %9llu %12.0f %10.3g %11.3g  [%.12g, %.12g]%s\n",
                a, base.dLastBlock + 1, d.residues.size(), eSeconds, d.finalState.seconds, total,
                static_cast<unsigned long long>(d.finalState.intervals), boxCount,
                boxCount / d.finalState.seconds, d.upper - d.lower, d.lower, d.upper,
                d.toleranceMet ? "" : (d.precisionReached ? " (precision reached)" : " (budget)"));
    std::fflush(stdout);
    if (a >= fitFrom) {
      bases.push_back(a);
      times.push_back(total);
      intervals.push_back(static_cast<double>(d.finalState.intervals));
      boxes.push_back(boxCount);
    }
  }
  if (bases.size() >= 2)
    std::printf("Growth over a = %u..%u: time ~ a^%.2f, intervals ~ a^%.2f, boxes ~ a^%.2f\n",
                std::max(fitFrom, minBase), maxBase, fGrowthExponent(bases, times),
                fGrowthExponent(bases, intervals), fGrowthExponent(bases, boxes));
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
  bool bases = false;
  cli.add_flag("--bases", bases, "The table over the bases a = 1..--max-base instead");
  unsigned minBase = 1, maxBase = quorvex::maxBase, fitFrom = 3;
  cli.add_option("--min-base", minBase, "With --bases: the smallest base")
      ->check(CLI::Range(1u, quorvex::maxBase))
      ->capture_default_str();
  double maxSeconds = 300.0;
  cli.add_option("--max-base", maxBase, "With --bases: the largest base")
      ->check(CLI::Range(1u, quorvex::maxBase))
      ->capture_default_str();
  cli.add_option("--fit-from", fitFrom, "With --bases: the smallest base of the fitted growth")
      ->capture_default_str();
  cli.add_option("--max-seconds", maxSeconds, "With --bases: the budget of each search")
      ->capture_default_str();
  CLI11_PARSE(cli, argc, argv);
  if (bases) {
    // The table's tolerance is 1e-9 unless one is given.
    fBaseTable(options.threads, cli.count("--tolerance") > 0 ? options.tolerance : 1e-9, minBase,
               maxBase, maxSeconds, fitFrom);
    return 0;
  }

  const auto start = std::chrono::steady_clock::now();
  const quorvex::EEnclosure e = quorvex::fEncloseQE(quorvex::a, quorvex::eLastBlock);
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
  for (unsigned q = 0; q < options.a; ++q) options.residues.push_back(q);
  const quorvex::DEnclosure all = fTimedSearch(options, false);
  std::printf("One residue per mirror pair against all: %.2fx faster, %.2fx fewer boxes\n",
              all.finalState.seconds / last.seconds,
              static_cast<double>(all.finalState.boxes) / last.boxes);
  return 0;
}
