// The tiled walk over the (g, b) grid and the reduction to the two grid maxima.
#pragma once

#include <cstddef>
#include <ostream>

#include "base/tile_backend.h"

namespace quorvex {

// Folds `pairs` (D, E) pairs into the running maxima. The comparisons are strict and
// ordered: a NaN never replaces a maximum and an equal value changes nothing.
void fFoldMaxima(const float* data, std::size_t pairs, float& dmax, float& emax);

// Work groups per axis of the dispatch for tile index i (0 .. tileCount - 1): a full tile,
// or one group for the last tile, whose first point is the last grid index.
unsigned fGroupsForTile(unsigned i);

// Runs the tileCount x tileCount tiles in order (rows gi, columns bi), folding every tile's
// whole output into dmax and emax and printing "gi: " at the start of each row and "bi, "
// (nothing after the last column) as each tile is read back, flushed at once.
// outputCopy holds outputFloats floats. Returns false, with the row left unfinished, as soon
// as the backend fails.
bool fRunTiles(const TileBackend& backend, float* outputCopy, float& dmax, float& emax,
               std::ostream& out);

}  // namespace quorvex
