// The certified D block sums of one grid point, in double precision with proven margins,
// vectorised over consecutive samples of a block with Highway (run-time dispatch). Internal to
// certified/; the declarations carry no SIMD type.
#pragma once

#include <cstddef>

#include "certified/phase_tables.h"

namespace quorvex {

// Per residue q = 0..a-1 (a = t.base.a), for the grid points (zg, zb),
// zb = zbFirst .. zbFirst + count - 1, into out[zb - zbFirst]:
//   upper[q] >= sum_{n=0..dLastBlock} max_{zy} dabs(q, n, zy)   (exact constants and arithmetic)
//   lower[q] <= sum_{n=0..dLastBlock} max_{zy} |D(q, n, zy)|
// (docs/certified-bound.md §5, §6); the entries past a - 1 are 0. `scratch` holds
// fDScratchSize(my) doubles, owned by the caller (one per thread). The results of a point
// depend only on the point and the tables: not on `count`, the thread, the vector width or the
// instruction set (separate products and sums only).
struct DPointSums {
  double upper[maxBase];
  double lower[maxBase];
  std::size_t fullEvaluations;  // (sample, q) pairs evaluated in full: what the pruning keeps
};
void fCertifiedDSums(const PhaseTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                     double* scratch, DPointSums* out);

// A point of the grid: g = zg/mg, b = zb/mb.
struct GridPoint {
  unsigned zg;
  unsigned zb;
};

// The same sums for any points, points[i] into out[i], with the same bits as fCertifiedDSums
// gives each of them.
void fCertifiedDSumsAt(const PhaseTables& t, const GridPoint* points, unsigned count,
                       double* scratch, DPointSums* out);

std::size_t fDScratchSize(unsigned my);

}  // namespace quorvex
