// quorvex-residue-bench: the search for Q_D over the residues named (DSearchOptions::residues),
// and Q_E, at a base up to 64, as the enclosure runs them: the maximum over those residues
// alone, for showing that a large base works where the whole search would take hours. Prints
// the intervals and where the time went (scripts/bench --dist). Not a test.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <vector>

#include "base/digit_base.h"
#include "enclosure/d_search.h"
#include "enclosure/e_claims.h"
#include "enclosure/e_suprema.h"
#include "enclosure/mirror.h"
#include "numeric/directed_decimal.h"

// Q_E is enclosed first, then Q_D over the chosen residues, and each phase has its own start time,
// so neither printed time includes the other's work.
int main(int argc, char** argv) {
  using namespace quorvex;
  CLI::App cli{"The search for Q_D over some residues, and Q_E, at one base"};
  unsigned a = 64, threads = 1;
  // Distinct doubles near 1 lie about 1e-16 apart, so an absolute tolerance of 1e-300 asks in
  // practice for a gap of zero; by default the relative tolerance or the time budget is what
  // counts.
  double tolerance = 1e-300, relative = 1e-10, maxSeconds = 3600;
  std::vector<unsigned> residues;
  cli.add_option("--base", a, "The base, 1 to 64")->check(CLI::Range(1u, maxEncloseBase));
  cli.add_option("--residues", residues, "The residues searched (default: one of each mirror pair)");
  cli.add_option("--threads", threads, "Threads")->check(CLI::Range(1u, 4096u));
  cli.add_option("--tolerance", tolerance, "Absolute tolerance");
  cli.add_option("--relative-tolerance", relative, "Relative tolerance");
  cli.add_option("--max-seconds", maxSeconds, "Time budget of the search");
  CLI11_PARSE(cli, argc, argv);
  const DigitBase base = fDigitBase(a);
  const auto start = std::chrono::steady_clock::now();
  auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  // eLastBlock is an index: fEncloseQE takes it as it is, while fEClaims takes the number of
  // blocks, one more.
  const EEnclosure e = fEncloseQE(a, base.eLastBlock);
  const EClaims claims = fEClaims(a, base.eLastBlock + 1, eClaimMargin, threads);
  std::printf("a = %u, N_D = %u, N_E = %u, threads %u\n", a, base.dLastBlock + 1,
              base.eLastBlock + 1, threads);
  // The lower end comes from the enclosure and the upper end from the claims, so the time covers
  // both calls.
  std::printf("Q_E in [%s, %s] at q = %u (%.2f s)\n", fDecimalDown(e.lower, 13).c_str(),
              fDecimalUp(claims.upper, 13).c_str(), e.q, since(start));
  DSearchOptions options;
  options.a = a;
  options.lastBlock = base.dLastBlock;
  options.tolerance = tolerance;
  options.relativeTolerance = relative;
  options.threads = threads;
  options.maxSeconds = maxSeconds;
  // When only some residues are named, the lower end found still bounds Q_D from below, but the
  // upper end bounds the maximum over those residues alone.
  options.residues = residues;
  const auto dStart = std::chrono::steady_clock::now();
  const DEnclosure d = fEncloseQD(options);
  std::string list;
  // The list is read from the result, because options.residues is empty when none were named.
  for (unsigned q : d.residues) list += (list.empty() ? "" : ",") + std::to_string(q);
  // If both tolerances are met, the relative one is reported.
  std::printf("max over q in {%s} of F_q in [%s, %s] (gap %.3g, %s) at q = %u, s = %.12g\n",
              list.c_str(), fDecimalDown(d.lower, 13).c_str(), fDecimalUp(d.upper, 13).c_str(),
              d.upper - d.lower,
              d.toleranceMet ? (d.relativeToleranceMet ? "relative tolerance met"
                                                       : "absolute tolerance met")
                             : "tolerance not met",
              d.q, d.s);
  const DSearchProfile& p = d.profile;
  std::printf("search %.1f s: guide %.1f, cells %.1f, leaves %.1f, witness %.1f; cells %llu, "
              "boxes %llu, leaves %llu\n",
              since(dStart), p.guideSeconds, p.cellSeconds, p.leafSeconds, p.witnessSeconds,
              static_cast<unsigned long long>(d.finalState.cells),
              static_cast<unsigned long long>(d.finalState.boxes),
              static_cast<unsigned long long>(d.finalState.intervals));
  // The exit status tells only whether the three results are finite: a search that ends short of
  // its tolerance still returns 0.
  return d.finite && e.finite && claims.finite ? 0 : 1;
}
