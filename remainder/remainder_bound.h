// Bound of the third-order Taylor remainder that the kernel's second-order expansion leaves out.
#pragma once

#include "base/digit_base.h"
#include "base/run_parameters.h"

namespace quorvex {

// Sets drem (erem) to an upper bound, valid at every grid point, residue and block, of the
// third-order Taylor remainder of one D-summand (E-summand) in the base over one grid step of
// grid in g, b and y (1/mg, 1/mb, 1/(a my)), times the number of y blocks the grid bound sums:
// dLastBlock + 1 for D, eLastBlock + 1 for E (28 and 142 at a = 5). Double precision, in the
// written order of operations; the roundings are not accounted for (the certified mode
// encloses the remainder instead).
void fDESupRemainder(const RunParameters& grid, const DigitBase& base, double& drem,
                     double& erem);

// The same for a = 5 and the default grid, with its steps 1/800, 1/800, 1/4000 written as
// literals. Equal to fDESupRemainder(RunParameters{}, fDigitBase(5), ...) bit for bit: the same
// operations on the same doubles.
void fDESupRemainder_a5_w2_d2(double& drem, double& erem);

}  // namespace quorvex
