// --grid-values FILE.npy: the per-point values of a grid run over (g, b), an array of shape
// (mg + 1, mb + 1, 2), entry [zg][zb][c] for the grid point (zg/mg, zb/mb), channel c = 0 for D
// and 1 for E (docs/record.md, section "Grid values").
#pragma once

#include <string>
#include <vector>

#include "app/cli/run_settings.h"
#include "base/run_parameters.h"
#include "base/tile_backend.h"

namespace quorvex {

// The largest grid whose values are written: 2^27 points (1 GiB of floats, 2 GiB of doubles).
inline constexpr unsigned long long largestGridValuePoints = 1ull << 27;

// "" when the values of grid can be kept, else why not (too many points).
std::string fGridValuesProblem(const RunParameters& grid);

// A backend that hands every tile to `inner` and copies the tile's grid points into values,
// [(zg * (mb + 1) + zb) * 2 + c], as the kernel computed them (single precision).
struct GridValueCollector {
  TileBackend inner;
  RunParameters grid;
  std::vector<float> values;
};

// Sizes collector.values for its grid and returns the collecting backend (state: &collector).
TileBackend fCollectingBackend(GridValueCollector& collector);

// What the file says of its run, in its header (app/output/npy_file.h), for matching it to
// the run's record: "quorvex grid values: mode grid, backend gl, a 5, grid 800,800,800,
// started_at 2026-12-25T00:04:49+01:00" (the record's run.mode, run.backend,
// run.parameters.a, run.grid and run.started_at).
std::string fGridValuesDescription(const RunSettings& settings);

// Writes values, (mg + 1) x (mb + 1) x 2 for settings.grid in the order above, as a .npy file
// ('<f4' or '<f8') with fGridValuesDescription in its header to the file of --grid-values,
// whole or not at all (app/output/output_options.h).
// Returns "" or the message for the user, naming the option and the path.
std::string fWriteGridValues(const std::vector<float>& values, const RunSettings& settings);
std::string fWriteGridValues(const std::vector<double>& values, const RunSettings& settings);

}  // namespace quorvex
