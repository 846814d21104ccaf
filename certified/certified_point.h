// The certified sums of one grid point and residue, for the tests and for callers that need
// less than the whole grid. Internal to certified/.
#pragma once

#include "certified/e_sums.h"
#include "certified/phase_tables.h"

namespace quorvex {

// For the point (zg, zb) and residue q, with exact constants:
//   dUpper >= sum_{n=0..27} max_zy dabs,   dLower <= sum_{n=0..27} max_zy |D|,
//   eUpper >= sum_{n=0..141} max_zy eabs,  eLower <= sum_{n=0..141} max_zy |E|.
struct CertifiedPointSums {
  double dUpper;
  double dLower;
  double eUpper;
  double eLower;
};

CertifiedPointSums fCertifiedPointSums(const PhaseTables& tables, const ESums& e, unsigned zg,
                                       unsigned zb, unsigned q);

}  // namespace quorvex
