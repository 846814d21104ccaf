// Times the OpenGL kernel (on whatever driver the context gets: llvmpipe without a GPU) and
// the CPU backend on the same part of the grid with the same number of threads, in one run,
// and prints grid points per second for each and their ratio; then times a full CPU run and a
// full certified run on the same threads, and prints their ratio. Before them, the time of the
// certified tables and of their check against Arb at the default grid. Last, the estimates
// that the runs say against the times of the same computations, for each mode at three grids.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_parameters.h"
#include "app/cli/run_settings.h"
#include "app/progress/run_estimate.h"
#include "app/runs/run_certified.h"
#include "app/runs/run_cpu.h"
#include "app/runs/run_opengl.h"
#include "app/runs/tile_loop.h"
#include "certified/certified_grid.h"
#include "certified/e_sums.h"
#include "certified/phase_tables.h"
#include "certified/table_agreement.h"
#include "cpu/cpu_backend.h"
#include "gpu/compute_context.h"
#include "gpu/program_build.h"
#include "gpu/tile_dispatch.h"
#include "kernel/kernel_source.h"

namespace {

using quorvex::TileBackend;

double fSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for one dispatch of groupsG x groupsB groups at the grid's origin.
double fTimeTile(const TileBackend& backend, unsigned groupsG, unsigned groupsB,
                 std::vector<float>& output) {
  const auto start = std::chrono::steady_clock::now();
  if (!backend.fComputeTile(backend.state, 0, 0, groupsG, groupsB, output.data())) {
    std::fprintf(stderr, "the dispatch failed\n");
    std::exit(1);
  }
  return fSecondsSince(start);
}

// A dispatch shape of at most 8 x 8 groups whose group count is the smallest multiple of
// threads that fits, so that every llvmpipe thread (one work group each) gets the same work.
void fShapeFor(unsigned threads, unsigned& groupsG, unsigned& groupsB) {
  for (unsigned count = threads; count <= 64; count += threads)
    for (unsigned g = 1; g <= 8; ++g)
      if (count % g == 0 && count / g <= 8) {
        groupsG = g;
        groupsB = count / g;
        return;
      }
  groupsG = groupsB = 8;
}

// The estimate that a run says before it (or, certified, after its pilot) against the time of
// the same computation, at three grids of each mode, each on a backend of its own as the run
// has it: the estimate is to be within a factor of 2 of the time.
void fPrintEstimates(unsigned threads, const std::string& renderer) {
  std::printf("Estimate against time (%u threads; the estimates as the runs say them):\n",
              threads);
  std::vector<float> output(quorvex::outputFloats);
  const auto fRow = [](const char* mode, const quorvex::RunParameters& grid, double estimate,
                       double seconds) {
    std::printf("  %-9s %5u,%u,%u: estimate %8.2f s, time %8.2f s, ratio %.2f\n", mode, grid.mg,
                grid.mb, grid.my, estimate, seconds, estimate / seconds);
    std::fflush(stdout);
  };
  quorvex::RunSettings settings;
  settings.backend = "cpu";
  settings.threads = threads;
  for (const quorvex::RunParameters& grid :
       {quorvex::RunParameters{400, 400, 400}, {800, 800, 800}, {1600, 1600, 800}}) {
    settings.grid = grid;
    const double estimate = quorvex::fEstimateCpuSeconds(settings, threads);
    quorvex::CpuBackend* backend = quorvex::fCreateCpuBackend(grid, settings.base, threads);
    const double seconds =
        quorvex::fTimeTiledWalk(quorvex::fCpuTileBackend(backend), grid, output.data());
    quorvex::fDestroyCpuBackend(backend);
    fRow("cpu", grid, estimate, seconds);
  }
  settings.mode = "certified";
  for (const quorvex::RunParameters& grid :
       {quorvex::RunParameters{400, 400, 400}, {800, 800, 800}, {1600, 1600, 1600}}) {
    settings.grid = grid;
    double estimate = -1.0;
    quorvex::CertifiedGridWalk walk;
    walk.forecast = [&](const quorvex::CertifiedWalkForecast& forecast) {
      estimate = quorvex::fCertifiedForecastSeconds(forecast, settings);
    };
    const auto start = std::chrono::steady_clock::now();
    quorvex::fCertifiedGridBounds(grid, settings.base, threads, {}, nullptr, walk);
    fRow("certified", grid, estimate, fSecondsSince(start));
  }
  // The kernel is built for each grid, as a run builds it.
  std::ostringstream quiet;
  for (const quorvex::RunParameters& grid :
       {quorvex::RunParameters{100, 100, 100}, {200, 200, 200}, {400, 400, 400}}) {
    const unsigned program =
        quorvex::fBuildProgram(quorvex::fKernelHeader(grid), quorvex::fKernelBody(), quiet);
    unsigned buffer = quorvex::fCreateOutputBuffer(quiet);
    const TileBackend gl = quorvex::fOpenGLTileBackend(&buffer);
    const double estimate = quorvex::fEstimateOpenGLSeconds(gl, grid, renderer, output.data());
    const double seconds = quorvex::fTimeTiledWalk(gl, grid, output.data());
    quorvex::fDeleteComputeObjects(buffer, program);
    fRow("gl", grid, estimate, seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Benchmark of the OpenGL kernel against the CPU backend", "quorvex-bench"};
  unsigned threads = quorvex::fCpuDefaultThreads();
  bool skipFullRun = false;
  cli.add_option("--threads", threads, "Threads for both backends (default: all cores)")
      ->check(CLI::Range(1u, 64u));
  cli.add_flag("--no-full-run", skipFullRun,
               "Leave out the full CPU and certified runs and the estimates against times");
  CLI11_PARSE(cli, argc, argv);

  // llvmpipe reads its thread count when the context is created.
  const std::string lpThreads = std::to_string(threads);
  setenv("LP_NUM_THREADS", lpThreads.c_str(), 1);
  std::ostringstream quiet;
  if (!quorvex::fCreateComputeContext(quiet, std::cerr)) return 1;
  const unsigned program = quorvex::fBuildProgram(quorvex::fKernelHeader(quorvex::RunParameters{}),
                                                  quorvex::fKernelBody(), quiet);
  if (program == 0) {
    std::fprintf(stderr, "%s", quiet.str().c_str());
    return 1;
  }
  unsigned buffer = quorvex::fCreateOutputBuffer(quiet);
  const TileBackend gl = quorvex::fOpenGLTileBackend(&buffer);
  const std::string renderer = quorvex::fGlRenderer();
  quorvex::CpuBackend* cpuState =
      quorvex::fCreateCpuBackend(quorvex::RunParameters{}, quorvex::fDigitBase(5), threads);
  const TileBackend cpu = quorvex::fCpuTileBackend(cpuState);

  unsigned groupsG = 1, groupsB = 1;
  fShapeFor(threads, groupsG, groupsB);
  const double points = double(groupsG) * groupsB * quorvex::localSize * quorvex::localSize;
  std::vector<float> output(quorvex::outputFloats);

  // Warm-ups: the driver's first dispatch and the CPU backend's tables are not part of the
  // rate. The warm-up dispatch at the last grid point has a single point in the domain.
  gl.fComputeTile(gl.state, quorvex::mg, quorvex::mb, 1, 1, output.data());
  cpu.fComputeTile(cpu.state, quorvex::mg, quorvex::mb, 1, 1, output.data());

  std::printf("Part of the grid: %u x %u work groups of %u x %u at (0, 0), %.0f grid points; "
              "%u threads\n", groupsG, groupsB, quorvex::localSize, quorvex::localSize, points,
              threads);
  std::fflush(stdout);
  const double glSeconds = fTimeTile(gl, groupsG, groupsB, output);
  double cpuSeconds = 1e300;
  for (int repeat = 0; repeat < 3; ++repeat)  // best of three: the CPU side takes well under 1 s
    cpuSeconds = std::min(cpuSeconds, fTimeTile(cpu, groupsG, groupsB, output));
  std::printf("OpenGL kernel: %10.3f s  %12.1f grid points/s\n", glSeconds, points / glSeconds);
  std::printf("CPU backend:   %10.3f s  %12.1f grid points/s\n", cpuSeconds, points / cpuSeconds);
  std::printf("Ratio CPU / OpenGL: %.1f\n", glSeconds / cpuSeconds);
  std::fflush(stdout);

  // The agreement check of the certified tables (MPFR against Arb) beside the tables it checks.
  const auto tablesStart = std::chrono::steady_clock::now();
  const quorvex::PhaseTables tables = quorvex::fPhaseTables(quorvex::RunParameters{}, quorvex::fDigitBase(5), threads);
  const double tablesSeconds = fSecondsSince(tablesStart);
  const auto agreementStart = std::chrono::steady_clock::now();
  const std::string disagreement = quorvex::fTableAgreementProblem(tables, threads);
  const double agreementSeconds = fSecondsSince(agreementStart);
  std::printf("Certified tables at the default grid: %.3f s; their check against Arb: %.3f s "
              "(%s), %u threads\n", tablesSeconds, agreementSeconds,
              disagreement.empty() ? "all agree" : disagreement.c_str(), threads);
  // The E sums, the last part of a certified run that does not grow with the grid points.
  const auto eStart = std::chrono::steady_clock::now();
  const quorvex::ESums eSums =
      quorvex::fCertifiedESums(quorvex::RunParameters{}, quorvex::fDigitBase(5), threads);
  const double eSeconds = fSecondsSince(eStart);
  std::printf("Certified E sums at the default grid: %.3f s (%s), %u threads\n", eSeconds,
              eSums.finite ? "finite" : "not finite", threads);
  std::fflush(stdout);

  if (!skipFullRun) {
    std::vector<float> outputCopy(quorvex::outputFloats);
    quorvex::GridMaxima maxima;
    std::ostringstream progress;
    const auto start = std::chrono::steady_clock::now();
    quorvex::fRunTiles(cpu, quorvex::RunParameters{}, outputCopy.data(), maxima, progress, nullptr);
    const float dmax = maxima.d.value, emax = maxima.e.value;
    const double seconds = fSecondsSince(start);
    std::printf("Full CPU run: %.0f grid points in %.2f s (%.1f grid points/s), %u threads; "
                "dmax = %.9g, emax = %.9g\n", double(quorvex::mg + 1) * (quorvex::mb + 1), seconds,
                double(quorvex::mg + 1) * (quorvex::mb + 1) / seconds, threads, dmax, emax);
    std::fflush(stdout);

    // The certified grid maxima of the same grid on the same threads.
    const auto certifiedStart = std::chrono::steady_clock::now();
    const quorvex::CertifiedGridBounds certified =
        quorvex::fCertifiedGridBounds(quorvex::RunParameters{}, quorvex::fDigitBase(5), threads);
    const double certifiedSeconds = fSecondsSince(certifiedStart);
    std::printf("Full certified run: %.2f s, %u threads; dgrid = %.12g, dlow = %.12g\n",
                certifiedSeconds, threads, certified.dsup.value, certified.dlow.value);
    std::printf("Ratio certified / float CPU: %.2f\n", certifiedSeconds / seconds);
    const quorvex::CertifiedGridWork& work = certified.work;
    std::printf("Certified points evaluated: %zu of %zu (%.2f %%): the subset %zu, kept by its "
                "bounds %zu\n", work.evaluated, work.points,
                100.0 * work.evaluated / work.points, work.subset, work.evaluated - work.subset);
    std::printf("Certified D loops by phase: the order in s %.3f s, the subset %.3f s, the bounds "
                "%.3f s, the points kept %.3f s\n", work.orderSeconds, work.subsetSeconds,
                work.testSeconds, work.restSeconds);
    std::printf("Share of the agreement check in the certified run: %.1f %%\n",
                100.0 * agreementSeconds / certifiedSeconds);
    // The phases of the certified run: the parts timed above, and the D loops, the rest.
    const double fixedSeconds = tablesSeconds + agreementSeconds + eSeconds;
    std::printf("Certified run by phase: tables %.2f s, their check %.2f s, E sums %.2f s, "
                "D loops %.2f s (the rest; %.2f times the full CPU run)\n",
                tablesSeconds, agreementSeconds, eSeconds, certifiedSeconds - fixedSeconds,
                (certifiedSeconds - fixedSeconds) / seconds);
  }

  if (!skipFullRun) fPrintEstimates(threads, renderer);

  quorvex::fDestroyCpuBackend(cpuState);
  quorvex::fDeleteComputeObjects(buffer, program);
  return 0;
}
