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
//
// With --estimates, instead: the estimate that a run says near its start against the search's
// time, at a = 16, 24 and 32 to 1e-9 (docs/enclosure.md, "The run's estimate").
#include <CLI/CLI.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/progress/enclosure_estimate.h"
#include "base/digit_base.h"
#include "base/run_parameters.h"
#include "cpu/cpu_backend.h"
#include "enclosure/d_search.h"
#include "enclosure/e_suprema.h"
#include "enclosure/profile.h"
#include "numeric/directed_decimal.h"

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

// The peak resident memory of the process so far, in MB.
double fPeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Where one search's work went (DSearchProfile): by depth, by residue and class, the parts of
// the box bound, the pruned leaves by their distance below the lower end, and the phases.
void fPrintProfile(const quorvex::DEnclosure& d, unsigned a) {
  const quorvex::DSearchProfile& p = d.profile;
  std::printf("Profile at a = %u: %.3f s (guide %.3f, cells %.3f, leaf sums %.3f, witnesses %.3f)\n",
              a, d.finalState.seconds, p.guideSeconds, p.cellSeconds, p.leafSeconds,
              p.witnessSeconds);
  std::printf("%5s %9s %9s %9s %9s %11s %9s %9s  %s\n", "depth", "leaves", "pruned", "halved",
              "cells", "box bounds", "per cell", "live/cell",
              "top box's end above its centre, mean over the cells: slope, curvature, y");
  for (std::size_t k = 0; k < p.depth.size(); ++k) {
    const quorvex::DSearchProfile::Level& l = p.depth[k];
    if (l.leaves == 0 && l.cells == 0) continue;
    const double cells = l.cells ? double(l.cells) : 1.0;
    std::printf("%5zu %9llu %9llu %9llu %9llu %11llu %9.1f %9.1f  %.3g, %.3g, %.3g\n", k,
                static_cast<unsigned long long>(l.leaves), static_cast<unsigned long long>(l.pruned),
                static_cast<unsigned long long>(l.halved), static_cast<unsigned long long>(l.cells),
                static_cast<unsigned long long>(l.jets), l.jets / cells, l.liveBoxes / cells,
                l.slopePart / cells, l.curvaturePart / cells, l.yPart / cells);
  }
  std::printf("Leaves by residue:");
  for (unsigned q = 0; q < p.leavesByResidue.size(); ++q)
    if (p.leavesByResidue[q] > 0)
      std::printf(" q=%u: %llu", q, static_cast<unsigned long long>(p.leavesByResidue[q]));
  std::printf("\nBox bounds by class:");
  for (unsigned m = 0; m < p.jetsByClass.size(); ++m)
    std::printf(" %llu", static_cast<unsigned long long>(p.jetsByClass[m]));
  std::printf("\n");
  std::printf("Pruned leaves by (L - U)/L: <1e-6 %llu, <1e-4 %llu, <1e-2 %llu, <1e-1 %llu, "
              ">=1e-1 %llu\n",
              static_cast<unsigned long long>(p.prunedBelow[0]),
              static_cast<unsigned long long>(p.prunedBelow[1]),
              static_cast<unsigned long long>(p.prunedBelow[2]),
              static_cast<unsigned long long>(p.prunedBelow[3]),
              static_cast<unsigned long long>(p.prunedBelow[4]));
  std::printf("Lower end: %.17g after the guide, final %.17g (gap between them %.3g), reached at "
              "%.3f s after %llu leaves\n",
              p.firstLower, d.lower, d.lower - p.firstLower, p.finalLowerSeconds,
              static_cast<unsigned long long>(p.finalLowerIntervals));
}

