// Bound of the third-order Taylor remainder that the kernel's second-order expansion leaves out.
#pragma once

#include "base/run_parameters.h"

namespace quorvex {

// Sets drem (erem) to an upper bound, valid at every grid point, residue and block, of the
// third-order Taylor remainder of one D-summand (E-summand) over one grid step of grid in g, b
// and y (1/mg, 1/mb, 1/(5 my)), times the number of y blocks the kernel sums: 28 for D, 142
// for E. Double precision, in the written order of operations.
void fDESupRemainder(const RunParameters& grid, double& drem, double& erem);

// The same for the default grid, with its steps 1/800, 1/800, 1/4000 written as literals.
// Equal to fDESupRemainder(RunParameters{}, ...) bit for bit: the same operations on the same
// doubles.
void fDESupRemainder_a5_w2_d2(double& drem, double& erem);

}  // namespace quorvex
