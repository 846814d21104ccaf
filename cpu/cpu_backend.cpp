#include "cpu/cpu_backend.h"

#include <hwy/targets.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/run_parameters.h"
#include "cpu/d_bound_simd.h"
#include "cpu/level0_table.h"

namespace quorvex {

struct CpuBackend {
  RunParameters grid;
  unsigned threads = 1;
  bool ready = false;             // dTable and esup are built
  std::vector<Level0Row> dTable;  // fLevel0DTable()
  float esup = 0.0f;              // the same at every grid point
};

namespace {

// Points of one row handed to one thread at a time: one vector of the chosen target, at
// most maxChunk (the size of the per-thread buffer of block sums).
constexpr unsigned maxChunk = 64;

// Indices index0 + i, i = 0 .. extent - 1, that lie in 0..last; the sum is formed in 64 bits.
unsigned fInDomain(unsigned index0, unsigned extent, unsigned last) {
  if (index0 > last) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>(extent, std::uint64_t{last} - index0 + 1));
}

bool fCpuComputeTile(void* state, unsigned goffset, unsigned boffset, unsigned groupsG,
                     unsigned groupsB, float* out) {
  CpuBackend& backend = *static_cast<CpuBackend*>(state);
  if (groupsG > groupsPerTile || groupsB > groupsPerTile) return false;
  if (backend.grid != RunParameters{}) return false;  // the tables are those of the default grid
  if (!backend.ready) {
    backend.dTable = fLevel0DTable();
    float esums[5];
    backend.esup = fESums(esums);
    backend.ready = true;
  }

  const unsigned extentG = groupsG * localSize;
  const unsigned extentB = groupsB * localSize;
  const unsigned rows = fInDomain(goffset, extentG, mg);
  const unsigned cols = fInDomain(boffset, extentB, mb);

  // Invocations past the grid store 0.0 in both channels.
  for (unsigned x = 0; x < extentG; ++x)
    for (unsigned y = x < rows ? cols : 0; y < extentB; ++y) {
      out[(x * tileSize + y) * 2] = 0.0f;
      out[(x * tileSize + y) * 2 + 1] = 0.0f;
    }
  if (rows == 0 || cols == 0) return true;

  const unsigned chunk = std::min(fDLanes(), maxChunk);
  const unsigned chunksPerRow = (cols + chunk - 1) / chunk;
  const long items = static_cast<long>(rows) * chunksPerRow;
  const Level0Row* table = backend.dTable.data();
  const float esup = backend.esup;

#pragma omp parallel for schedule(dynamic, 1) num_threads(backend.threads)
  for (long item = 0; item < items; ++item) {
    const unsigned x = static_cast<unsigned>(item / chunksPerRow);
    const unsigned y0 = static_cast<unsigned>(item % chunksPerRow) * chunk;
    const unsigned count = std::min(chunk, cols - y0);
    float dsums[5 * maxChunk];
    fDSums(table, goffset + x, boffset + y0, count, dsums);
    for (unsigned i = 0; i < count; ++i) {
      float dsup = 0.0f;
      for (unsigned q = 0; q < 5; ++q) dsup = std::max(dsup, dsums[i * 5 + q]);
      out[(x * tileSize + y0 + i) * 2] = dsup;
      out[(x * tileSize + y0 + i) * 2 + 1] = esup;
    }
  }
  return true;
}

}  // namespace

CpuBackend* fCreateCpuBackend(const RunParameters& grid, unsigned threads) {
  CpuBackend* backend = new CpuBackend;
  backend->grid = grid;
  backend->threads = std::max(threads, 1u);
  return backend;
}

TileBackend fCpuTileBackend(CpuBackend* backend) { return TileBackend{fCpuComputeTile, backend}; }

void fDestroyCpuBackend(CpuBackend* backend) { delete backend; }

unsigned fCpuDefaultThreads() { return static_cast<unsigned>(std::max(omp_get_num_procs(), 1)); }

const char* fCpuSimdTarget() {
  // Lowest bit first, that is best target first: the one HWY_DYNAMIC_DISPATCH picks.
  const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  return targets.empty() ? "unknown" : hwy::TargetName(targets.front());
}

}  // namespace quorvex
