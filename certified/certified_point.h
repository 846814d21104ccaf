// The certified sums of one grid point and residue, for the tests and for callers that need
// less than the whole grid. Internal to certified/.
#pragma once

#include "certified/e_sums.h"
#include "certified/phase_tables.h"

namespace quorvex {

// For the point (zg, zb) and residue q < a, with exact constants (n running over the blocks
// 0..dLastBlock for D and 0..eLastBlock for E of the tables' base):
//   dUpper >= sum_n max_zy dabs,   dLower <= sum_n max_zy |D|,
//   eUpper >= sum_n max_zy eabs,   eLower <= sum_n max_zy |E|.
struct CertifiedPointSums {
  double dUpper;
  double dLower;
  double eUpper;
  double eLower;
};

CertifiedPointSums fCertifiedPointSums(const PhaseTables& tables, const ESums& e, unsigned zg,
                                       unsigned zb, unsigned q);

}  // namespace quorvex
