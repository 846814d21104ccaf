// The estimate of a long run: the line and the ways it names, and the two samplers against
// machines of the test's own, whose costs are known exactly (a model clock, no waiting), so
// that the extrapolation can be checked against the true time of the whole run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/progress/run_estimate.h"
#include "app/runs/tile_loop.h"

namespace quorvex {
namespace {

TEST(RunEstimate, TheLineNamesTheWaysThatApply) {
  RunSettings gl, cpu, cpuTwoThreads, certified;
  cpu.backend = cpuTwoThreads.backend = certified.backend = "cpu";
  cpuTwoThreads.threads = 2;
  certified.mode = "certified";
  const std::string enclose = "--enclose (proven intervals of the true suprema, without a grid)";
  struct Case {
    double seconds;
    const RunSettings* settings;
    std::string line;
  };
  const Case cases[] = {
      {59.0, &gl, ""},
      {60.0, &gl, ""},  // a minute is not announced, more is
      {std::nan(""), &gl, ""},
      {-1.0, &cpu, ""},
      {61.0, &gl, "This grid needs about 1 min 01 s here. Faster: --backend cpu / a coarser --grid / " + enclose + "."},
      {3 * 3600.0, &certified, "This grid needs about 3 h 00 min here. Faster: a coarser --grid / " + enclose + "."},
      {600.0, &cpu, "This grid needs about 10 min 00 s here. Faster: a coarser --grid / " + enclose + "."},
      {600.0, &cpuTwoThreads, "This grid needs about 10 min 00 s here. Faster: more --threads (2 of 8 cores in use) / a coarser --grid / " + enclose + "."},
  };
  for (const Case& c : cases) EXPECT_EQ(fLongRunLine(c.seconds, *c.settings, 8), c.line) << c.seconds;
  RunSettings allCores = cpuTwoThreads;
  allCores.threads = 8;
  EXPECT_EQ(fLongRunLine(600.0, allCores, 8).find("--threads"), std::string::npos);
}

// A tiled backend with a model clock: the first tile pays `setup`; a work group costs
// perPoint for each of its grid points, and the groups of a dispatch run `concurrent` at a
// time, so a dispatch takes its groups' cost over min(groups with points, concurrent).
struct ModelBackend {
  RunParameters grid;
  double setup = 0.0, perPoint = 0.0;
  unsigned concurrent = 1;
  double clock = 0.0;
  bool ready = false;
  std::uint64_t pointsComputed = 0;
  int failAt = -1, calls = 0;
};

bool fModelTile(void* state, unsigned goffset, unsigned boffset, unsigned groupsG,
                unsigned groupsB, float*) {
  ModelBackend& m = *static_cast<ModelBackend*>(state);
  if (m.calls++ == m.failAt) return false;
  if (!m.ready) m.clock += m.setup, m.ready = true;
  std::uint64_t points = 0, busyGroups = 0;
  for (unsigned gx = 0; gx < groupsG; ++gx)
    for (unsigned gy = 0; gy < groupsB; ++gy) {
      const auto fInside = [](std::uint64_t first, std::uint64_t last) {
        return first > last ? 0 : std::min<std::uint64_t>(localSize, last - first + 1);
      };
      const std::uint64_t inside = fInside(goffset + std::uint64_t{gx} * localSize, m.grid.mg) *
                                   fInside(boffset + std::uint64_t{gy} * localSize, m.grid.mb);
      points += inside;
      busyGroups += inside > 0;
    }
  m.pointsComputed += points;
  if (busyGroups > 0)
    m.clock += m.perPoint * static_cast<double>(points) /
               static_cast<double>(std::min<std::uint64_t>(busyGroups, m.concurrent));
  return true;
}

struct TiledCase {
  double truth = 0.0, estimate = 0.0;
  std::uint64_t sampled = 0;  // grid points the samples computed
};

// The model's time of the whole walk and the estimate for it, each on a fresh backend.
TiledCase fTiledCase(const RunParameters& grid, double setup, double perPoint, unsigned concurrent,
                     int failAt = -1) {
  std::vector<float> out(outputFloats);
  TiledCase result;
  ModelBackend run{grid, setup, perPoint, concurrent};
  result.truth = fTimeTiledWalk({fModelTile, &run}, grid, out.data(), [&run] { return run.clock; });
  ModelBackend sample{grid, setup, perPoint, concurrent};
  sample.failAt = failAt;
  result.estimate = fEstimateTiledSeconds({fModelTile, &sample}, grid, out.data(),
                                          {tileSize, 1, concurrent},
                                          [&sample] { return sample.clock; });
  result.sampled = sample.pointsComputed;
  return result;
}

// On grids of whole tiles the estimate is the run's time, set-up included, whether the groups
// run one at a time or many; the samples compute a small part of the grid. A grid smaller than
// the first sample is timed whole.
// Runs no longer than the default grid's per eight threads are not sampled; larger grids, a
// few threads, larger bases and large tables are.
TEST(RunEstimate, OnlyRunsBeyondTheDefaultWorkAreSampled) {
  struct Case {
    RunParameters grid;
    unsigned a;
    unsigned threads;
    bool sampled;
  };
  const Case cases[] = {
      {{800, 800, 800}, 5, 15, false}, {{800, 800, 800}, 5, 8, false},
      {{800, 800, 800}, 5, 2, true},   {{200, 200, 200}, 3, 1, false},
      {{1600, 800, 800}, 5, 15, true}, {{800, 800, 800}, 16, 15, true},
      {{1, 1, 3355443}, 5, 15, true},  {{16777216, 1, 1}, 5, 15, true},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.grid = c.grid;
    settings.base = fDigitBase(c.a);
    EXPECT_EQ(fWorthEstimating(settings, c.threads), c.sampled)
        << c.grid.mg << "," << c.grid.mb << "," << c.grid.my << " a = " << c.a << ", "
        << c.threads << " threads";
  }
}

TEST(RunEstimate, TiledSamplesGiveTheTimeOfTheWalk) {
  struct Case {
    RunParameters grid;
    double setup, perPoint;
    unsigned concurrent;
  };
  const Case cases[] = {
      {{799, 799, 800}, 0.5, 1e-4, 1},       // the cpu backend's way: no concurrent groups
      {{799, 799, 800}, 0.0, 8e-3, 15},      // a software renderer on 15 threads
      {{3999, 199, 800}, 0.0, 8e-3, 64},     // as many threads as a tile has groups
      {{16777215, 199, 1}, 2.0, 1e-6, 1},    // a long grid of cheap points
      {{199, 199, 3355443}, 0.0, 40.0, 15},  // few points, each long
  };
  for (const Case& c : cases) {
    const TiledCase t = fTiledCase(c.grid, c.setup, c.perPoint, c.concurrent);
    EXPECT_NEAR(t.estimate, t.truth, 1e-9 * t.truth) << c.grid.mg << "," << c.grid.mb;
    const double points = (c.grid.mg + 1.0) * (c.grid.mb + 1.0);
    EXPECT_LT(static_cast<double>(t.sampled), 0.02 * points) << c.grid.mg << "," << c.grid.mb;
  }
  for (const RunParameters& grid : {RunParameters{8, 8, 8}, RunParameters{1, 1, 1}}) {
    const TiledCase small = fTiledCase(grid, 0.25, 1e-3, 15);
    EXPECT_NEAR(small.estimate, small.truth, 1e-9) << grid.mg;
  }
  // A backend that fails gives no estimate, at the first sample as at a later one.
  for (int failAt : {0, 1, 2})
    EXPECT_LT(fTiledCase({799, 799, 800}, 0.0, 1e-5, 1, failAt).estimate, 0.0) << failAt;
}

// A run that builds tables, then visits the points, with the costs of the model the sampler
// assumes plus a fixed start and a part of each point's cost that does not grow with my.
struct ModelRun {
  double fixed = 0.004, perEntry = 1e-6, perPoint = 2e-6, perSample = 1.5e-8;
  double spent = 0.0;  // the seconds of every run so far
  int runs = 0;
  double operator()(const RunParameters& g) {
    const double entries = (g.mg + 1.0) + (g.mb + 1.0) + 34.0 * (g.my + 1.0);
    const double points = (g.mg + 1.0) * (g.mb + 1.0);
    const double seconds =
        fixed + perEntry * entries + points * (perPoint + perSample * (g.my + 1.0));
    spent += seconds;
    ++runs;
    return seconds;
  }
};

// The sample grids give the run's time within a few per cent where the grid's my is sampled
// as it is (my <= 800), and within the part of a point's cost that does not grow with my
// otherwise; and they cost a small part of a long run.
TEST(RunEstimate, SampleGridsGiveTheTimeOfTheRun) {
  struct Case {
    RunParameters grid;
    double tolerance;  // relative
  };
  const Case cases[] = {
      {{800, 800, 800}, 0.02},        {{100000, 1, 8}, 0.02},   {{16777216, 1, 1}, 0.02},
      {{16777216, 16777216, 800}, 0.02}, {{1, 1, 3355443}, 0.02}, {{16, 16, 100000}, 0.2},
      {{2000, 2000, 5000}, 0.2},      {{30, 20, 12}, 0.02},
  };
  for (const Case& c : cases) {
    ModelRun model;
    const double truth = ModelRun()(c.grid);
    const double estimate = fEstimateFromSampleGrids(c.grid, std::ref(model));
    EXPECT_NEAR(estimate, truth, c.tolerance * truth)
        << c.grid.mg << "," << c.grid.mb << "," << c.grid.my;
    EXPECT_LT(model.spent, std::max(0.05 * truth, 1.0)) << c.grid.mg << "," << c.grid.mb;
    EXPECT_LT(model.runs, 20);
  }
}


// The test hook's rate, and the samples it divides: a point's y steps weighted by its block
// maxima of D against a = 5 (a = 16 has 16 x 259 of them, a = 5 has 5 x 28).
TEST(RunEstimate, TheHooksRateAndTheSamplesOfAGrid) {
  for (const char* refused : {"fast", "0", "-5", "1e5x", "", "nan", "inf"}) {
    setenv(gridRateVariable, refused, 1);
    EXPECT_EQ(fRateHook(gridRateVariable), 0.0) << refused;
  }
  setenv(gridRateVariable, "2.5e8", 1);
  EXPECT_EQ(fRateHook(gridRateVariable), 2.5e8);
  unsetenv(gridRateVariable);
  EXPECT_EQ(fRateHook(gridRateVariable), 0.0);
  const RunParameters grid;
  EXPECT_DOUBLE_EQ(fGridSamples(grid, fDigitBase(5), 801.0 * 801.0), 801.0 * 801.0 * 801.0);
  EXPECT_DOUBLE_EQ(fGridSamples({8, 8, 99}, fDigitBase(16), 10.0), 10.0 * 100 * 16 * 259 / 140);
  EXPECT_DOUBLE_EQ(fGridSamples({8, 8, 99}, fDigitBase(1), 10.0), 10.0 * 100 * 4 / 140);
}

}  // namespace
}  // namespace quorvex
