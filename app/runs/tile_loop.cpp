/*
 * Walks the grid tile by tile, with b running fastest, and folds each computed tile into running
 * maxima of two quantities. One output buffer is reused for every tile, so a tile is folded before
 * the next is computed. Tile numbers go to the output stream while the optional progress line is
 * cleared and redrawn around them.
 */
#include "app/runs/tile_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quorvex {

namespace {

void fFoldValue(float value, unsigned zg, unsigned zb, FoldedMaximum& maximum) {
  // The strict comparison keeps the first of equal values in walk order and skips a NaN. If
  // nothing exceeds the starting value, found is left as it was.
  if (value > maximum.value) {
    maximum.value = value;
    maximum.zg = zg;
    maximum.zb = zb;
    maximum.found = true;
  }
}

}  // namespace

void fFoldTile(const float* tile, unsigned goffset, unsigned boffset, unsigned rows,
               unsigned cols, GridMaxima& maxima) {
  for (unsigned x = 0; x < rows; ++x)
    for (unsigned y = 0; y < cols; ++y) {
      // Rows are tileSize pairs apart even when cols is smaller, as in an edge tile.
      const float* pair = tile + (std::size_t{x} * tileSize + y) * 2;
      fFoldValue(pair[0], goffset + x, boffset + y, maxima.d);
      fFoldValue(pair[1], goffset + x, boffset + y, maxima.e);
    }
}

// The index last is inclusive. With tileSize 200 and last 450, tiles 0, 1 and 2 have 200, 200 and
// 51 points, and tile 3 has none. The 64-bit product cannot wrap, and the early return keeps the
// subtraction from going below zero.
unsigned fTilePoints(unsigned i, unsigned last) {
  const std::uint64_t first = std::uint64_t{tileSize} * i;
  if (first > last) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>(tileSize, last - first + 1));
}

unsigned fGroupsForTile(unsigned i, unsigned last) {
  // Rounds up so that a partial group is still dispatched: 51 points in groups of 25 need 3.
  return (fTilePoints(i, last) + localSize - 1) / localSize;
}

namespace {

// The progress line is erased before standard output goes on, and drawn again after.
void fClear(ProgressMeter* progress) {
  if (progress != nullptr) fClearProgress(*progress);
}

void fShow(ProgressMeter* progress, std::uint64_t tilesDone, std::uint64_t pointsDone) {
  if (progress != nullptr)
    fShowProgress(*progress, tilesDone, pointsDone, std::chrono::steady_clock::now());
}

}  // namespace

bool fRunTiles(const TileBackend& backend, const RunParameters& grid, float* outputCopy,
               GridMaxima& maxima, std::ostream& out, ProgressMeter* progress) {
  const unsigned tilesG = fTileCount(grid.mg);
  const unsigned tilesB = fTileCount(grid.mb);
  std::uint64_t tilesDone = 0;
  std::uint64_t pointsDone = 0;
  for (unsigned gi = 0; gi < tilesG; ++gi) {
    fClear(progress);
    out << static_cast<int>(gi) << ": " << std::flush;  // shown while the row's first tile runs
    if (gi == 0) fShow(progress, 0, 0);
    for (unsigned bi = 0; bi < tilesB; ++bi) {
      if (!backend.fComputeTile(backend.state, tileSize * gi, tileSize * bi,
                                fGroupsForTile(gi, grid.mg), fGroupsForTile(bi, grid.mb),
                                outputCopy)) {
        // Ends the unfinished row's line; maxima keeps what earlier tiles gave, so the caller must
        // heed the false.
        fClear(progress);
        out << std::endl;
        return false;
      }
      // Only the tile's grid points are read: the rest of the copy holds zeros of points past
      // the grid, or entries that this dispatch did not write.
      const unsigned rows = fTilePoints(gi, grid.mg);
      const unsigned cols = fTilePoints(bi, grid.mb);
      fFoldTile(outputCopy, tileSize * gi, tileSize * bi, rows, cols, maxima);
      fClear(progress);
      out << static_cast<int>(bi);
      if (bi + 1 < tilesB) out << ", ";
      out.flush();
      ++tilesDone;
      // Counts grid points, not whole tiles, so a narrow edge tile advances the progress by less.
      pointsDone += std::uint64_t{rows} * cols;
      fShow(progress, tilesDone, pointsDone);
    }
    fClear(progress);
    out << std::endl;
  }
  return true;
}

}  // namespace quorvex
