// The floating-point environment that the proofs of the certified modes assume, checked at run
// time (docs/certified-bound.md §4.1): IEEE binary64 arithmetic rounding to nearest, with
// gradual underflow (no flush-to-zero, no denormals-are-zero), no contraction of a*b + c into a
// fused multiply-add, and a correctly rounded square root. What the compiler decides is checked
// when this file's source is compiled (FLT_EVAL_METHOD 0, no -ffast-math); what a thread's
// control register holds can change at run time and is checked by the functions below.
#pragma once

#include <string>
#include <vector>

namespace quorvex {

// "" when the calling thread's environment is the assumed one, else what differs, e.g.
// "the rounding mode is toward +infinity (fegetround), not to nearest". Checks fegetround, the
// control register of the vector unit (MXCSR on x86-64: rounding control, flush-to-zero,
// denormals-are-zero; FPCR on arm64: RMode, FZ, FIZ, AH), a product and sum that a fused
// multiply-add would round differently, and std::sqrt on fSqrtHardCases() against MPFR.
std::string fFpEnvironmentProblem();

// Inputs on which a square root that is not correctly rounded, or that flushes subnormals,
// shows it: exact squares (among them the smallest and largest normal powers of two and the
// smallest subnormal), the doubles at and next to the squares of midpoints between two doubles
// (their roots lie within 2^-80 relative of a rounding boundary) in several binades, and the
// largest and smallest normal numbers with their neighbours.
const std::vector<double>& fSqrtHardCases();

// "" when out[i] is the correctly rounded square root of in[i] for every i (MPFR, 53 bits, to
// nearest), else the first case that differs, with both values in %a, named by `what`
// (e.g. "the square root of the AVX2 target"). in and out have the same size.
std::string fSqrtMismatch(const std::string& what, const std::vector<double>& in,
                          const std::vector<double>& out);

}  // namespace quorvex
