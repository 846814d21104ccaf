/*
 * Puts a collecting layer between a run and its tile backend, so that the grid values outlive the
 * tile buffer and can be written as a .npy file. fCollectingBackend sizes the array and returns a
 * backend whose state is the collector; a tile computed through it goes to the inner backend first
 * and is then copied from out into the array.
 */
#include "app/output/grid_values.h"

#include "app/output/npy_file.h"
#include "app/output/output_options.h"
#include "app/record/run_record.h"
#include "app/runs/tile_loop.h"

namespace quorvex {

namespace {

bool fCollectTile(void* state, unsigned goffset, unsigned boffset, unsigned groupsG,
                  unsigned groupsB, float* out) {
  GridValueCollector& collector = *static_cast<GridValueCollector*>(state);
  if (!collector.inner.fComputeTile(collector.inner.state, goffset, boffset, groupsG, groupsB,
                                    out))
    return false;
  const unsigned rows = fTilePoints(goffset / tileSize, collector.grid.mg);
  const unsigned cols = fTilePoints(boffset / tileSize, collector.grid.mb);
  const std::size_t gridCols = std::size_t{collector.grid.mb} + 1;
  // out has rows of tileSize points however small cols is, while values has rows of gridCols, so
  // each point needs its own index. With mb = 800, channel 1 of point (1, 2) goes to (1 * 801 + 2)
  // * 2 + 1 = 1607.
  for (unsigned x = 0; x < rows; ++x)
    for (unsigned y = 0; y < cols; ++y)
      for (unsigned c = 0; c < 2; ++c)
        collector.values[((goffset + x) * gridCols + boffset + y) * 2 + c] =
            out[(std::size_t{x} * tileSize + y) * 2 + c];
  return true;
}

std::vector<std::size_t> fShape(const RunParameters& grid) {
  return {std::size_t{grid.mg} + 1, std::size_t{grid.mb} + 1, 2};
}

}  // namespace

std::string fGridValuesDescription(const RunSettings& settings) {
  const RunParameters& grid = settings.grid;
  return "quorvex grid values: mode " + settings.mode + ", backend " + settings.backend +
         ", a " + std::to_string(settings.base.a) + ", grid " + std::to_string(grid.mg) + "," +
         std::to_string(grid.mb) + "," + std::to_string(grid.my) + ", started_at " +
         fIsoTime(settings.startedAt);
}

std::string fGridValuesProblem(const RunParameters& grid) {
  // The 1ull terms widen the product: in 32 bits, mg = mb = 65535 would wrap to 0 points and pass.
  const unsigned long long points = (grid.mg + 1ull) * (grid.mb + 1ull);
  if (points <= largestGridValuePoints) return "";
  return "the grid has " + std::to_string(points) + " points; at most " +
         std::to_string(largestGridValuePoints) + " are written";
}

TileBackend fCollectingBackend(GridValueCollector& collector) {
  // The zeros stay for points whose tile is not computed or fails. The returned backend holds a
  // plain pointer, so the collector must outlive it.
  collector.values.assign((std::size_t{collector.grid.mg} + 1) * (collector.grid.mb + 1) * 2,
                          0.0f);
  return {fCollectTile, &collector};
}

std::string fWriteGridValues(const std::vector<float>& values, const RunSettings& settings) {
  return fWriteOutput("--grid-values", settings,
                      fNpyFile(values, fShape(settings.grid), fGridValuesDescription(settings)));
}

std::string fWriteGridValues(const std::vector<double>& values, const RunSettings& settings) {
  return fWriteOutput("--grid-values", settings,
                      fNpyFile(values, fShape(settings.grid), fGridValuesDescription(settings)));
}

}  // namespace quorvex
