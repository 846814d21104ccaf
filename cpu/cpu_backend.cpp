#include "cpu/cpu_backend.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/run_parameters.h"
#include "cpu/d_bound_simd.h"

namespace quorvex {

struct CpuBackend {
  RunParameters grid;
  DigitBase base;
  unsigned threads = 1;
  bool ready = false;  // tables and esup are built
  DTables tables;      // fDTables(grid, base)
  float esup = 0.0f;   // the same at every grid point
};

namespace {

// Points of one row handed to one thread at a time, at most (the size of the per-thread
// buffer of block sums): a few vectors, so that the block's table rows are reused from the
// core's cache (cpu/d_bound_simd.cpp).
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
  if (!backend.ready) {
    backend.tables = fDTables(backend.grid, backend.base);
    float esums[maxBase];
    backend.esup = fESums(backend.grid, backend.base, esums);
    backend.ready = true;
  }

  const unsigned extentG = groupsG * localSize;
  const unsigned extentB = groupsB * localSize;
  const unsigned rows = fInDomain(goffset, extentG, backend.grid.mg);
  const unsigned cols = fInDomain(boffset, extentB, backend.grid.mb);

  // Invocations past the grid store 0.0 in both channels.
  for (unsigned x = 0; x < extentG; ++x)
    for (unsigned y = x < rows ? cols : 0; y < extentB; ++y) {
      out[(x * tileSize + y) * 2] = 0.0f;
      out[(x * tileSize + y) * 2 + 1] = 0.0f;
    }
  if (rows == 0 || cols == 0) return true;

  // Whole vectors per item, and at least four items per row where the row allows it.
  const unsigned lanes = fDLanes();
  const unsigned perRow = std::max(1u, std::min(4u, (cols + lanes - 1) / lanes));
  const unsigned vectors = (cols + lanes * perRow - 1) / (lanes * perRow);
  const unsigned chunk = std::max(1u, std::min(vectors * lanes, maxChunk));
  const unsigned chunksPerRow = (cols + chunk - 1) / chunk;
  const long items = static_cast<long>(rows) * chunksPerRow;
  const DTables& tables = backend.tables;
  const float esup = backend.esup;
  const unsigned residues = backend.base.a;

#pragma omp parallel for schedule(dynamic, 1) num_threads(backend.threads)
  for (long item = 0; item < items; ++item) {
    const unsigned x = static_cast<unsigned>(item / chunksPerRow);
    const unsigned y0 = static_cast<unsigned>(item % chunksPerRow) * chunk;
    const unsigned count = std::min(chunk, cols - y0);
    float dsums[maxBase * maxChunk];
    fDSums(tables, goffset + x, boffset + y0, count, dsums);
    for (unsigned i = 0; i < count; ++i) {
      float dsup = 0.0f;
      for (unsigned q = 0; q < residues; ++q) dsup = std::max(dsup, dsums[i * residues + q]);
      out[(x * tileSize + y0 + i) * 2] = dsup;
      out[(x * tileSize + y0 + i) * 2 + 1] = esup;
    }
  }
  return true;
}

}  // namespace

CpuBackend* fCreateCpuBackend(const RunParameters& grid, const DigitBase& base,
                              unsigned threads) {
  CpuBackend* backend = new CpuBackend;
  backend->grid = grid;
  backend->base = base;
  backend->threads = std::max(threads, 1u);
  return backend;
}

TileBackend fCpuTileBackend(CpuBackend* backend) { return TileBackend{fCpuComputeTile, backend}; }

void fDestroyCpuBackend(CpuBackend* backend) { delete backend; }

unsigned fCpuDefaultThreads() { return static_cast<unsigned>(std::max(omp_get_num_procs(), 1)); }

const char* fCpuSimdTarget() { return fDTargetName(); }

}  // namespace quorvex
