// The run-time check of the floating-point environment before a proof-carrying run
// (docs/certified-bound.md §4.1), in every thread that computes, and of the vector unit that
// Highway's dispatch picks for the double loops.
#pragma once

#include <string>

namespace quorvex {

// "" when the environment is the one the proofs assume, else the first difference and the
// thread it was found in. Checks fFpEnvironmentProblem (numeric/fp_environment.h) in the
// calling thread and in each thread of an OpenMP team of `threads` (a pool thread need not
// share the caller's state); with `simd`, also, in each of them, that the dispatched target's
// vector square root is correctly rounded on fSqrtHardCases() and that its separate Mul and
// Add are not fused.
std::string fProofEnvironmentProblem(unsigned threads, bool simd);

// Highway's name of the instruction set that the certified double loops dispatch to here.
const char* fCertifiedSimdTarget();

// The Highway release the build was compiled with, e.g. "1.0.3" (from its headers: Highway has
// no run-time version function).
const char* fHighwayVersion();

}  // namespace quorvex
