// The tiled walk over the (g, b) grid and the reduction to the two grid maxima.
#pragma once

#include <ostream>

#include "app/progress/progress_meter.h"
#include "base/run_parameters.h"
#include "base/tile_backend.h"

namespace quorvex {

// A running maximum over the grid and the grid point where it was first reached. It starts
// at 0.0 with found = false; found says that some point raised it, and only then do zg, zb
// name a point.
struct FoldedMaximum {
  float value = 0.0f;
  unsigned zg = 0;
  unsigned zb = 0;
  bool found = false;
};

struct GridMaxima {
  FoldedMaximum d;  // channel 0
  FoldedMaximum e;  // channel 1
};

// Folds the rows x cols invocations (x, y) of a tile whose first grid point is
// (goffset, boffset), in buffer order, into the running maxima. The comparisons are strict
// and ordered: a NaN never replaces a maximum and an equal value changes nothing, so the
// position is that of the first point in walk order that reaches the maximum.
void fFoldTile(const float* tile, unsigned goffset, unsigned boffset, unsigned rows,
               unsigned cols, GridMaxima& maxima);

// Grid points of tile i along an axis whose indices run 0..last: tileSize, fewer in the last.
unsigned fTilePoints(unsigned i, unsigned last);

// Work groups of tile i along an axis whose indices run 0..last: enough to cover its points.
// For the default 800: 8 for the full tiles, 1 for the last, whose only point is index 800.
unsigned fGroupsForTile(unsigned i, unsigned last);

// Runs the tiles of grid in order (rows gi, columns bi; fTileCount tiles per axis), folding
// each tile's grid points into maxima, printing "gi: " at the start of each row and "bi, "
// (nothing after the last column) as each tile is read back, flushed at once, and telling
// progress (if not null) after every tile. outputCopy holds outputFloats floats. Returns
// false, with the row left unfinished, as soon as the backend fails.
bool fRunTiles(const TileBackend& backend, const RunParameters& grid, float* outputCopy,
               GridMaxima& maxima, std::ostream& out, ProgressMeter* progress);

}  // namespace quorvex
