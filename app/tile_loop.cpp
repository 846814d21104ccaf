#include "app/tile_loop.h"

#include "base/run_parameters.h"

namespace quorvex {

void fFoldMaxima(const float* data, std::size_t pairs, float& dmax, float& emax) {
  for (std::size_t i = 0; i < pairs; ++i) {
    if (data[2 * i] > dmax) dmax = data[2 * i];
    if (data[2 * i + 1] > emax) emax = data[2 * i + 1];
  }
}

unsigned fGroupsForTile(unsigned i) { return i + 1 < tileCount ? groupsPerTile : 1; }

bool fRunTiles(const TileBackend& backend, float* outputCopy, float& dmax, float& emax,
               std::ostream& out) {
  for (unsigned gi = 0; gi < tileCount; ++gi) {
    out << static_cast<int>(gi) << ": " << std::flush;  // shown while the row's first tile runs
    for (unsigned bi = 0; bi < tileCount; ++bi) {
      if (!backend.fComputeTile(backend.state, tileSize * gi, tileSize * bi, fGroupsForTile(gi),
                                fGroupsForTile(bi), outputCopy)) {
        out << std::endl;
        return false;
      }
      // The whole copy is scanned, also after the smaller dispatches of the last row and
      // column: entries they leave alone hold values of an earlier tile, already folded in.
      fFoldMaxima(outputCopy, outputFloats / 2, dmax, emax);
      out << static_cast<int>(bi);
      if (bi + 1 < tileCount) out << ", ";
      out.flush();
    }
    out << std::endl;
  }
  return true;
}

}  // namespace quorvex