// The table over the bases: one enclosure per base, its times and counts, then the exponents
// and the factors of the cost model: residues x leaves per residue leaf sums, a x cells per
// class cells, and box bounds per cell.
void fBaseTable(unsigned threads, double tolerance, unsigned minBase, unsigned maxBase,
                double maxSeconds, unsigned fitFrom) {
  std::printf("Enclosure over the bases, %u threads, tolerance %g, at most %g s per base\n",
              threads, tolerance, maxSeconds);
  std::printf("%3s %6s %3s %8s %8s %8s %8s %8s %10s %9s %7s %9s  %s\n", "a", "blocks", "q",
              "Q_E/s", "Q_D/s", "total/s", "leaves", "cells", "box bounds", "bounds/s", "MB",
              "Q_D gap", "Q_D");
  std::vector<double> bases, times, leafCounts, cellCounts, jetCounts, residueCounts,
      leavesPerResidue, cellsPerClass, jetsPerCell;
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
    const auto jets = static_cast<double>(d.finalState.boxes);
    const auto leaves = static_cast<double>(d.finalState.intervals);
    const auto cells = static_cast<double>(d.finalState.cells);
    std::printf("%3u %6u %3zu %8.3f %8.3f %8.3f %8.0f %8.0f %10.0f %9.3g %7.0f %9.3g  [%s, %s]%s\n",
                a, base.dLastBlock + 1, d.residues.size(), eSeconds, d.finalState.seconds, total,
                leaves, cells, jets, jets / d.finalState.seconds, fPeakMegabytes(),
                d.upper - d.lower, quorvex::fDecimalDown(d.lower).c_str(),
                quorvex::fDecimalUp(d.upper).c_str(),
                d.toleranceMet ? "" : (d.precisionReached ? " (precision reached)" : " (budget)"));
    std::fflush(stdout);
    if (a >= fitFrom) {
      bases.push_back(a);
      times.push_back(total);
      leafCounts.push_back(leaves);
      cellCounts.push_back(cells);
      jetCounts.push_back(jets);
      residueCounts.push_back(static_cast<double>(d.residues.size()));
      leavesPerResidue.push_back(leaves / d.residues.size());
      cellsPerClass.push_back(cells / a);
      jetsPerCell.push_back(jets / cells);
    }
  }
  if (bases.size() >= 2) {
    std::printf("Growth over a = %u..%u: time ~ a^%.2f, leaves ~ a^%.2f, cells ~ a^%.2f, "
                "box bounds ~ a^%.2f\n",
                std::max(fitFrom, minBase), maxBase, fGrowthExponent(bases, times),
                fGrowthExponent(bases, leafCounts), fGrowthExponent(bases, cellCounts),
                fGrowthExponent(bases, jetCounts));
    std::printf("Cost model: box bounds = a x cells per class (a^%.2f) x bounds per cell (a^%.2f); "
                "leaf sums = residues (a^%.2f) x leaves per residue (a^%.2f) x blocks\n",
                fGrowthExponent(bases, cellsPerClass), fGrowthExponent(bases, jetsPerCell),
                fGrowthExponent(bases, residueCounts), fGrowthExponent(bases, leavesPerResidue));
  }
}

// The estimate as the run makes it, from the rounds of its first second, against the time of
// the same search.
void fPrintEstimates(unsigned threads) {
  std::printf("Enclosure's estimate against time (%u threads, tolerance 1e-9):\n", threads);
  for (const unsigned a : {16u, 24u, 32u}) {
    quorvex::DSearchOptions options;
    options.a = a;
    options.lastBlock = quorvex::fDigitBase(a).dLastBlock;
    options.tolerance = 1e-9;
    options.maxSeconds = 3600;
    options.threads = threads;
    quorvex::EnclosureEstimate estimate(a, options.tolerance, options.maxSeconds);
    options.progressSeconds = 0.0;  // every round, as the run sees them
    options.progress = [&estimate](const quorvex::DSearchProgress& state) {
      estimate.fOnRound(state);
    };
    const double seconds = quorvex::fEncloseQD(options).finalState.seconds;
    std::printf("  a = %2u: estimate %7.2f s, time %7.2f s, ratio %.2f\n", a, estimate.seconds(),
                seconds, estimate.seconds() / seconds);
    std::fflush(stdout);
  }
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
  unsigned minBase = 1, maxBase = quorvex::maxBase, fitFrom = 4;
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
  bool estimates = false;
  cli.add_flag("--estimates", estimates,
               "The estimate a run says against its time at a = 16, 24 and 32 instead");
  unsigned profileBase = 0;
  cli.add_option("--profile-base", profileBase,
                 "Where the work of one search goes at this base (to the tolerance, 1e-9 unless given)")
      ->check(CLI::Range(1u, quorvex::maxBase));
  CLI11_PARSE(cli, argc, argv);
  if (profileBase > 0) {
    const quorvex::DigitBase base = quorvex::fDigitBase(profileBase);
    options.a = profileBase;
    options.lastBlock = base.dLastBlock;
    if (cli.count("--tolerance") == 0) options.tolerance = 1e-9;
    options.maxSeconds = maxSeconds;
    fPrintProfile(quorvex::fEncloseQD(options), profileBase);
    return 0;
  }
  if (estimates) {
    fPrintEstimates(options.threads);
    return 0;
  }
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
