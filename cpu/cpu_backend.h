// The CPU compute backend: fills tiles of the (g, b) grid with the same second-order Taylor
// bounds of D and E that the kernel computes, on the host's cores.
#pragma once

#include "base/digit_base.h"
#include "base/run_parameters.h"
#include "base/tile_backend.h"

namespace quorvex {

struct CpuBackend;  // the backend's state: grid, base, thread count, tables, E result

// Creates a backend for the grid (every value at least 1, fGridProblem(grid, base) = "") in
// the base that spreads each tile over `threads` threads (0 is taken as 1). Cheap: the tables
// and the E sums are built at the first tile.
CpuBackend* fCreateCpuBackend(const RunParameters& grid, const DigitBase& base,
                              unsigned threads);

// The seam table for the run driver. fComputeTile fills the invocations (x, y) of a dispatch
// of groupsG x groupsB work groups as the kernel does: channel 0 the point's dsup, channel 1
// its esup, 0.0 in both for points past the grid (zg > mg or zb > mb), entries outside the
// dispatch untouched. It returns false, writing nothing, when the dispatch is wider than a
// tile (more than 8 groups along an axis). Not safe for concurrent calls on one backend.
TileBackend fCpuTileBackend(CpuBackend* backend);

void fDestroyCpuBackend(CpuBackend* backend);

// The number of processors available to this process (at least 1).
unsigned fCpuDefaultThreads();

// Highway's name of the instruction set that the backend dispatches to on this processor
// ("AVX2", "AVX3", "NEON", "SVE", ...).
const char* fCpuSimdTarget();

}  // namespace quorvex
