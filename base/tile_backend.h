// The seam between the run driver and a compute backend: one table of plain functions.
// The driver walks the tiles, folds the maxima and prints progress; a backend only fills
// tiles. The driver includes no OpenGL or SIMD header, and a test can drive the loop with
// a backend of its own.
#pragma once

namespace quorvex {

struct TileBackend {
  // Computes the tile whose first grid point is (goffset, boffset), laid out as the kernel's
  // dispatch of groupsG x groupsB work groups of localSize x localSize invocations. The
  // value of invocation (x, y) of that dispatch, channel c (0 = D, 1 = E), goes to
  // out[(x * tileSize + y) * 2 + c]; invocations outside the grid store 0.0. Entries outside
  // the dispatch are left as they are. Returns false when the tile could not be obtained;
  // the run then stops.
  bool (*fComputeTile)(void* state, unsigned goffset, unsigned boffset, unsigned groupsG,
                       unsigned groupsB, float* out);
  void* state;  // handed back to fComputeTile unchanged
};

}  // namespace quorvex
