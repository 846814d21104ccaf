#include "app/progress/run_estimate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/progress/progress_meter.h"
#include "app/runs/tile_loop.h"

namespace quorvex {

namespace {

// The set-up samples start at this my and four times it.
constexpr unsigned setupSampleMy = 200;
// The point samples run at the grid's my up to this one, the default grid's.
constexpr unsigned pointSampleMy = 800;

// Work groups that a region of `points` grid points along an axis spans.
std::uint64_t fGroups(std::uint64_t points) { return (points + localSize - 1) / localSize; }

// Table entries of the certified set-up: e(zg/mg), e(c zb/mb), and per y step the 28 D-block
// samples of level 1, the five residues' level-0 rows, the E-factor and the E sums' share.
double fSetupEntries(const RunParameters& grid) {
  return (grid.mg + 1.0) + (grid.mb + 1.0) + 34.0 * (grid.my + 1.0);
}

double fPointSamples(const RunParameters& grid) {
  return (grid.mg + 1.0) * (grid.mb + 1.0) * (grid.my + 1.0);
}

}  // namespace

double fRateHook(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return 0.0;
  char* end = nullptr;
  const double rate = std::strtod(text, &end);
  return end != text && *end == '\0' && rate > 0 && std::isfinite(rate) ? rate : 0.0;
}

double fGridSamples(const RunParameters& grid, const DigitBase& base, double points) {
  return points * (grid.my + 1.0) * base.a * (base.dLastBlock + 1.0) / (5.0 * 28.0);
}

bool fWorthEstimating(const RunSettings& settings, unsigned threads) {
  const RunParameters defaultGrid;
  const DigitBase& base = settings.base;
  const double weight = static_cast<double>(base.a) * (base.dLastBlock + 1.0) / (5.0 * 28.0);
  const double work = fPointSamples(settings.grid) * weight / std::max(threads, 1u);
  return work > fPointSamples(defaultGrid) / 8.0 ||
         fSetupEntries(settings.grid) * weight > fSetupEntries(defaultGrid);
}

std::string fLongRunLine(double seconds, const RunSettings& settings, unsigned cores) {
  if (!(seconds > longRunSeconds)) return "";
  std::vector<std::string> ways;
  if (settings.backend == "gl") ways.push_back("--backend cpu");
  if (settings.backend == "cpu" && settings.threads != 0 && settings.threads < cores)
    ways.push_back("more --threads (" + std::to_string(settings.threads) + " of " +
                   std::to_string(cores) + " cores in use)");
  ways.push_back("a coarser --grid");
  ways.push_back("--enclose (proven intervals of the true suprema, without a grid)");
  std::string line = "This grid needs about " + fDurationText(seconds) + " here. Faster: ";
  for (std::size_t i = 0; i < ways.size(); ++i) line += (i > 0 ? " / " : "") + ways[i];
  return line + ".";
}

void fTellLongRun(double seconds, const RunSettings& settings, unsigned cores, std::ostream& err) {
  const std::string line = fLongRunLine(seconds, settings, cores);
  if (!line.empty()) err << line << std::endl;
}

double fSteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double fEstimateTiledSeconds(const TileBackend& backend, const RunParameters& grid,
                             float* outputCopy, const TiledSampling& sampling,
                             const SecondsClock& clock) {
  const std::uint64_t rows = std::uint64_t{grid.mg} + 1, cols = std::uint64_t{grid.mb} + 1;
  std::uint64_t sampleRows = 0, sampleCols = 0;
  // A region of the far corner as one dispatch of whole groups: the invocations past the grid
  // store zeros and cost next to nothing.
  const auto fTime = [&](std::uint64_t wantRows, std::uint64_t wantCols) {
    sampleRows = std::min({wantRows, rows, std::uint64_t{tileSize}});
    sampleCols = std::min({wantCols, cols, std::uint64_t{tileSize}});
    const double start = clock();
    const bool ok = backend.fComputeTile(
        backend.state, static_cast<unsigned>(rows - sampleRows),
        static_cast<unsigned>(cols - sampleCols), static_cast<unsigned>(fGroups(sampleRows)),
        static_cast<unsigned>(fGroups(sampleCols)), outputCopy);
    return ok ? clock() - start : -1.0;
  };
  const auto fCoversGrid = [&] { return sampleRows == rows && sampleCols == cols; };
  const auto fWhole = [&] { return sampleRows == std::min<std::uint64_t>(rows, tileSize) &&
                                   sampleCols == std::min<std::uint64_t>(cols, tileSize); };
  std::uint64_t wantRows = std::max(sampling.firstRows, 1u);
  std::uint64_t wantCols = std::max(sampling.firstCols, 1u);
  const double first = fTime(wantRows, wantCols);
  if (first < 0.0 || fCoversGrid()) return first;
  double seconds = fTime(wantRows, wantCols);
  if (seconds < 0.0) return -1.0;
  const double setup = std::max(first - seconds, 0.0);
  while (seconds < sampleSeconds && !fWhole()) {
    wantRows *= 2;
    wantCols *= 2;
    seconds = fTime(wantRows, wantCols);
    if (seconds < 0.0) return -1.0;
    if (fCoversGrid()) return setup + seconds;
  }
  // The run's tiles keep min(groups of a tile, concurrentGroups) groups busy at a time; the
  // sample kept min(its groups, concurrentGroups).
  const std::uint64_t concurrent = std::max(sampling.concurrentGroups, 1u);
  const std::uint64_t tileGroups = fGroups(std::min<std::uint64_t>(rows, tileSize)) *
                                   fGroups(std::min<std::uint64_t>(cols, tileSize));
  const std::uint64_t sampleGroups = fGroups(sampleRows) * fGroups(sampleCols);
  const double speedup = static_cast<double>(std::min(tileGroups, concurrent)) /
                         static_cast<double>(std::min(sampleGroups, concurrent));
  const double points = static_cast<double>(rows) * static_cast<double>(cols);
  return setup + seconds * points / static_cast<double>(sampleRows * sampleCols) / speedup;
}

double fTimeTiledWalk(const TileBackend& backend, const RunParameters& grid, float* outputCopy,
                      const SecondsClock& clock) {
  const double start = clock();
  for (unsigned gi = 0; gi < fTileCount(grid.mg); ++gi)
    for (unsigned bi = 0; bi < fTileCount(grid.mb); ++bi)
      backend.fComputeTile(backend.state, tileSize * gi, tileSize * bi, fGroupsForTile(gi, grid.mg),
                           fGroupsForTile(bi, grid.mb), outputCopy);
  return clock() - start;
}

double fEstimateFromSampleGrids(const RunParameters& grid, const SampleRun& run) {
  // A first run starts what is started once (threads, the libraries' caches) and is not timed.
  run({1, 1, 1});
  // The set-up, c0 + c1 entries: from two grids of 1 x 1 steps (four points, next to nothing
  // beside it) of my and 4 my, grown until the larger takes sampleSeconds more than the
  // smaller, so that the part that grows with my stands out of the fixed part and its noise.
  RunParameters small{1, 1, setupSampleMy}, large{1, 1, 4 * setupSampleMy};
  double smallSeconds = run(small), largeSeconds = run(large);
  while (largeSeconds - smallSeconds < sampleSeconds && large.my < maxStepCount / 5 / 16) {
    small.my *= 4;
    large.my *= 4;
    smallSeconds = largeSeconds;
    largeSeconds = run(large);
  }
  const double perEntry = std::max(largeSeconds - smallSeconds, 0.0) /
                          (fSetupEntries(large) - fSetupEntries(small));
  const double fixed = std::max(smallSeconds - perEntry * fSetupEntries(small), 0.0);
  const auto fSetup = [&](const RunParameters& g) { return fixed + perEntry * fSetupEntries(g); };

  // The points: grids of k steps along g and a tile's width along b (the run's tiles are
  // walked in rows of that width, and a narrower row would waste more of its vectors), at the
  // grid's my (at most pointSampleMy; a point's cost has a part that does not grow with my,
  // which this keeps), grown until their points take sampleSeconds and as long as the set-up,
  // or the grids cover the grid. The last one is timed twice and the shorter time kept: a
  // sample of a fraction of a second on a shared machine is easily slowed, the whole run much
  // less.
  RunParameters pointGrid{1, std::min(grid.mb, tileSize - 1), std::min(grid.my, pointSampleMy)};
  double points = 0.0;
  for (double k = 16.0;;) {
    pointGrid.mg = static_cast<unsigned>(std::min<double>(k, grid.mg));
    points = std::max(run(pointGrid) - fSetup(pointGrid), 0.0);
    const double enough = std::max(sampleSeconds, fSetup(pointGrid));
    if (points >= enough || (pointGrid.mg == grid.mg && pointGrid.mb == grid.mb)) {
      points = std::min(points, std::max(run(pointGrid) - fSetup(pointGrid), 0.0));
      break;
    }
    // The next edge aims a little past that (the time grows with the edge), by a factor 2 to 8.
    k *= std::clamp(1.5 * enough / std::max(points, enough / 64), 2.0, 8.0);
  }
  return fSetup(grid) + points * fPointSamples(grid) / fPointSamples(pointGrid);
}

}  // namespace quorvex
