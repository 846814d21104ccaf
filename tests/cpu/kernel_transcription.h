// A straight scalar transcription of the kernel's per-point bound: the same literals, the
// same 30 calls of fe per sample, the same order of every sum. It shares no code with the CPU
// backend and serves as the reference it is checked against.
//
// Two evaluations of the one text: in single precision, as the kernel runs it, and in double
// precision with the same (float) values of the literals, except that fe turns by 2 pi itself
// rather than by the float 6.2831853e0f. The double one stands for the bound in exact
// arithmetic: its own rounding errors are about 1e-16 relative in the terms and 1e-13 in the
// sums, far below the single-precision rounding of either float evaluation.
#pragma once

#include "base/run_parameters.h"

namespace quorvex {

struct KernelPointBound {
  double dsup;      // max over q of dsums[q]
  double esup;      // max over q of esums[q]
  double dsums[5];  // D block sums over n = 0..27, per residue q
  double esums[5];  // E block sums over n = 0..141, per residue q
};

// The kernel's bound at grid point (zg, zb), both in 0..800: in single precision (every
// value is a float) and in double precision. The float one takes a tenth of a second, the
// double one a few times more.
KernelPointBound fKernelPointBound(unsigned zg, unsigned zb);
KernelPointBound fKernelPointBoundDouble(unsigned zg, unsigned zb);

// The double-precision evaluation on another grid: the steps 1/mg, 1/mb, 1/(5 my) in the
// coordinates, the samples and the denominators, all else as above (grid points zg <= mg,
// zb <= mb). Its time grows in proportion to my.
KernelPointBound fKernelPointBoundDouble(const RunParameters& grid, unsigned zg, unsigned zb);

// dabs and eabs of the kernel at one sample (q, n, zy) of grid point (zg, zb), and the
// moduli of D and E there.
struct KernelSampleBound {
  double dabs;
  double eabs;
  double dmod;
  double emod;
};
KernelSampleBound fKernelSampleBound(unsigned zg, unsigned zb, unsigned q, unsigned n, unsigned zy);
KernelSampleBound fKernelSampleBoundDouble(unsigned zg, unsigned zb, unsigned q, unsigned n,
                                           unsigned zy);

}  // namespace quorvex
