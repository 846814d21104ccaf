// Times the modes of the tool in every digit base a = 1..16 on the same threads and prints a
// table: one row per base, one column per mode; then, per column, the growth exponent p of the
// model t = c a^p, fitted by least squares to (ln a, ln t) over all bases and over a >= 4 (the
// small bases are dominated by what does not grow with a: table set-up, threads, the E rows).
// A mode is one entry of `fModeColumns`; a mode added there gets its column and its fit.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/digit_base.h"
#include "base/run_parameters.h"
#include "certified/certified_grid.h"
#include "cpu/cpu_backend.h"

namespace {

struct BenchSettings {
  unsigned threads;
  quorvex::RunParameters grid;  // the certified grid (--grid)
};

// One timed mode: its column header and the wall time in seconds of one run in the base.
struct ModeColumn {
  std::string name;
  std::function<double(const quorvex::DigitBase&, const BenchSettings&)> seconds;
};

double fSecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The least of a few runs: the machine is shared, and the least is the least disturbed. Runs
// until three are done or two seconds are spent, at least once.
double fLeastSeconds(const std::function<void()>& run) {
  double least = fSecondsOf(run), spent = least;
  for (int repeat = 1; repeat < 3 && spent < 2.0; ++repeat) {
    const double seconds = fSecondsOf(run);
    least = std::min(least, seconds);
    spent += seconds;
  }
  return least;
}

std::vector<ModeColumn> fModeColumns() {
  // The whole certified grid maxima, tables and E rows included, as the run's `time`; on one
  // thread as well, where the small bases' time is not that of waking the threads.
  return {
      {"certified grid (s)",
       [](const quorvex::DigitBase& base, const BenchSettings& s) {
         return fLeastSeconds([&] { quorvex::fCertifiedGridBounds(s.grid, base, s.threads); });
       }},
      {"same, 1 thread (s)",
       [](const quorvex::DigitBase& base, const BenchSettings& s) {
         return fLeastSeconds([&] { quorvex::fCertifiedGridBounds(s.grid, base, 1); });
       }},
  };
}

// The slope of the least-squares line through (ln x, ln y).
double fLogLogSlope(const std::vector<double>& x, const std::vector<double>& y) {
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += std::log(x[i]), my += std::log(y[i]);
  mx /= x.size();
  my /= x.size();
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double dx = std::log(x[i]) - mx;
    sxy += dx * (std::log(y[i]) - my);
    sxx += dx * dx;
  }
  return sxy / sxx;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Benchmark of the modes in every digit base", "quorvex-base-bench"};
  cli.allow_extras();  // scripts/bench passes the arguments of the backend benchmark too
  BenchSettings settings{quorvex::fCpuDefaultThreads(), {100, 100, 100}};
  unsigned lastBase = quorvex::maxBase;
  cli.add_option("--threads", settings.threads, "Threads (default: all cores)")
      ->check(CLI::Range(1u, 4096u));
  std::string gridText = "100,100,100";
  cli.add_option("--grid", gridText, "The certified grid MG,MB,MY")->capture_default_str();
  cli.add_option("--max-base", lastBase, "The largest base timed")
      ->check(CLI::Range(1u, quorvex::maxBase))
      ->capture_default_str();
  bool noFullRun = false;
  cli.add_flag("--no-full-run", noFullRun, "Accepted for scripts/bench; changes nothing here");
  CLI11_PARSE(cli, argc, argv);
  if (std::sscanf(gridText.c_str(), "%u,%u,%u", &settings.grid.mg, &settings.grid.mb,
                  &settings.grid.my) != 3 ||
      settings.grid.mg == 0 || settings.grid.mb == 0 || settings.grid.my == 0) {
    std::fprintf(stderr, "--grid: three positive step counts MG,MB,MY\n");
    return 2;
  }

  const std::vector<ModeColumn> columns = fModeColumns();
  std::printf("Every base, %u threads; certified grid %u,%u,%u\n", settings.threads,
              settings.grid.mg, settings.grid.mb, settings.grid.my);
  std::printf("%4s %14s", "a", "a (N_D + 1)");
  for (const ModeColumn& c : columns) std::printf(" %20s", c.name.c_str());
  std::printf("\n");
  std::fflush(stdout);
  std::vector<double> bases;
  std::vector<std::vector<double>> times(columns.size());
  for (unsigned a = 1; a <= lastBase; ++a) {
    const quorvex::DigitBase base = quorvex::fDigitBase(a);
    std::printf("%4u %14u", a, a * (base.dLastBlock + 1));
    bases.push_back(a);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      times[c].push_back(columns[c].seconds(base, settings));
      std::printf(" %20.4f", times[c].back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  std::printf("Growth exponent p of t = c a^p (least squares on ln t against ln a):\n");
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::printf("  %s: p = %.2f over a = 1..%u", columns[c].name.c_str(),
                fLogLogSlope(bases, times[c]), lastBase);
    if (lastBase >= 6) {
      const std::vector<double> large(bases.begin() + 3, bases.end());
      const std::vector<double> largeTimes(times[c].begin() + 3, times[c].end());
      std::printf(", p = %.2f over a = 4..%u", fLogLogSlope(large, largeTimes), lastBase);
    }
    std::printf("\n");
  }
  return 0;
}
