// How long a grid run will take on this machine, said before it starts when that is long: the
// work of the grid times this machine's rate, measured on short timed samples of the same
// computation. An estimate, not a promise: it tells a user whether to wait or to choose a
// smaller problem, and it neither asks nor refuses.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "app/cli/run_settings.h"
#include "base/digit_base.h"
#include "base/run_parameters.h"
#include "base/tile_backend.h"

namespace quorvex {

// Runs estimated to take longer than this are announced.
inline constexpr double longRunSeconds = 60.0;

// A sample is timed again at a larger size until it takes at least this long: long enough for
// the clock and the start of the threads not to matter, short beside a long run.
inline constexpr double sampleSeconds = 0.05;

// The line for standard error before a run of settings estimated at `seconds`: "" when that
// is not longer than longRunSeconds; else "This grid needs about 3 h 05 min here. Faster: "
// and the ways that apply to the run's mode and backend: --backend cpu (for gl), more
// --threads (when fewer than cores are asked for), a coarser --grid, --enclose.
std::string fLongRunLine(double seconds, const RunSettings& settings, unsigned cores);

// Whether a cpu run of settings on `threads` threads is sampled for an estimate at all: not
// when its work (samples of the grid times residues times D blocks) per thread is at most that
// of the default grid at a = 5 on eight threads, and its tables at most the default grid's.
// Such a run takes seconds on a machine of this decade, and the samples would cost a part of
// it; every larger one is sampled. (The certified run needs no samples: its walk's pilot,
// certified/certified_grid.h, is a part of its own work.)
bool fWorthEstimating(const RunSettings& settings, unsigned threads);

// The environment variable that gives the rate of a grid run, in samples per second (a sample:
// one grid point and one y step, at a = 5; fGridSamples), instead of measured ones, so that
// what the run says does not depend on the machine's speed (tests set it). The estimate is
// then fGridSamples / rate: the set-up, which it leaves out, is short beside a long run.
inline constexpr const char* gridRateVariable = "QUORVEX_GRID_RATE";

// The rate that the environment variable `variable` gives (a test hook), or 0 when it is not
// set to a positive number.
double fRateHook(const char* variable);

// The samples of `points` grid points of grid in the base: points (my + 1) a N_D / (5 x 28),
// a point's y steps weighted by its block maxima of D against a = 5 (the default grid has
// 801^3 of them).
double fGridSamples(const RunParameters& grid, const DigitBase& base, double points);

// Writes fLongRunLine's line, when there is one, to err.
void fTellLongRun(double seconds, const RunSettings& settings, unsigned cores, std::ostream& err);

// Seconds on a monotonic clock; the samplers take a clock so that a test can drive them.
using SecondsClock = std::function<double()>;
double fSteadySeconds();

// How a backend is sampled. Its vector lanes run along one axis: a region narrower than a
// vector there costs a whole vector, so the first region spans one along it.
struct TiledSampling {
  unsigned firstRows = 1;  // the first region's extent along g (the gl kernel's lanes: 25)
  unsigned firstCols = 1;  // and along b (the cpu backend's lanes: 32)
  // Work groups the backend runs at the same time; 1 when a dispatch's points are spread
  // over its threads whatever the groups (the cpu backend). A region of fewer groups than
  // that ran slower than a tile will.
  unsigned concurrentGroups = 1;
};

// Estimates the seconds of the tiled walk over grid on backend from timed regions in the
// grid's far corner (its last rows and columns), the first of sampling's size, then twice as
// wide along each axis (at most one tile, at most the grid) until one takes sampleSeconds or
// covers the grid. The first region is timed twice: the difference is the backend's set-up
// (tables built at its first tile), counted once. outputCopy holds outputFloats floats
// (overwritten). Returns a negative value when a sample failed (the run will then fail at its
// first tile).
double fEstimateTiledSeconds(const TileBackend& backend, const RunParameters& grid,
                             float* outputCopy, const TiledSampling& sampling,
                             const SecondsClock& clock = fSteadySeconds);

// Seconds of a whole run at a small sample grid.
using SampleRun = std::function<double(const RunParameters& sample)>;

// Seconds of a whole tiled walk of grid on backend (outputCopy: outputFloats floats).
double fTimeTiledWalk(const TileBackend& backend, const RunParameters& grid, float* outputCopy,
                      const SecondsClock& clock = fSteadySeconds);

// Estimates the seconds of a run on grid from timed whole runs at small grids, for a
// computation that first builds tables and sums of the grid's steps (the cpu backend, the
// certified grid maxima) and then visits the points:
//  - its set-up, a fixed time plus one proportional to the table entries
//    (mg + 1) + (mb + 1) + 34 (my + 1), both from two grids of 1 x 1 steps and my = 200 and
//    800 (four times more while the two differ by less than sampleSeconds);
//  - its points, proportional to (mg + 1)(mb + 1)(my + 1), from grids of k x min(mb, 199)
//    steps (rows of a tile's width) at min(my, 800), grown until their points take
//    sampleSeconds and as long as their set-up, or they cover the grid; the last timed twice,
//    the shorter kept.
// The table entries weigh a step of g like one of y's 34 rows: a model good to a small factor,
// enough to tell whether a run takes minutes or hours.
double fEstimateFromSampleGrids(const RunParameters& grid, const SampleRun& run);

}  // namespace quorvex
