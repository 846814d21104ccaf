#include "tests/certified/quad_oracle.h"

#include "tests/support/base_oracle.h"

namespace quorvex {

// The oracle for every base (tests/support/base_oracle.h) at a = 5.
QuadSums fQuadSums(const RunParameters& grid, unsigned zg, unsigned zb, unsigned q, bool withE) {
  const OracleSums s = fOracleSums(5, grid, zg, zb, q, withE);
  return {s.dabs, s.d, s.eabs, s.e};
}

}  // namespace quorvex
